// convert_benchmark [--no-trace] [N...]: builds synthetic mailboxes of N documents (default 5000
// and 20000) with nsfgen and converts each with the built `ostrim-cli convert`, body formats 1
// and 3. For each conversion it prints:
//   seconds, docs/s  the wall clock (noisy on a shared machine: the load average is printed)
//   CPU s            user + system seconds of the converter, all its threads
//   instr/doc        instructions per document: the hardware counter where the kernel offers
//                    one, else a second run under callgrind (up to --callgrind-max documents;
//                    "-" beyond), which counts user-space instructions only
//   items            items written (a document listed in several folders is one item in each)
//   syscalls/doc     system calls per document, per item, and the failing ones per document,
//                    from a run under strace -f
//   peak RSS MB      the converter's peak resident memory
//   cp s, x cp       cp of the same PST in the same run, and the conversion's wall time over it
// --no-trace skips the strace and callgrind runs; --bin DIR takes nsfgen and ostrim-cli from DIR
// (the binaries of another build, to compare).
#include <linux/perf_event.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Run {
    int status = -1;
    double wall = 0;
    double cpu = 0;
    double peakMb = 0;
    std::optional<long long> instructions;  // from the hardware counter
};

double seconds(const timeval& t) {
    return double(t.tv_sec) + double(t.tv_usec) / 1e6;
}

// A counter of the instructions a child and its threads execute, started at its exec; -1 when
// the kernel offers none (a virtual machine without a PMU, or perf_event_paranoid).
int instructionCounter(pid_t pid) {
    perf_event_attr attr{};
    attr.size = sizeof attr;
    attr.type = PERF_TYPE_HARDWARE;
    attr.config = PERF_COUNT_HW_INSTRUCTIONS;
    attr.disabled = 1;
    attr.enable_on_exec = 1;
    attr.inherit = 1;
    attr.exclude_kernel = 1;
    attr.exclude_hv = 1;
    return int(syscall(SYS_perf_event_open, &attr, pid, -1, -1, PERF_FLAG_FD_CLOEXEC));
}

// Runs argv with standard output (and, when `quiet`, standard error) sent to /dev/null.
Run runChild(std::vector<std::string> args, bool quiet = false) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int go[2];
    if (pipe(go) != 0) return {};
    std::fflush(stdout);  // or the child's freopen writes our buffered lines a second time
    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        close(go[1]);
        char byte;
        // Waits until the parent has attached its counter.
        if (read(go[0], &byte, 1) != 1) _exit(127);
        if (!freopen("/dev/null", "w", stdout)) _exit(127);
        if (quiet && !freopen("/dev/null", "w", stderr)) _exit(127);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(go[0]);
    Run run;
    int counter = pid > 0 ? instructionCounter(pid) : -1;
    if (pid < 0 || write(go[1], "g", 1) != 1) {
        close(go[1]);
        return run;
    }
    close(go[1]);
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) < 0) return run;
    run.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.cpu = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    run.peakMb = double(usage.ru_maxrss) / 1024.0;
    if (counter >= 0) {
        long long count = 0;
        if (read(counter, &count, sizeof count) == sizeof count && count > 0)
            run.instructions = count;
        close(counter);
    }
    return run;
}

bool found(const std::string& program) {
    return access(program.c_str(), X_OK) == 0;
}

std::string fileText(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The "total" line of `strace -c`: calls and errors.
std::optional<std::pair<long long, long long>> straceTotals(const fs::path& summary) {
    std::istringstream in(fileText(summary));
    for (std::string line; std::getline(in, line);) {
        if (line.find("total") == std::string::npos) continue;
        std::istringstream fields(line);
        std::vector<std::string> words;
        for (std::string w; fields >> w;) words.push_back(w);
        // "100.00  seconds  usecs/call  calls  errors  total"; errors may be left out.
        if (words.size() == 6) return std::make_pair(std::stoll(words[3]), std::stoll(words[4]));
        if (words.size() == 5) return std::make_pair(std::stoll(words[3]), 0LL);
    }
    return std::nullopt;
}

// "Collected : N" of callgrind's log.
std::optional<long long> callgrindTotal(const fs::path& log) {
    std::string text = fileText(log);
    size_t at = text.find("Collected :");
    if (at == std::string::npos) return std::nullopt;
    return std::stoll(text.substr(at + 11));
}

std::optional<fs::path> firstPst(const fs::path& dir) {
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().extension() == ".pst") return e.path();
    return std::nullopt;
}

std::string figure(std::optional<double> value, const char* format) {
    if (!value) return "-";
    char text[64];
    std::snprintf(text, sizeof text, format, *value);
    return text;
}

// The items written, summed over the files of an `ostrim-cli convert --report` file.
std::optional<long> itemsWritten(const fs::path& report) {
    std::ifstream in(report);
    std::stringstream text;
    text << in.rdbuf();
    const std::string s = text.str(), key = "\"itemsWritten\":";
    std::optional<long> total;
    for (size_t at = s.find(key); at != std::string::npos; at = s.find(key, at + 1))
        total = total.value_or(0) + std::strtol(s.c_str() + at + key.size(), nullptr, 10);
    return total;
}

// A count of at least `least`, or nothing.
std::optional<int> count(const std::string& text, long least = 1) {
    char* end = nullptr;
    long v = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end || v < least || v > 10000000) return std::nullopt;
    return int(v);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<int> sizes;
    bool trace = true;
    int callgrindMax = 20000;
    std::string bin = OSTRIM_BINARY_DIR "/bin/";
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        std::optional<int> n;
        if (a == "--no-trace") {
            trace = false;
        } else if (a == "--bin" && i + 1 < argc) {
            bin = std::string(argv[++i]) + "/";
        } else if (a == "--callgrind-max" && i + 1 < argc && count(argv[i + 1], 0)) {
            callgrindMax = *count(argv[++i], 0);
        } else if ((n = count(a))) {
            sizes.push_back(*n);
        } else {
            std::fprintf(stderr,
                         "usage: convert_benchmark [--no-trace] [--callgrind-max N] [--bin DIR] "
                         "[DOCUMENTS...]\n");
            return 2;
        }
    }
    if (sizes.empty()) sizes = {5000, 20000};
    const std::string strace = "/usr/bin/strace", valgrind = "/usr/bin/valgrind";
    fs::path dir = fs::path(OSTRIM_BINARY_DIR) / "bench-scratch" / "convert";
    fs::remove_all(dir);
    fs::create_directories(dir);
    // A profile registry of its own: every conversion adds its store to the default profile,
    // and the figures should not depend on what the user's profile lists.
    setenv("OSTRIM_MAPI_PROFILES", (dir / "mapi-profiles.json").c_str(), 1);

    double load[3] = {0, 0, 0};
    if (getloadavg(load, 3) == 3)
        std::printf("load average %.2f %.2f %.2f, %ld cores\n", load[0], load[1], load[2],
                    sysconf(_SC_NPROCESSORS_ONLN));
    std::printf("%9s %6s %8s %8s %7s %10s %7s %12s %13s %10s %8s %7s %6s\n", "documents",
                "format", "seconds", "docs/s", "CPU s", "instr/doc", "items", "syscalls/doc",
                "syscalls/item", "failing", "peak MB", "cp s", "x cp");
    for (int n : sizes) {
        fs::path nsf = dir / ("synthetic" + std::to_string(n) + ".nsf");
        if (runChild({bin + "nsfgen", "--synthetic", std::to_string(n), "--seed", "1", "-o",
                      nsf.string()})
                .status != 0) {
            std::fprintf(stderr, "nsfgen failed\n");
            return 1;
        }
        // The new mailbox goes to the disk now rather than during the conversions, whose wall
        // clock would otherwise carry its writing.
        ::sync();
        for (int format : {1, 3}) {
            const std::string tag = std::to_string(n) + "-" + std::to_string(format);
            auto convert = [&](const std::string& name) {
                std::vector<std::string> args = {bin + "ostrim-cli", "convert",
                                                 "--body-format",    std::to_string(format),
                                                 "--out-dir",        (dir / (name + tag)).string(),
                                                 nsf.string()};
                return args;
            };
            std::vector<std::string> reported = convert("out");
            reported.insert(reported.end() - 1,
                            {"--report", (dir / ("report" + tag + ".json")).string()});
            Run run = runChild(reported);
            const std::optional<long> items = itemsWritten(dir / ("report" + tag + ".json"));
            if (run.status != 0) {
                std::fprintf(stderr, "ostrim-cli convert exited with %d\n", run.status);
                return 1;
            }
            // cp of the same output bytes, right after the conversion.
            std::optional<double> cpSeconds;
            if (auto pst = firstPst(dir / ("out" + tag))) {
                Run cp = runChild({"/bin/cp", pst->string(), (dir / ("copy" + tag)).string()});
                if (cp.status == 0) cpSeconds = cp.wall;
                fs::remove(dir / ("copy" + tag));
            }
            fs::remove_all(dir / ("out" + tag));
            ::sync();  // nor the next conversion the writing of this one's

            std::optional<double> perDoc;
            if (run.instructions) perDoc = double(*run.instructions) / n;
            std::optional<double> calls, perItem, failing;
            if (trace && found(strace)) {
                fs::path summary = dir / ("strace" + tag + ".txt");
                std::vector<std::string> args = {strace, "-f", "-c", "-o", summary.string()};
                for (auto& a : convert("strace")) args.push_back(a);
                if (runChild(args, true).status == 0) {
                    if (auto totals = straceTotals(summary)) {
                        calls = double(totals->first) / n;
                        if (items && *items > 0) perItem = double(totals->first) / double(*items);
                        failing = double(totals->second) / n;
                    }
                }
                fs::remove_all(dir / ("strace" + tag));
            }
            if (trace && !perDoc && n <= callgrindMax && found(valgrind)) {
                fs::path log = dir / ("callgrind" + tag + ".log");
                std::vector<std::string> args = {valgrind, "--tool=callgrind",
                                                 "--log-file=" + log.string(),
                                                 "--callgrind-out-file=/dev/null"};
                for (auto& a : convert("callgrind")) args.push_back(a);
                if (runChild(args, true).status == 0) {
                    if (auto total = callgrindTotal(log)) perDoc = double(*total) / n;
                }
                fs::remove_all(dir / ("callgrind" + tag));
            }
            std::optional<double> ratio;
            if (cpSeconds && *cpSeconds > 0) ratio = run.wall / *cpSeconds;
            std::optional<double> itemCount;
            if (items) itemCount = double(*items);
            std::printf("%9d %6d %8.2f %8.0f %7.2f %10s %7s %12s %13s %10s %8.1f %7s %6s\n", n,
                        format, run.wall, n / run.wall, run.cpu, figure(perDoc, "%.0f").c_str(),
                        figure(itemCount, "%.0f").c_str(), figure(calls, "%.2f").c_str(),
                        figure(perItem, "%.2f").c_str(), figure(failing, "%.2f").c_str(),
                        run.peakMb, figure(cpSeconds, "%.3f").c_str(),
                        figure(ratio, "%.0f").c_str());
        }
    }
    if (getloadavg(load, 3) == 3)
        std::printf("load average %.2f %.2f %.2f\n", load[0], load[1], load[2]);
    fs::remove_all(dir);
    return 0;
}
