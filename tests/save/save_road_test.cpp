/*
 * Drives SaveRoad end to end against a fake save target and a recording observer, running each job
 * on a separate thread and joining it before checking anything. FakeTarget turns store opens,
 * folder opens and discards into event strings, and hands out FakeFolder objects that log every
 * item call into the shared Log. Observer keeps statuses, progress lines, file rows and end texts,
 * and its onFolder and onFileStatus hooks let a test call requestStop at a chosen moment. Tests
 * compare these records with expected sequences, end texts and road.outcomes(). The last test
 * swaps in PstTarget, which writes real PST stores, to count what each file's store holds.
 */
#include "save/save_road.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/outlook/rdo_objects.h"
#include "platform/outlook/store_cache.h"
#include "tests/save/transfer_fixture.h"

namespace transfertest {
namespace {

using save::SaveJob;
using save::SaveRoad;

// Save target whose calls leave a trace in events, so a test can assert which stores and folders
// the road opened and in what order; pstOk, pstError and profiles decide how the PST and Exchange
// roads turn out.
struct FakeTarget : save::SaveTarget {
    explicit FakeTarget(std::shared_ptr<Log> log) : log(std::move(log)) {}
    bool openPstTarget(const std::string& folder, const std::string& baseName) override {
        events.push_back("open " + baseName);
        // The path is folder/baseName.pst, for example mb.dir + "/MAIL.pst" for base name MAIL,
        // which the first test finds again in the outcome's pst field.
        path = folder + "/" + baseName + ".pst";
        return pstOk;
    }
    std::string pstPath() const override { return path; }
    bool listExchangeProfiles(std::vector<std::string>& profiles) override {
        // Succeeds only when at least one profile is configured; with an empty list the road ends
        // with the no-profile text and never asks for a server, as SingleFileEndTexts checks.
        profiles = this->profiles;
        return !profiles.empty();
    }
    bool exchangeLogon(const std::string& server, const std::string& user,
                       const std::string& password) override {
        events.push_back("logon " + server + " " + user + " " + password);
        return true;
    }
    // The reason is given only when the PST open failed; SingleFileEndTexts expects it in
    // parentheses after the no-profile text.
    std::string lastError() const override { return pstOk ? "" : pstError; }
    void discard() override { events.push_back("discard"); }
    // Each folder gets a fresh FakeFolder over the same shared Log, so the items of every folder
    // and file collect in log->items.
    DispatchPtr openFolderPath(const notes::FolderPath& p) override {
        events.push_back("folder " + p);
        return std::make_shared<FakeFolder>(log);
    }
    // Keeps the last value; the stop test expects 1 after requestStop.
    void setAbort(int value) override { abort = value; }

    std::shared_ptr<Log> log;
    std::vector<std::string> events, profiles;
    std::string path;
    bool pstOk = true;
    std::string pstError;
    int abort = 0;
};

struct Observer : save::SaveObserver {
    void setStatus(const std::string& text) override { statuses.push_back(text); }
    void setFolderProgress(int percent, const std::string& text) override {
        // Only calls with text are kept and passed on to onFolder; kept lines look like "33 Saving
        // Folder 1 of 3 ...".
        if (!text.empty()) folderProgress.push_back(std::to_string(percent) + " " + text);
        if (onFolder && !text.empty()) onFolder(text);
    }
    void showFileList(bool shown) override { fileList = shown; }
    void addFileRow(const std::string& path, const std::string& status,
                    const std::string&) override {
        rows.push_back({path, status});
    }
    void setFileStatus(size_t row, const std::string& status) override {
        rows.at(row).second = status;
        if (onFileStatus) onFileStatus(row, status);
        // Besides recording, every status change checks that at most one row is in the processing
        // state, so the road must move a row out of it before marking the next.
        int processing = 0;
        for (const auto& r : rows) processing += r.second == save::kProcessing;
        EXPECT_LE(processing, 1);
    }
    // Fills in mail1, ann and secret on every call and returns exchangeAnswer; exchangeQuestions
    // lets a test tell whether the road asked at all.
    bool askExchangeServer(std::string& server, std::string& user, std::string& password) override {
        ++exchangeQuestions;
        server = "mail1";
        user = "ann";
        password = "secret";
        return exchangeAnswer;
    }
    int askBodyFormat() override { return 1; }
    void finished(const std::string& s, const std::string& m, bool dialog) override {
        endStatus = s;
        endMessage = m;
        completionDialog = dialog;
    }

    std::vector<std::string> statuses, folderProgress;
    std::vector<std::pair<std::string, std::string>> rows;
    bool fileList = false, exchangeAnswer = true, completionDialog = false;
    int exchangeQuestions = 0;
    std::string endStatus, endMessage;
    // Both hooks run on the worker thread from inside the observer calls, which is where the stop
    // tests call requestStop.
    std::function<void(const std::string&)> onFolder;
    std::function<void(size_t, const std::string&)> onFileStatus;
};

class SaveRoadTest : public TransferTest {
protected:
    // Joining before returning means the observer, the log and the outcomes are read only after
    // run has returned; the result is run's return value.
    int runOnWorker(const SaveJob& job) {
        int result = -1;
        std::thread worker([&] { result = road.run(job); });
        worker.join();
        return result;
    }
    // Single-file job over the fixture mailbox with base name MAIL and one empty server entry,
    // saving only the given folders; sourceMode and targetKind keep SaveJob's defaults.
    SaveJob single(std::vector<notes::FolderPath> folders) {
        SaveJob job;
        job.paths = {mb.path};
        job.servers = {""};
        job.targetFolder = mb.dir;
        job.baseName = "MAIL";
        job.folders = std::move(folders);
        return job;
    }
    SaveJob multiple(std::vector<std::string> paths) {
        SaveJob job;
        job.sourceMode = 2;
        // sourceMode 2 is the mode that shows the file list; servers gets one empty entry per path
        // so both lists have the same length. No baseName is set, and the tests expect store names
        // such as MAIL taken from each path.
        job.servers.assign(paths.size(), "");
        job.paths = std::move(paths);
        job.targetFolder = mb.dir;
        return job;
    }

    // Members are initialised in declaration order, so fakeTarget and observer exist before road
    // takes them; log and reader come from TransferTest.
    FakeTarget fakeTarget{log};
    Observer observer;
    SaveRoad road{reader, fakeTarget, observer};
};

// Trailer that every end status in these tests ends with, after " , ".
const std::string kNext =
    "Click Next button to convert another file or click Exit button to close the software";

TEST(FileBaseName, LastPartUpperCasedWithoutNsf) {
    struct Case {
        const char *path, *name;
    };
    // Every trailing .nsf is removed whatever its case, so a.nsf.NSF gives A, while dots elsewhere
    // stay (OLD.BOX) and a name without .nsf is only upper-cased, non-ASCII letters included.
    for (const Case& c : std::initializer_list<Case>{
             {"D:\\Mail\\john.nsf", "JOHN"},
             {"D:\\Mail\\a.nsf.NSF", "A"},
             {"/home/ann/mail/old.box.nsf", "OLD.BOX"},
             {"mail/\u00e9t\u00e9.nsf", "\u00c9T\u00c9"},
             {"plain", "PLAIN"},
         }) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(c.name, save::fileBaseName(c.path));
    }
}

TEST_F(SaveRoadTest, SingleFileSavesEveryFolderWithProgress) {
    EXPECT_EQ(1, runOnWorker(single({"($Inbox)\\", "Projects\\Kinds\\", "Empty\\"})));
    // Progress is the folder's number times 100 over the folder count, rounded down: 1*100/3 = 33,
    // 2*100/3 = 66, 3*100/3 = 100.
    EXPECT_EQ((std::vector<std::string>{"33 Saving Folder 1 of 3 ...",
                                        "66 Saving Folder 2 of 3 ...",
                                        "100 Saving Folder 3 of 3 ..."}),
              observer.folderProgress);
    // One store open, the folders in job order, then a single discard once all folders are
    // written.
    EXPECT_EQ((std::vector<std::string>{"open MAIL", "folder ($Inbox)\\",
                                        "folder Projects\\Kinds\\", "folder Empty\\", "discard"}),
              fakeTarget.events);
    EXPECT_FALSE(observer.fileList);
    EXPECT_EQ("Saving Complete , " + kNext, observer.endStatus);
    EXPECT_TRUE(observer.completionDialog);
    ASSERT_EQ(1u, road.outcomes().size());
    const save::FileOutcome& o = road.outcomes()[0];
    EXPECT_EQ(save::kSaveDone, o.status);
    EXPECT_EQ(3, o.folders);
    // Six items over the three folders, matching the six items the Log recorded.
    EXPECT_EQ(6, o.itemsWritten);
    EXPECT_EQ(0, o.itemsFailed);
    EXPECT_EQ(mb.dir + "/MAIL.pst", o.pst);
    EXPECT_EQ(6u, log->items.size());
}

TEST_F(SaveRoadTest, SingleFileEndTexts) {
    struct Case {
        int targetKind;
        bool pstOk;
        std::vector<std::string> profiles;
        bool answer;
        int result;
        std::string status;
    };
    // Kind 1 depends on pstOk and pstError (the first profiles entry doubles as the error text),
    // kind 2 on the profile list and the answer; result 0 is failure, 1 done and 2 cancelled.
    for (const Case& c : std::vector<Case>{
             {1, false, {}, true, 0, "Outlook is not installed or no profile exist"},
             // The writer's reason joins the text.
             {1,
              false,
              {"disk full"},
              true,
              0,
              "Outlook is not installed or no profile exist (disk full)"},
             {2, true, {}, true, 0, "Outlook is not installed or no profile exist"},
             {2, true, {"Outlook"}, false, 2, "Saving cancelled by user"},
             {2, true, {"Outlook"}, true, 1, "Saving Complete , " + kNext},
         }) {
        SCOPED_TRACE(c.status);
        fakeTarget.pstOk = c.pstOk;
        fakeTarget.pstError = c.targetKind == 1 && !c.profiles.empty() ? c.profiles[0] : "";
        fakeTarget.profiles = c.targetKind == 2 ? c.profiles : std::vector<std::string>{};
        observer.exchangeAnswer = c.answer;
        observer.exchangeQuestions = 0;
        SaveJob job = single({});
        job.targetKind = c.targetKind;
        EXPECT_EQ(c.result, runOnWorker(job));
        EXPECT_EQ(c.status, observer.endStatus);
        // No profile: no question.
        EXPECT_EQ(c.targetKind == 2 && !c.profiles.empty() ? 1 : 0, observer.exchangeQuestions);
    }
}

// Single-file mode: a database that cannot be opened shows the Notes error, and items that
// failed are counted in the end text and listed in the outcome.
TEST_F(SaveRoadTest, SingleFileSaysWhatFailed) {
    // A path that does not exist fails before any store is made, so the end status is the
    // outcome's error plus the trailer, with no Outlook text.
    SaveJob missing = single({"($Inbox)\\"});
    missing.paths = {mb.dir + "/missing.nsf"};
    EXPECT_EQ(0, runOnWorker(missing));
    EXPECT_EQ(std::string::npos, observer.endStatus.find("Outlook")) << observer.endStatus;
    EXPECT_NE("", road.outcomes().at(0).error);
    EXPECT_EQ(road.outcomes()[0].error + " , " + kNext, observer.endStatus);

    log->failingPut = 0x60040049;  // the appointment's location
    EXPECT_EQ(1, runOnWorker(single({"($Inbox)\\", "Projects\\Kinds\\"})));
    EXPECT_EQ("Saving finished , 1 item(s) not saved , " + kNext, observer.endStatus);
    // endMessage differs from endStatus only by the line break before the trailer.
    EXPECT_EQ("Saving finished , 1 item(s) not saved , \r\n" + kNext, observer.endMessage);
    EXPECT_FALSE(observer.completionDialog);
    const save::FileOutcome& o = road.outcomes().at(0);
    EXPECT_EQ(save::kSaveDone, o.status);
    EXPECT_EQ(1, o.itemsFailed);
    ASSERT_EQ(1u, o.failedItems.size());
    EXPECT_EQ("($Inbox)", o.failedItems[0].folder);
    EXPECT_EQ("Review", o.failedItems[0].subject);
}

// One good file, one missing and one with junk content: each failure is marked on its own row, the
// good file still saves, and the run returns 0.
TEST_F(SaveRoadTest, MultipleFilesFailAloneAndTheEndSaysHowMany) {
    const std::string corrupt = mb.dir + "/corrupt.nsf";
    std::ofstream(corrupt) << "not a database";
    SaveJob job = multiple({mb.path, mb.dir + "/missing.nsf", corrupt});
    EXPECT_EQ(0, runOnWorker(job));
    EXPECT_TRUE(observer.fileList);
    ASSERT_EQ(3u, observer.rows.size());
    EXPECT_EQ(save::kSaveDone, observer.rows[0].second);
    EXPECT_EQ(save::kFailToSave, observer.rows[1].second);
    EXPECT_EQ(save::kFailToSave, observer.rows[2].second);
    EXPECT_EQ("Saving finished , 2 of 3 file(s) not saved , " + kNext, observer.endStatus);
    EXPECT_FALSE(observer.completionDialog);
    // Only the good file made a store.
    EXPECT_EQ(1, std::count(fakeTarget.events.begin(), fakeTarget.events.end(), "open MAIL"));
    EXPECT_EQ(0, std::count(fakeTarget.events.begin(), fakeTarget.events.end(), "open MISSING"));
    EXPECT_LT(0, road.outcomes()[0].itemsWritten);
    // Failed items join the count of failed files.
    log->failingPut = 0x60040049;
    // Second run of the same job on the same road: the failed-item count comes after the
    // failed-file count.
    EXPECT_EQ(0, runOnWorker(job));
    EXPECT_EQ("Saving finished , 2 of 3 file(s) not saved , 1 item(s) not saved , " + kNext,
              observer.endStatus);
    log->failingPut = -1;
}

TEST_F(SaveRoadTest, StopEndsBeforeTheNextFolderAndLeavesRowsPending) {
    // The hook runs on the worker thread while the first folder's progress is reported; hold,
    // requestStop and release in that order stand for a Stop question answered yes.
    observer.onFolder = [this](const std::string& text) {
        if (text == "Saving Folder 1 of 3 ...") {
            road.hold();  // the Stop question is open
            road.requestStop();
            road.release();
        }
    };
    runOnWorker(multiple({mb.path, mb.path}));
    EXPECT_EQ("Process aborted by user , " + kNext, observer.endStatus);
    EXPECT_EQ(save::kCancelled, observer.rows[0].second) << "a file stopped midway is not done";
    EXPECT_EQ(save::kPending, observer.rows[1].second);
    EXPECT_EQ(1, fakeTarget.abort);
    EXPECT_EQ(1, reader.stopRequested);
    // The folder under way stopped before its first item; no later folder was opened.
    EXPECT_TRUE(log->items.empty());
    EXPECT_EQ(1, std::count_if(fakeTarget.events.begin(), fakeTarget.events.end(),
                               [](const std::string& e) { return e.rfind("folder", 0) == 0; }));
}

// A stop while a file's folders are scanned cancels that file: it was once "Save Done..." with
// no PST written.
TEST_F(SaveRoadTest, StopDuringTheScanCancelsTheFile) {
    // The second file's row turns processing before a store is opened for it, so the stop is seen
    // first and only the first file made a store.
    observer.onFileStatus = [this](size_t row, const std::string& status) {
        if (row == 1 && status == save::kProcessing) road.requestStop();
    };
    runOnWorker(multiple({mb.path, mb.path}));
    ASSERT_EQ(2u, observer.rows.size());
    EXPECT_EQ(save::kSaveDone, observer.rows[0].second);
    EXPECT_EQ(save::kCancelled, observer.rows[1].second);
    EXPECT_EQ(1, std::count(fakeTarget.events.begin(), fakeTarget.events.end(), "open MAIL"));
    EXPECT_EQ("Process aborted by user , " + kNext, observer.endStatus);
}

// A PST store per file, written through the stand-in's folders.
struct PstTarget : save::SaveTarget {
    bool openPstTarget(const std::string& folder, const std::string& baseName) override {
        // Numbering each store by how many came before gives baseName0.pst, baseName1.pst and so
        // on, so two files with the same base name never share a store.
        path = folder + "/" + baseName + std::to_string(stores.size()) + ".pst";
        stores.push_back(outlook::createStore(path));
        return true;
    }
    std::string pstPath() const override { return path; }
    bool listExchangeProfiles(std::vector<std::string>&) override { return false; }
    bool exchangeLogon(const std::string&, const std::string&, const std::string&) override {
        return false;
    }
    // Commits the latest store instead of closing it, so the test can still read its messages
    // afterwards.
    void discard() override { stores.back()->commit(); }
    DispatchPtr openFolderPath(const notes::FolderPath& p) override {
        // Folders open in the latest store, the one made for the file now being saved.
        return std::make_shared<outlook::RdoFolder>(stores.back(), topFolder(*stores.back(), p));
    }
    void setAbort(int) override {}

    std::vector<std::shared_ptr<pst::PstStore>> stores;
    std::string path;
};

// A document listed twice is copied within its file's store; the second file's store has
// every item of its own.
TEST_F(SaveRoadTest, EachFileOfAMultipleFileRunWritesItsOwnItems) {
    const std::string repeats = makeRepeatsMailbox(mb.dir).path;
    PstTarget target;
    SaveRoad pstRoad{reader, target, observer};
    // The same repeats mailbox twice; each store must end with 3 messages in both ($Inbox) and
    // ($All), the 6 items each outcome reports.
    std::thread worker([&] { pstRoad.run(multiple({repeats, repeats})); });
    worker.join();
    ASSERT_EQ(2u, target.stores.size());
    ASSERT_EQ(2u, pstRoad.outcomes().size());
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const save::FileOutcome& o = pstRoad.outcomes()[i];
        EXPECT_EQ(1, o.result) << o.error;
        EXPECT_EQ(6, o.itemsWritten);
        EXPECT_EQ(0, o.itemsFailed);
        pst::PstStore& s = *target.stores[i];
        for (const char* folder : {"($Inbox)", "($All)"})
            EXPECT_EQ(3u, s.messages(*s.findFolder(s.ipmSubtree(), folder)).size()) << folder;
    }
}

}  // namespace
}  // namespace transfertest
