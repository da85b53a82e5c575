// The Notes reader at work on a synthetic mailbox: the folder scan of a database with more
// than 1,000 views and folders, and the item listing of a folder of 10,000 documents.
//   notes_benchmark [RUNS]     (default 5 runs; the best and the median are printed)
// The mailbox (10,000 documents, 500 extra views, 500 extra folders, one folder of 10,000
// entries) is made once under the build tree and reused.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "notes/notes_reader.h"
#include "tools/nsfgen/synthetic.h"

namespace {

// Counts what the reader reports and discards the rest, so timings include the sink calls but no
// drawing.
struct Quiet : notes::FolderTreeSink, notes::ProgressSink, notes::PreviewRowSink {
    void addFolder(const notes::FolderPath&, notes::ItemKind, long entries) override {
        ++folders;
        total += entries;
    }
    void setProgress(int) override {}
    void setProgressText(const std::string&) override {}
    void addRow(notes::PreviewRow) override { ++rows; }
    // rows is reset before each listing and read after it.
    size_t folders = 0, rows = 0;
    long total = 0;
};

double seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Takes the times by value, so sorting leaves the caller's vector alone. The median is the element
// at size / 2, the upper middle for an even count, e.g. index 2 of 4 sorted times. A positive
// perRun adds a rate of perRun divided by the time, so 10,000 rows in 0.5 s print as 20000 rows/s.
void report(const char* what, std::vector<double> times, double perRun, const char* unit) {
    std::sort(times.begin(), times.end());
    double best = times.front(), median = times[times.size() / 2];
    std::printf("%-34s best %.4f s, median %.4f s", what, best, median);
    if (perRun > 0)
        std::printf("  = %.0f %s (best), %.0f (median)", perRun / best, unit, perRun / median);
    std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
    // Without an argument there are 5 runs; an argument is read with atoi and raised to at least
    // 1, so a non-number also gives one run.
    int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    // OSTRIM_BENCH_DIR is a build-time macro naming the output directory.
    std::filesystem::path dir(OSTRIM_BENCH_DIR);
    std::filesystem::create_directories(dir);
    std::string path = (dir / "reader-10000-v500-f500-l10000.nsf").string();
    // Any file of this name is reused as it is; its content is not checked against the options
    // below.
    if (!std::filesystem::exists(path)) {
        auto start = std::chrono::steady_clock::now();
        nsfgen::SyntheticOptions o;
        o.documents = 10000;
        o.extraViews = 500;
        o.extraFolders = 500;
        o.largeFolder = 10000;
        // Writing to a .part file and renaming it only once it is complete keeps an interrupted
        // build from leaving a file the exists check would reuse.
        nsfgen::buildSynthetic(o, path + ".part");
        std::filesystem::rename(path + ".part", path);
        std::printf("made %s in %.1f s\n", path.c_str(), seconds(start));
    }

    notes::NotesReader reader;
    // The benchmark uses the startSession form without a configuration path.
    if (!reader.startSession()) {
        std::fprintf(stderr, "%s\n", reader.lastError.c_str());
        return 1;
    }
    Quiet sink;
    std::vector<double> visible, silent, all, listing;
    size_t elements = 0, included = 0, rows = 0;
    // Each run times four steps in order: a visible scan, a silent scan, a visible scan of every
    // view and the listing of the large folder. The listing uses the database the last scan left
    // open.
    for (int run = 0; run < runs; ++run) {
        std::vector<notes::FolderPath> paths;
        reader.treeWindow = &sink;
        reader.progressWindow = &sink;
        auto start = std::chrono::steady_clock::now();
        if (!reader.scanFolders({path, "", &paths, 0})) {
            std::fprintf(stderr, "%s\n", reader.lastError.c_str());
            return 1;
        }
        visible.push_back(seconds(start));
        // After the visible scan, reader.folders holds every view and folder of the database,
        // taken or not, while paths holds only those taken.
        elements = size_t(reader.folders.GetCount());
        included = paths.size();

        paths.clear();
        start = std::chrono::steady_clock::now();
        reader.scanFolders({path, "", &paths, 1});
        silent.push_back(seconds(start));

        reader.includeAllViews = 1;
        start = std::chrono::steady_clock::now();
        reader.scanFolders({path, "", &paths, 0});
        all.push_back(seconds(start));
        // Resetting the flag here keeps the next run's first two scans on the default choice of
        // views.
        reader.includeAllViews = 0;

        sink.rows = 0;
        start = std::chrono::steady_clock::now();
        reader.listFolderItems("Large Folder\\", sink);
        listing.push_back(seconds(start));
        rows = sink.rows;
    }
    std::printf("database: %zu views and folders, %zu taken by the scan, %zu rows listed\n",
                elements, included, rows);
    report("visible scan", visible, 0, "");
    report("silent scan", silent, 0, "");
    report("visible scan, every view", all, 0, "");
    report("listing of \"Large Folder\"", listing, double(rows), "rows/s");
    return 0;
}
