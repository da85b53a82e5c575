// Reads "From", "Subject" and "PostedDate" of every document of a synthetic mailbox through
// the LN API and prints documents per second and the peak resident memory.
//   notes_api_read_benchmark [DOCUMENTS [SEED]]     (default 100000 documents, seed 1)
// The mailbox is made once under the build tree and reused.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/notes/api/lncppapi.h"
#include "platform/notes/api/nsfreader.h"
#include "tools/nsfgen/synthetic.h"

namespace {

std::string toUtf8(const LNString& s, std::string& buffer) {
    buffer.resize(size_t(s.GetByteLength()) * 2 + 1);
    if (LNStringTranslate(s, LNCHARSET_UTF8, LNINT(buffer.size()), buffer.data()) != LNNOERROR)
        return s.GetBytes();
    return buffer.c_str();
}

struct Totals {
    size_t documents = 0, bytes = 0, dated = 0;
};

void readDocument(const LNDocument& entryDoc, Totals& t, std::string& buffer) {
    LNDocument doc = entryDoc;
    if (doc.Open() != LNNOERROR) return;
    for (const char* name : {"From", "Subject"}) {
        LNText text;
        if (doc.HasItem(name) && doc.GetItem(name, &text) == LNNOERROR) {
            LNString joined;
            text.GetText(&joined, ";");
            t.bytes += toUtf8(joined, buffer).size();
        }
    }
    LNMailMessage mail(doc);
    LNDatetime sent;
    if (mail.GetDateSent(&sent) == LNNOERROR) {
        t.bytes += sent.GetText().GetBytes().size();
        ++t.dated;
    }
    doc.Close();
    ++t.documents;
}

// CPU seconds of the process: on a shared machine the wall clock also counts other work.
double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace

int main(int argc, char** argv) {
    size_t documents = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 100000;
    uint64_t seed = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1;
    std::filesystem::path dir = std::filesystem::path(OSTRIM_BENCH_DIR);
    std::filesystem::create_directories(dir);
    std::string path = (dir / ("synthetic-" + std::to_string(documents) + "-" +
                               std::to_string(seed) + ".nsf")).string();
    if (!std::filesystem::exists(path)) {
        auto start = std::chrono::steady_clock::now();
        nsfgen::SyntheticOptions o;
        o.documents = documents;
        o.seed = seed;
        nsfgen::buildSynthetic(o, path + ".part");
        std::filesystem::rename(path + ".part", path);
        std::printf("made %s in %.1f s\n", path.c_str(), seconds(start));
    }

    LNNotesSession session;
    if (session.Initialize() != LNNOERROR) return 1;
    LNDatabase db;
    session.GetDatabase(path.c_str(), &db);
    if (db.Open() != LNNOERROR) return 1;
    std::string buffer;

    // Every document by note ID.
    std::vector<NOTEID> ids = nsf::NsfReader::open(path)->noteIds();
    auto start = std::chrono::steady_clock::now();
    double cpu = cpuSeconds();
    Totals byId;
    for (NOTEID id : ids) {
        LNDocument doc;
        if (db.GetDocument(id, &doc) == LNNOERROR) readDocument(doc, byId, buffer);
    }
    double t1 = seconds(start), c1 = cpuSeconds() - cpu;

    // The same through the entries of the "($All)" view, as the save loop walks a folder.
    start = std::chrono::steady_clock::now();
    cpu = cpuSeconds();
    Totals byView;
    LNViewFolder all;
    db.GetViewFolder("($All)", &all);
    all.Open(0);
    for (LNINT i = 0; i < all.GetEntryCount(); ++i) {
        LNDocument doc;
        if (all[i].GetDocument(&doc) == LNNOERROR) readDocument(doc, byView, buffer);
    }
    double t2 = seconds(start), c2 = cpuSeconds() - cpu;

    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf(
        "documents by note ID : %zu in %.3f s = %.0f documents/s; %.0f per CPU second "
        "(%zu with PostedDate)\n",
        byId.documents, t1, byId.documents / t1, byId.documents / c1, byId.dated);
    std::printf("documents of ($All)  : %zu in %.3f s = %.0f documents/s; %.0f per CPU second\n",
                byView.documents, t2, byView.documents / t2, byView.documents / c2);
    std::printf("peak resident memory : %.1f MB\n", usage.ru_maxrss / 1024.0);
    db.Close();
    session.Term(0);
    return 0;
}
