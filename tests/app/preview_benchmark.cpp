// preview_benchmark [E]: the item list and the preview pane of the folder tree page, measured.
//  1. The preview of a mail with a rich body of about 1 MB: its export (the preview composition,
//     which writes the body file) and its view (the file read into the pane's rich-text box and
//     laid out), each in milliseconds and in instructions of this thread (perf counters; "n/a"
//     where the kernel refuses them).
//  2. The item list filled with a folder of E items (default 100000) by the listing worker:
//     seconds until the list is complete (and the CPU seconds of the process and of this
//     thread meanwhile) and the longest time the event loop was held (the gap of a 2 ms timer,
//     and the longest single event in thread CPU time).
#include <linux/perf_event.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTextDocument>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "app/folder_tree_view.h"
#include "app/main_frame.h"
#include "app/main_view.h"
#include "platform/notes/api/nsfwriter.h"
#include "platform/notes/cd/richtext.h"
#include "platform/notes/cd/richtext_json.h"
#include "preview/body_export.h"
#include "preview/pane/rich_text_document.h"
#include "preview/preview_document.h"
#include "tests/app/script_prompter.h"
#include "tests/app/timing_application.h"

namespace fs = std::filesystem;

namespace {

// Instructions retired by this thread in user space, or -1 without perf counters.
class InstructionCounter {
public:
    InstructionCounter() {
        perf_event_attr attr{};
        attr.type = PERF_TYPE_HARDWARE;
        attr.size = sizeof attr;
        attr.config = PERF_COUNT_HW_INSTRUCTIONS;
        attr.disabled = 1;
        attr.exclude_kernel = 1;
        attr.exclude_hv = 1;
        fd_ = int(syscall(SYS_perf_event_open, &attr, 0, -1, -1, 0));
    }
    ~InstructionCounter() {
        if (fd_ >= 0) close(fd_);
    }
    void start() {
        if (fd_ < 0) return;
        ioctl(fd_, PERF_EVENT_IOC_RESET, 0);
        ioctl(fd_, PERF_EVENT_IOC_ENABLE, 0);
    }
    long long stop() {
        if (fd_ < 0) return -1;
        ioctl(fd_, PERF_EVENT_IOC_DISABLE, 0);
        long long count = 0;
        return read(fd_, &count, sizeof count) == sizeof count ? count : -1;
    }

private:
    int fd_ = -1;
};

std::string instructions(long long n) {
    return n < 0 ? "n/a" : std::to_string(n / 1000000) + " M";
}

// A mail whose rich body exports to about 1 MB of RTF: styled paragraphs, links and tables.
nsf::NOTEID writeRichMail(nsf::NsfWriter& w) {
    nlohmann::json blocks = nlohmann::json::array();
    for (int i = 0; blocks.size() < 3700; ++i) {
        const std::string n = std::to_string(i);
        blocks.push_back(nlohmann::json::parse(
            R"({"par": [{"text": "Paragraph )" + n +
            R"(: the committee "}, {"text": "discussed", "bold": true, "color": "#C00000"},
                {"text": " the budget and the schedule of the release, ", "italic": true},
                {"link": "https://intranet.example/item/)" +
            n + R"(", "text": "item )" + n +
            R"("}, {"text": " with Gr\u00fc\u00dfe \u20ac.", "face": "Georgia", "size": 12}]})"));
        if (i % 20 == 0 && getenv("NO_TABLES") == nullptr)
            blocks.push_back(nlohmann::json::parse(
                R"({"table": [[[{"par": [{"text": "Monday", "bold": true}]}],
                               [{"par": [{"text": "Introduction"}]}]],
                              [[{"par": [{"text": "Tuesday", "bold": true}]}],
                               [{"par": [{"text": "Tools"}]}]]]})"));
    }
    cd::EncodedRichText enc = cd::encode(cd::richTextFromJson(blocks));
    std::vector<nsf::ItemRecord> items{nsf::textItem("Subject", "rich"),
                                       nsf::textItem("From", "CN=Ann Lee/O=Acme")};
    for (auto& s : enc.segments) items.push_back({"Body", nsf::TYPE_COMPOSITE, 0, s});
    if (!enc.fontTable.empty()) items.push_back({"$Fonts", nsf::TYPE_COMPOSITE, 0, enc.fontTable});
    return w.addNote(items);
}

// CPU time of all the threads of this process.
double processCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

int run(const std::string& command) {
    int rc = std::system(command.c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    apptest::TimingApplication application(argc, argv);
    const int entries = argc > 1 ? std::stoi(argv[1]) : 100000;
    const fs::path dir = fs::path(OSTRIM_BINARY_DIR) / "bench-scratch" / "preview";
    fs::remove_all(dir);
    fs::create_directories(dir);
    setenv("OSTRIM_MAPI_PROFILES", (dir / "mapi-profiles.json").c_str(), 1);
    qputenv("OSTRIM_INSTANCE_LOCK", QByteArray::fromStdString((dir / "instance.lock").string()));

    // 1. The preview of a 1 MB rich body.
    const std::string richPath = (dir / "rich.nsf").string();
    nsf::NOTEID richId;
    {
        nsf::NsfWriter w(richPath);
        richId = writeRichMail(w);
        w.finish();
    }
    const std::string nsf = (dir / "large.nsf").string();
    if (run(std::string(OSTRIM_BINARY_DIR) +
            "/bin/nsfgen --synthetic 2000 --seed 1 --large-folder " + std::to_string(entries) +
            " -o " + nsf + " >/dev/null") != 0)
        return std::fprintf(stderr, "nsfgen failed\n"), 1;

    apptest::ScriptPrompter prompter;
    QSettings settings(QString::fromStdString((dir / "settings.ini").string()),
                       QSettings::IniFormat);
    app::WizardStart start =
        app::startWizard(prompter, settings, {QString::fromStdString(richPath)});
    if (!start.frame) return 1;
    app::CMainFrame& frame = *start.frame;
    frame.resize(1100, 760);
    frame.show();
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    notes::NotesReader& reader = frame.reader();
    if (!reader.openDatabase(richPath, ""))
        return std::fprintf(stderr, "%s\n", reader.lastError.c_str()), 1;
    app::C2QuillFolderTreeView& page = *frame.view().folderTree();
    previewpane::CPreviewPane& pane = *page.pane();
    pane.resize(800, 500);

    InstructionCounter counter;
    const double c0 = apptest::threadCpuMs();
    auto t0 = std::chrono::steady_clock::now();
    counter.start();
    const preview::Preview p = preview::composePreview(reader, richId);
    const long long exportInstructions = counter.stop();
    auto t1 = std::chrono::steady_clock::now();
    const double c1 = apptest::threadCpuMs();
    const auto rtfBytes = fs::file_size(preview::bodyExportPath());
    counter.start();
    pane.setKind(p.kindCode);
    pane.setPreviewString(p.document);
    pane.showPreview(p.attachmentNames, p.attachmentSizes);
    pane.box()->document()->size();  // lays the document out
    const long long viewInstructions = counter.stop();
    auto t2 = std::chrono::steady_clock::now();
    const double c2 = apptest::threadCpuMs();
    auto ms = [](auto a, auto b) {
        return std::chrono::duration<double, std::milli>(b - a).count();
    };
    std::printf("preview of a rich body of %.2f MB of RTF (%d blocks shown)\n", rtfBytes / 1e6,
                pane.box()->document()->blockCount());
    std::printf("  export %8.1f ms (%.1f ms CPU)  %s instructions\n", ms(t0, t1), c1 - c0,
                instructions(exportInstructions).c_str());
    std::printf("  view   %8.1f ms (%.1f ms CPU)  %s instructions\n", ms(t1, t2), c2 - c1,
                instructions(viewInstructions).c_str());
    std::printf("  total  %8.1f ms (%.1f ms CPU)  (goal under 300 ms)\n", ms(t0, t2), c2 - c0);
    {
        // The view's two parts: the RTF read into a document, and its layout.
        QFile file(QString::fromStdString(preview::bodyExportPath()));
        file.open(QIODevice::ReadOnly);
        const QByteArray bytes = file.readAll();
        QTextDocument document;
        auto a = std::chrono::steady_clock::now();
        previewpane::setRtf(document, std::string_view(bytes.constData(), size_t(bytes.size())));
        auto b = std::chrono::steady_clock::now();
        document.setTextWidth(780);
        document.size();
        auto c = std::chrono::steady_clock::now();
        std::printf("  of the view: RTF read into the document %.1f ms, layout %.1f ms\n", ms(a, b),
                    ms(b, c));
    }

    // 2. The item list filled with a folder of `entries` items.
    if (!reader.openDatabase(nsf, ""))
        return std::fprintf(stderr, "%s\n", reader.lastError.c_str()), 1;
    QElapsedTimer clock;
    qint64 last = 0, longest = 0;
    QTimer tick;
    tick.setInterval(2);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    clock.start();
    tick.start();
    for (int i = 0; i < 10; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    auto started = std::chrono::steady_clock::now();
    const double uiCpu0 = apptest::threadCpuMs(), cpu0 = processCpuMs();
    longest = 0;
    last = clock.elapsed();
    application.measuring = true;
    page.listFolder("Large Folder\\");
    frame.runner().waitForEnd();
    application.measuring = false;
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const double uiCpu = apptest::threadCpuMs() - uiCpu0, cpu = processCpuMs() - cpu0;
    tick.stop();
    std::printf(
        "item list of %d items: %.2f s (goal under 2 s; %.2f s of CPU, %.2f s of it on the "
        "user-interface thread), event loop held at most %lld ms (goal 50 ms), longest event "
        "%.1f ms of CPU time\n",
        page.itemList()->rowCount(), seconds, cpu / 1e3, uiCpu / 1e3,
        static_cast<long long>(longest), application.longest);
    reader.stopRequested = 1;
    return 0;
}
