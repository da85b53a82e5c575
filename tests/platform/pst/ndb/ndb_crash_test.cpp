// A writer killed at random points, and writes that fail: the file always opens with what the
// last commit held.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "platform/pst/ndb/ndb_file.h"
#include "tests/platform/pst/ndb/test_util.h"

namespace pst {
namespace {

constexpr int kNodesPerGeneration = 150;
constexpr Nid kTableNid = 0x60E;  // rewritten by every generation, like a growing table

Nid messageNid(int i) { return makeNid(NID_TYPE_NORMAL_MESSAGE, 0x10001 + i); }
NodeData messageData(int i) {
    NodeData d = test::makeData(size_t(100 + (i * 397) % 20000), uint32_t(i));
    if (i % 4 == 0) d.subnodes[0x692] = test::makeData(200, uint32_t(i) + 7);
    return d;
}
NodeData tableData(int generation) {
    NodeData d = test::makeData(size_t(generation) * 3000 + 1, 99);  // grows; old blocks stay equal
    d.blocks.back().back() = uint8_t(generation);
    return d;
}

// Generation g holds messages 0 .. g*150-1 and the table of generation g.
void writeGenerations(NdbFile& f, int from, int to, int reportFd) {
    for (int g = from; g <= to; ++g) {
        for (int i = (g - 1) * kNodesPerGeneration; i < g * kNodesPerGeneration; ++i)
            f.writeNode(messageNid(i), 0x8022, messageData(i));
        f.writeNode(kTableNid, 0, tableData(g));
        f.commit();
        if (reportFd >= 0 && ::write(reportFd, &g, sizeof g) != sizeof g) _exit(3);
    }
}

// The file holds exactly one whole generation, at least `atLeast`; returns it.
int committedGeneration(const std::string& path, int atLeast) {
    test::expectNoErrors(path);
    auto f = NdbFile::open(path, false);
    size_t messages = f->nodes().size() - 2;  // the folder 0x8022 and the table
    EXPECT_EQ(0u, messages % kNodesPerGeneration);
    int g = int(messages / kNodesPerGeneration);
    EXPECT_GE(g, atLeast);
    EXPECT_EQ(tableData(g), f->readNode(kTableNid));
    for (int i = 0; i < g * kNodesPerGeneration; i += 37) EXPECT_EQ(messageData(i), f->readNode(messageNid(i))) << i;
    return g;
}

TEST(NdbCrash, KilledWriterLeavesLastCommit) {
    std::mt19937 rng(2024);
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        std::string path = test::scratch("killed.pst");
        {
            auto f = NdbFile::create(path);
            f->writeNode(0x8022, 0, test::makeData(10, 1));
            writeGenerations(*f, 1, 1, -1);
        }
        int fds[2];
        ASSERT_EQ(0, ::pipe(fds));
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(fds[0]);
            try {
                auto f = NdbFile::open(path, true);
                writeGenerations(*f, 2, 1000, fds[1]);
            } catch (...) {
                _exit(2);
            }
            _exit(0);
        }
        ::close(fds[1]);
        ::usleep(useconds_t(rng() % 120000));
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        int reported = 1, g;
        while (::read(fds[0], &g, sizeof g) == sizeof g) reported = g;
        ::close(fds[0]);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer ended before it was killed";
        int found = committedGeneration(path, reported);
        EXPECT_LE(found, reported + 1);  // a commit may land just before its report
        // And the file goes on being writable from there.
        {
            auto f = NdbFile::open(path, true);
            writeGenerations(*f, found + 1, found + 1, -1);
        }
        EXPECT_EQ(found + 1, committedGeneration(path, found + 1));
    }
}

TEST(NdbWriteErrors, PathsThatCannotHoldAFile) {
    std::string file = test::scratch("plain-file");
    std::ofstream(file) << "x";
    std::vector<std::string> paths{file + "/store.pst", "/nonexistent-dir/store.pst"};
    // A device that takes no data; only where it really is one (never create a file there).
    struct stat st {};
    if (::stat("/dev/full", &st) == 0 && S_ISCHR(st.st_mode)) paths.push_back("/dev/full");
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        try {
            NdbFile::create(path);
            ADD_FAILURE() << "created";
        } catch (const PstError& e) {
            EXPECT_NE(std::string::npos, std::string(e.what()).find(path)) << e.what();
        }
    }
}

// The disk fills up (here: the file-size limit is reached) in the middle of a run: the commit
// fails with a clear error, later calls refuse to go on, and the file keeps the last commit.
TEST(NdbWriteErrors, FullDiskKeepsLastCommit) {
    std::string path = test::scratch("full.pst");
    {
        auto f = NdbFile::create(path);
        f->writeNode(0x8022, 0, test::makeData(10, 1));
        writeGenerations(*f, 1, 1, -1);
    }
    off_t size = off_t(NdbFile::open(path, false)->fileSize());
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{rlim_t(size + 600 * 1024), rlim_t(size + 600 * 1024)};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        auto f = NdbFile::open(path, true);
        try {
            writeGenerations(*f, 2, 1000, -1);
            _exit(10);
        } catch (const PstError& e) {
            if (std::string(e.what()).find("File too large") == std::string::npos) _exit(11);
        }
        try {
            f->writeNode(0x8022, 0, NodeData{});
            _exit(12);
        } catch (const PstError& e) {
            if (std::string(e.what()).find("earlier write") == std::string::npos) _exit(13);
        }
        _exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status));
    committedGeneration(path, 1);
}

}  // namespace
}  // namespace pst
