// A writer killed in the middle, and writes that fail: the file keeps its last commit and every
// reader opens it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "platform/pst/messaging/property_tags.h"
#include "platform/pst/messaging/pst_check.h"
#include "platform/pst/messaging/pst_store.h"
#include "tests/platform/pst/messaging/test_util.h"

namespace pst {
namespace {

// Messages per commit; the readers check that the message count is a multiple of this, so no
// commit can be half on disk.
constexpr int kBatch = 50;

// Checks a file left by an interrupted writer: the checker may warn but must not report errors,
// every listed message must open, the folder's content count must match its rows, and readpst and
// pypff, when installed, must count the same number of messages.
void expectReadableWithCommittedMessages(const std::string& path, size_t atLeast) {
    for (const Finding& f : checkPst(path)) {
        EXPECT_EQ(Finding::Severity::Warning, f.severity) << f.toString();
    }
    auto s = PstStore::open(path, false);
    auto folder = s->findFolder(s->ipmSubtree(), "Work");
    ASSERT_TRUE(folder.has_value());
    std::vector<Nid> ids = s->messages(*folder);
    EXPECT_GE(ids.size(), atLeast);
    // Since the writer commits only after each 50 saves, any count that is not a multiple of 50
    // means part of an uncommitted batch got in.
    EXPECT_EQ(0u, ids.size() % kBatch) << "a commit is all or nothing";
    EXPECT_EQ(int32_t(ids.size()), s->folderInfo(*folder).contentCount);
    for (Nid id : ids) s->openMessage(id);
    if (test::have("readpst")) {
        std::string dir = test::scratch("readpst-crash");
        // readpst puts the folder's mail under a directory named after the store, so the glob
        // finds Work/mbox; grep -c counts one Subject line for each message.
        auto [out, rc] = test::run("rm -rf " + dir + " && mkdir " + dir + " && readpst -q -r -o " + dir + " '" +
                                   path + "' && grep -c '^Subject: m' " + dir + "/*/Work/mbox; rm -rf " + dir);
        EXPECT_EQ(std::to_string(ids.size()) + "\n", out);
    }
    if (test::havePypff()) {
        // The Work folder is reached by position, the second subfolder of the root's second
        // subfolder, and pypff's message count there must equal ours.
        auto [out, rc] = test::run("/usr/bin/python3 -c \"import pypff; f=pypff.file(); f.open('" + path +
                                   "'); print(f.get_root_folder().get_sub_folder(1).get_sub_folder(1).number_of_sub_messages)\"");
        EXPECT_EQ(std::to_string(ids.size()) + "\n", out);
    }
}

// The child writes batches of messages with a commit after each, telling the parent through a
// pipe; the parent kills it at a random moment after some commits.
TEST(PstCrash, KilledWriterLeavesTheLastCommit) {
    // Each round waits for one more commit and sleeps 3 ms longer before the kill, so the kill
    // lands at different points in the write: round 0 after 2 commits with no sleep, round 2 after
    // 4 commits and 6 ms.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        std::string path = test::scratch("killed-" + std::to_string(round) + ".pst");
        int fds[2];
        ASSERT_EQ(0, ::pipe(fds));
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(fds[0]);
            StoreOptions o;
            // Set to 0 so commits happen only where the loop calls commit, one for each batch.
            o.autoCommitInterval = 0;
            auto s = PstStore::create(path, "Killed", o);
            Nid f = s->createFolder(s->ipmSubtree(), "Work");
            // The child never leaves this loop; only the parent's SIGKILL ends it.
            for (int i = 0;; ++i) {
                Message m = s->createMessage(f);
                m.set(PidTagSubject, PropValue::unicode("m" + std::to_string(i)));
                // Attachment size and fill byte change with i, so no two messages carry the same
                // data.
                m.addAttachment({"a.bin", base::Bytes(20000 + i, uint8_t(i)), "", {}});
                m.save();
                if ((i + 1) % kBatch == 0) {
                    s->commit();
                    char c = 1;
                    // One byte for each finished commit; if the parent is gone the write fails and
                    // the child exits at once.
                    if (::write(fds[1], &c, 1) != 1) ::_exit(1);
                }
            }
        }
        ::close(fds[1]);
        char c;
        // Blocks until 2 + round commits are reported, so at least that many batches are on disk
        // before the kill.
        for (int i = 0; i < 2 + round; ++i) ASSERT_EQ(1, ::read(fds[0], &c, 1));
        ::usleep(useconds_t(3000 * round));
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        ::close(fds[0]);
        // The child must have died from the signal; an exit would mean it stopped before the kill.
        EXPECT_TRUE(WIFSIGNALED(status));
        // At least the commits the parent counted must survive; later commits may also have landed
        // before the kill, which the multiple-of-50 check allows.
        expectReadableWithCommittedMessages(path, size_t(kBatch * (2 + round)));
    }
}

TEST(PstCrash, PathThatCannotBeCreatedIsAClearError) {
    std::string file = test::scratch("plain-file");
    // A regular file where a directory is needed, so creating the store under it must fail.
    std::ofstream(file) << "x";
    try {
        PstStore::create(file + "/store.pst", "No");
        FAIL() << "created a store under a regular file";
    } catch (const PstError& e) {
        // The error text must name the file it could not create.
        EXPECT_NE(std::string::npos, std::string(e.what()).find("store.pst")) << e.what();
    }
}

// A file-size limit stops the writer in the middle of a commit: the commit fails with PstError,
// the store refuses further work, and the file still holds the commit before.
TEST(PstCrash, FileSizeLimitFailsTheCommitAndKeepsTheLastOne) {
    std::string path = test::scratch("limited.pst");
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // Runs in a child so the file-size limit and the ignored signal touch only this process.
    if (pid == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        // 3 << 20 is 3 MiB; with SIGXFSZ ignored, writes past it fail with an error instead of
        // killing the process, and that error reaches the store as PstError.
        rlimit lim{3 << 20, 3 << 20};
        ::setrlimit(RLIMIT_FSIZE, &lim);
        StoreOptions o;
        o.autoCommitInterval = 0;
        auto s = PstStore::create(path, "Limited", o);
        Nid f = s->createFolder(s->ipmSubtree(), "Work");
        int saved = 0;
        try {
            for (;;) {
                Message m = s->createMessage(f);
                m.set(PidTagSubject, PropValue::unicode("m" + std::to_string(saved)));
                // 40,000 bytes a message, about 2,000,000 attachment bytes in each batch of 50.
                m.addAttachment({"a.bin", base::Bytes(40000, 7), "", {}});
                m.save();
                if (++saved % kBatch == 0) s->commit();
            }
        } catch (const PstError& e) {
            // Exit code 3 marks a failure before the first commit, which would leave no committed
            // batch to check.
            if (saved < kBatch) ::_exit(3);
            try {
                // After a failed commit the store must reject new work; reaching exit code 4 means
                // it accepted it.
                s->createMessage(f).save();
                s->commit();
                ::_exit(4);  // a store that failed must not go on
            } catch (const PstError&) {
            }
            ::_exit(0);
        }
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    // Exit 0 is the only path where the limit struck after a commit and the store then refused
    // further work.
    ASSERT_EQ(0, WEXITSTATUS(status));
    expectReadableWithCommittedMessages(path, kBatch);
}

}  // namespace
}  // namespace pst
