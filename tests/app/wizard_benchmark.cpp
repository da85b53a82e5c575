// wizard_benchmark [N] [--callgrind M]: converts a synthetic mailbox of N documents (default
// 20000) with the wizard's save page (offscreen, the real queued observer) and with
// `ostrim-cli convert`, and prints documents per second for both, the longest time the
// wizard's event loop was held during the save, and, under callgrind, the instructions per
// document: the difference between mailboxes of M and 2M documents, divided by M (default
// M = 1000; callgrind runs about 50 times slower, and its counts do not depend on the machine's
// load), for the headless tool and for the wizard's save threads and user-interface thread.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/main_frame.h"
#include "app/save_view.h"
#include "tests/app/script_prompter.h"
#include "tests/app/timing_application.h"

namespace fs = std::filesystem;

namespace {

// In this process: the save page converts `nsf` into `out`; prints the longest stall.
// `counting`: under callgrind, without the stall timer, whose ticks follow the wall clock and
// would be counted 50 times over.
int runWizard(int argc, char** argv, const std::string& nsf, const std::string& out,
              bool counting) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    apptest::TimingApplication application(argc, argv);
    apptest::ScriptPrompter prompter;
    fs::path dir = fs::path(out) / "wizard-state";
    fs::create_directories(dir);
    qputenv("OSTRIM_INSTANCE_LOCK", QByteArray::fromStdString((dir / "instance.lock").string()));
    QSettings settings(QString::fromStdString((dir / "settings.ini").string()),
                       QSettings::IniFormat);
    app::WizardStart start = app::startWizard(prompter, settings, {});
    if (!start.frame) return 1;
    app::CMainFrame& frame = *start.frame;
    frame.show();
    // The first paint (fonts, icons) is the window's, not the save's.
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    app::WizardState& state = frame.state();
    state.sourceMode = 2;
    state.targetKind = 1;
    state.sourcePaths = {nsf};
    state.sourceServers = {""};
    state.chosenTargetFolder = out;

    // A timer that should fire every 2 ms: the longest gap is how long the loop was held.
    QElapsedTimer clock;
    qint64 last = 0, longest = 0;
    QTimer tick;
    tick.setInterval(2);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        qint64 now = clock.elapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    clock.start();
    if (!counting) tick.start();
    auto started = std::chrono::steady_clock::now();
    frame.selectPage(2);
    // From here the worker runs: what the loop is held for now is what the save costs it.
    longest = 0;
    last = clock.elapsed();
    application.measuring = true;
    frame.runner().waitForEnd();
    application.measuring = false;
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    tick.stop();
    const auto& outcomes = frame.view().savePage()->outcomes();
    long written = outcomes.empty() ? 0 : outcomes[0].itemsWritten;
    std::printf("wizard-seconds %.3f written %ld longest-stall-ms %lld longest-event-cpu-ms %.1f\n",
                seconds, written, static_cast<long long>(longest), application.longest);
    return outcomes.empty() || outcomes[0].result != 1 ? 1 : 0;
}

// Runs a command, its standard output into `log`; exit status.
int run(const std::string& command, const fs::path& log) {
    int rc = std::system((command + " >" + log.string() + " 2>&1").c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

std::string slurp(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The instruction count of a callgrind output file (its "summary:" or "totals:" line).
double callgrindInstructions(const fs::path& file) {
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("summary:", 0) == 0 || line.rfind("totals:", 0) == 0)
            return std::stod(line.substr(line.find(':') + 1));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 4 && std::string(argv[1]) == "--wizard")
        return runWizard(argc, argv, argv[2], argv[3], argc > 4);
    int n = 20000, m = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--callgrind" && i + 1 < argc)
            m = std::stoi(argv[++i]);
        else
            n = std::stoi(argv[i]);
    }
    if (m == 0) m = 1000;  // --callgrind -1: no instruction counts
    const std::string bin = OSTRIM_BINARY_DIR "/bin/";
    const std::string self = fs::canonical("/proc/self/exe").string();
    fs::path dir = fs::path(OSTRIM_BINARY_DIR) / "bench-scratch" / "wizard";
    fs::remove_all(dir);
    fs::create_directories(dir);
    setenv("OSTRIM_MAPI_PROFILES", (dir / "mapi-profiles.json").c_str(), 1);

    auto make = [&](int count) {
        fs::path nsf = dir / ("synthetic" + std::to_string(count) + ".nsf");
        if (!fs::exists(nsf) && run(bin + "nsfgen --synthetic " + std::to_string(count) +
                                        " --seed 1 -o " + nsf.string(),
                                    dir / "nsfgen.log") != 0)
            return fs::path();
        return nsf;
    };
    fs::path nsf = make(n);
    if (nsf.empty()) return std::fprintf(stderr, "nsfgen failed\n"), 1;

    auto timed = [&](const std::string& name, const std::string& command) {
        fs::path out = dir / name;
        fs::remove_all(out);
        fs::create_directories(out);
        auto started = std::chrono::steady_clock::now();
        int rc = run(command + " " + out.string(), dir / (name + ".log"));
        double s =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        return std::pair<int, double>(rc, s);
    };
    auto [cliRc, cliSeconds] =
        timed("cli", bin + "ostrim-cli -q convert " + nsf.string() + " --out-dir");
    auto [wizRc, wizSeconds] = timed("wizard", self + " --wizard " + nsf.string());
    std::string wizLog = slurp(dir / "wizard.log");
    long long stall = -1;
    double eventCpu = -1;
    if (size_t at = wizLog.find("longest-stall-ms "); at != std::string::npos)
        stall = std::stoll(wizLog.substr(at + 17));
    if (size_t at = wizLog.find("longest-event-cpu-ms "); at != std::string::npos)
        eventCpu = std::stod(wizLog.substr(at + 21));
    std::printf("%10s %10s %10s %10s %22s\n", "documents", "tool", "seconds", "docs/s",
                "longest event-loop ms");
    std::printf("%10d %10s %10.2f %10.0f %22s\n", n, "ostrim-cli", cliSeconds, n / cliSeconds, "-");
    std::printf("%10d %10s %10.2f %10.0f %22lld\n", n, "wizard", wizSeconds, n / wizSeconds, stall);
    std::printf("longest single event on the user-interface thread: %.1f ms of CPU time\n",
                eventCpu);
    if (m < 0) return 0;
    if (cliRc != 0 || wizRc != 0)
        std::fprintf(stderr, "a conversion failed (cli %d, wizard %d)\n", cliRc, wizRc);

    if (std::system("command -v valgrind >/dev/null") != 0) {
        std::printf("valgrind is not installed: no instruction counts\n");
        return 0;
    }
    // The count at M and at 2M documents: the difference per document leaves out what a run
    // costs once (Qt's start-up, fonts, the first paint). The wizard's threads are counted
    // apart: its user-interface thread repaints at a rate that follows the wall clock, which
    // callgrind slows 50 times, so its share here is far above that of a normal run.
    struct Counts {
        double ui = 0, worker = 0;
    };
    auto counted = [&](const std::string& name, const std::string& command, int count) {
        fs::path nsfCount = make(count);
        fs::path out = dir / ("cg-" + name);
        fs::remove_all(out);
        fs::create_directories(out);
        fs::path base = dir / ("callgrind." + name + "." + std::to_string(count));
        const bool cli = name == "cli";
        run("valgrind --tool=callgrind --separate-threads=yes --callgrind-out-file=" +
                base.string() + " " + command + " " + nsfCount.string() +
                (cli ? " --out-dir " : " ") + out.string() + (cli ? "" : " counting"),
            dir / ("callgrind-" + name + ".log"));
        // Thread 1 is the main thread; the save road runs on the others (the worker and the
        // thread that writes the target), which the wizard starts for nothing else.
        Counts c;
        for (int thread = 1; thread < 32; ++thread) {
            char suffix[8];
            std::snprintf(suffix, sizeof suffix, "-%02d", thread);
            fs::path file = base.string() + suffix;
            if (!fs::exists(file)) continue;
            double n = callgrindInstructions(file);
            if (thread == 1)
                c.ui = n;
            else
                c.worker += n;
            if (cli && thread > 1) c.ui += n;  // everything of the headless tool counts
        }
        if (cli) c.worker = 0;
        return c;
    };
    const std::string cliCommand = bin + "ostrim-cli -q convert";
    const std::string wizardCommand = self + " --wizard";
    Counts cli1 = counted("cli", cliCommand, m), cli2 = counted("cli", cliCommand, 2 * m);
    Counts wiz1 = counted("wizard", wizardCommand, m),
           wiz2 = counted("wizard", wizardCommand, 2 * m);
    double cli = (cli2.ui - cli1.ui) / m;
    double worker = (wiz2.worker - wiz1.worker) / m, ui = (wiz2.ui - wiz1.ui) / m;
    std::printf("instructions per document (difference between %d and %d documents):\n", m, 2 * m);
    std::printf("  ostrim-cli, whole process       %12.0f\n", cli);
    std::printf("  wizard, save threads            %12.0f  (%+.1f%%)\n", worker,
                cli > 0 ? 100.0 * (worker - cli) / cli : 0.0);
    std::printf("  wizard, user-interface thread   %12.0f  (repaints at a wall-clock rate)\n", ui);
    return 0;
}
