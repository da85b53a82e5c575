// Write speed of the node database: many small nodes with subnodes (messages with their
// recipient tables), and large nodes (attachments), each including its final commit and flush.
//   pst_ndb_benchmark [--small N] [--large N] [--big-file GB] [--dir DIR] [--permute MB]
// --permute encodes MB megabytes in block-sized runs with each form of the permutation
// encoding this processor runs and prints MB/s (wall and CPU time) for each.
// --big-file writes 1 MB nodes until the file passes GB gigabytes, then reopens it, reads the
// last node back and runs the checker: files beyond 4 GB.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/pst/ndb/crypt.h"
#include "platform/pst/ndb/ndb_check.h"
#include "platform/pst/ndb/ndb_file.h"

using namespace pst;
using Clock = std::chrono::steady_clock;

namespace {

double seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

long peakRssMb() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_maxrss / 1024;
}

base::Bytes randomBytes(size_t n, uint32_t seed) {
    base::Bytes b(n);
    std::mt19937 rng(seed);
    for (size_t i = 0; i + 4 <= n; i += 4) {
        uint32_t v = rng();
        std::memcpy(&b[i], &v, 4);
    }
    return b;
}

void small(const std::string& path, int count) {
    base::Bytes body = randomBytes(2600, 1), recipients = randomBytes(900, 2), attachments = randomBytes(300, 3);
    auto start = Clock::now();
    auto f = NdbFile::create(path);
    f->writeNode(0x8022, 0, NodeData{{randomBytes(200, 4)}, {}, {}});
    for (int i = 0; i < count; ++i) {
        body[i % body.size()] = uint8_t(i);
        NodeData d;
        d.blocks.push_back(body);
        d.subnodes[0x692].blocks.push_back(recipients);
        if (i % 10 == 0) d.subnodes[0x671].blocks.push_back(attachments);
        f->writeNode(f->allocateNid(NID_TYPE_NORMAL_MESSAGE), 0x8022, d);
        if (i % 5000 == 4999) f->commit();
    }
    f->commit();
    uint64_t size = f->fileSize();
    f.reset();  // closing flushes the last header write
    double s = seconds(start);
    std::printf("small nodes: %d nodes with subnodes in %.2f s: %.0f nodes/s, file %.1f MB, peak memory %ld MB\n",
                count, s, count / s, size / 1e6, peakRssMb());

    // Reading back through the leaf cache: every node in NID order (neighbouring leaves), then a
    // quarter of them in random order (a leaf read from its page for most lookups).
    start = Clock::now();
    auto r = NdbFile::open(path, false);
    std::vector<Nid> nids = r->nodes();
    size_t blocks = 0;
    for (Nid nid : nids) blocks += r->readNode(nid).blocks.size();
    double inOrder = seconds(start);
    std::shuffle(nids.begin(), nids.end(), std::mt19937(1));
    start = Clock::now();
    for (size_t i = 0; i < nids.size() / 4; ++i) blocks += r->readNode(nids[i]).blocks.size();
    double atRandom = seconds(start);
    std::printf("reading back: open and all %zu nodes in order %.2f s, a quarter at random %.2f s "
                "(%zu blocks)\n",
                nids.size(), inOrder, atRandom, blocks);
}

void large(const std::string& path, int count) {
    std::vector<base::Bytes> blocks;
    for (int k = 0; k < 129; ++k) blocks.push_back(randomBytes(kMaxBlockData, 10 + k));
    auto start = Clock::now();
    auto f = NdbFile::create(path);
    uint64_t bytes = 0;
    for (int i = 0; i < count; ++i) {
        NodeData d;
        for (size_t done = 0; done < (1u << 20);) {
            size_t n = std::min(kMaxBlockData, (1u << 20) - done);
            base::Bytes b(blocks[(i + done / kMaxBlockData) % blocks.size()].begin(),
                          blocks[(i + done / kMaxBlockData) % blocks.size()].begin() + n);
            b[0] = uint8_t(i);
            d.blocks.push_back(std::move(b));
            done += n;
        }
        bytes += 1u << 20;
        f->writeNode(f->allocateNid(NID_TYPE_ATTACHMENT), 0x8022, d);
    }
    f->commit();
    uint64_t size = f->fileSize();
    f.reset();
    double s = seconds(start);
    std::printf("large nodes: %d nodes of 1 MB in %.2f s (with final flush): %.0f MB/s, file %.1f MB, peak memory %ld MB\n",
                count, s, bytes / 1e6 / s, size / 1e6, peakRssMb());
}

// A table node that grows by 2,000 rows of 100 bytes before each commit, up to 100,000 rows:
// what a rewrite costs when most of its blocks are unchanged.
void table(const std::string& path) {
    auto start = Clock::now();
    auto f = NdbFile::create(path);
    base::Bytes rows;
    uint64_t grown = 0;
    for (int round = 0; round < 50; ++round) {
        uint64_t before = f->fileSize();
        base::Bytes more = randomBytes(2000 * 100, 1000 + round);
        rows.insert(rows.end(), more.begin(), more.end());
        NodeData d;
        for (size_t at = 0; at < rows.size(); at += kMaxBlockData)
            d.blocks.emplace_back(rows.begin() + at, rows.begin() + std::min(rows.size(), at + kMaxBlockData));
        f->writeNode(0x8022 + 0xC, 0x8022, d);
        f->commit();
        if (round) grown += f->fileSize() - before;
    }
    f.reset();
    double s = seconds(start);
    std::printf("table rewrite: 50 commits of a table growing to 100,000 rows (%.1f MB) in %.2f s; "
                "file grows %.0f KB per commit for 195 KB of new rows\n",
                rows.size() / 1e6, s, grown / 49.0 / 1024);
}

void bigFile(const std::string& path, double gb) {
    auto start = Clock::now();
    Nid last = 0;
    NodeData d;
    for (int k = 0; k < 128; ++k) d.blocks.push_back(randomBytes(kMaxBlockData, 100 + k));
    {
        auto f = NdbFile::create(path);
        f->writeNode(0x8022, 0, NodeData{{randomBytes(200, 4)}, {}, {}});
        for (int i = 0; f->fileSize() < gb * 1e9; ++i) {
            d.blocks[0][0] = uint8_t(i);
            d.blocks[0][1] = uint8_t(i >> 8);
            last = f->allocateNid(NID_TYPE_ATTACHMENT);
            f->writeNode(last, 0x8022, d);
            if (i % 1000 == 999) f->commit();
        }
        f->commit();
    }
    double w = seconds(start);
    auto f = NdbFile::open(path, false);
    bool same = f->readNode(last) == d;
    auto findings = checkNdb(path);
    std::printf("big file: %.2f GB written in %.1f s, %zu nodes; last node read back %s; checker: %zu findings%s%s\n",
                f->fileSize() / 1e9, w, f->nodes().size(), same ? "intact" : "DIFFERENT", findings.size(),
                findings.empty() ? "" : ", first: ", findings.empty() ? "" : findings[0].toString().c_str());
}

double cpuSeconds() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
           double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

void permute(double megabytes) {
    const size_t runs = 8192;  // the data of one external block, at most
    std::vector<uint8_t> in = randomBytes(runs * 64, 9), out(in.size());
    const size_t total = size_t(megabytes * 1e6);
    const char* names[] = {"table look-up", "AVX2", "AVX-512 VBMI"};
    for (PermuteForm form : permuteForms()) {
        auto start = Clock::now();
        double cpu = cpuSeconds();
        for (size_t done = 0, at = 0; done < total; done += runs, at = (at + runs) % in.size())
            permuteWith(form, false, in.data() + at, out.data() + at, runs);
        double wall = seconds(start);
        cpu = cpuSeconds() - cpu;
        std::printf("permutation, %-13s %8.0f MB/s (CPU %8.0f MB/s)\n", names[int(form)],
                    total / 1e6 / wall, total / 1e6 / (cpu > 0 ? cpu : wall));
    }
}

}  // namespace

int main(int argc, char** argv) {
    int smallCount = 100000, largeCount = 1000;
    double bigGb = 0, permuteMb = 0;
    std::string dir = "/tmp";
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string a = argv[i];
        if (a == "--small") smallCount = std::atoi(argv[i + 1]);
        else if (a == "--large") largeCount = std::atoi(argv[i + 1]);
        else if (a == "--big-file") bigGb = std::atof(argv[i + 1]);
        else if (a == "--dir") dir = argv[i + 1];
        else if (a == "--permute") permuteMb = std::atof(argv[i + 1]);
    }
    if (permuteMb > 0) permute(permuteMb);
    std::string path = dir + "/pst-ndb-bench-" + std::to_string(getpid()) + ".pst";
    try {
        if (smallCount) small(path, smallCount);
        if (largeCount) large(path, largeCount);
        if (smallCount || largeCount) table(path);
        if (bigGb > 0) bigFile(path, bigGb);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "benchmark failed: %s\n", e.what());
        unlink(path.c_str());
        return 1;
    }
    unlink(path.c_str());
    return 0;
}
