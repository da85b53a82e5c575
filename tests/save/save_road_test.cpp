#include "save/save_road.h"

#include <gtest/gtest.h>

#include <thread>

#include "tests/save/transfer_fixture.h"

namespace transfertest {
namespace {

using save::SaveJob;
using save::SaveRoad;

struct FakeTarget : save::SaveTarget {
    explicit FakeTarget(std::shared_ptr<Log> log) : log(std::move(log)) {}
    bool openPstTarget(const std::string& folder, const std::string& baseName) override {
        events.push_back("open " + baseName);
        path = folder + "/" + baseName + ".pst";
        return pstOk;
    }
    std::string pstPath() const override { return path; }
    bool listExchangeProfiles(std::vector<std::string>& profiles) override {
        profiles = this->profiles;
        return !profiles.empty();
    }
    bool exchangeLogon(const std::string& server, const std::string& user) override {
        events.push_back("logon " + server + " " + user);
        return true;
    }
    void discard() override { events.push_back("discard"); }
    DispatchPtr openFolderPath(const notes::FolderPath& p) override {
        events.push_back("folder " + p);
        return std::make_shared<FakeFolder>(log);
    }
    void setAbort(int value) override { abort = value; }

    std::shared_ptr<Log> log;
    std::vector<std::string> events, profiles;
    std::string path;
    bool pstOk = true;
    int abort = 0;
};

struct Observer : save::SaveObserver {
    void setStatus(const std::string& text) override { statuses.push_back(text); }
    void setFolderProgress(int percent, const std::string& text) override {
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
        int processing = 0;
        for (const auto& r : rows) processing += r.second == save::kProcessing;
        EXPECT_LE(processing, 1);
    }
    bool askExchangeServer(std::string& server, std::string& user, std::string&) override {
        ++exchangeQuestions;
        server = "mail1";
        user = "ann";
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
    std::function<void(const std::string&)> onFolder;
};

class SaveRoadTest : public TransferTest {
protected:
    int runOnWorker(const SaveJob& job) {
        int result = -1;
        std::thread worker([&] { result = road.run(job); });
        worker.join();
        return result;
    }
    SaveJob single(std::vector<notes::FolderPath> folders) {
        SaveJob job;
        job.paths = {mb.path};
        job.servers = {""};
        job.targetFolder = mb.dir;
        job.baseName = "MAIL";
        job.folders = std::move(folders);
        return job;
    }

    FakeTarget fakeTarget{log};
    Observer observer;
    SaveRoad road{reader, fakeTarget, observer};
};

const std::string kNext =
    "Click Next button to convert another file or click Exit button to close the software";

TEST(FileBaseName, LastPartUpperCasedWithoutNsf) {
    struct Case {
        const char *path, *name;
    };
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
    EXPECT_EQ((std::vector<std::string>{"33 Saving Folder 1 of 3 ...",
                                        "66 Saving Folder 2 of 3 ...",
                                        "100 Saving Folder 3 of 3 ..."}),
              observer.folderProgress);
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
    for (const Case& c : std::vector<Case>{
             {1, false, {}, true, 0, "Outlook is not installed or no profile exist"},
             {2, true, {}, true, 0, "Outlook is not installed or no profile exist"},
             {2, true, {"Outlook"}, false, 2, "Saving cancelled by user"},
             {2, true, {"Outlook"}, true, 1, "Saving Complete , " + kNext},
         }) {
        SCOPED_TRACE(c.status);
        fakeTarget.pstOk = c.pstOk;
        fakeTarget.profiles = c.profiles;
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

TEST_F(SaveRoadTest, MultipleFilesFailAloneAndTheEndSaysHowMany) {
    const std::string corrupt = mb.dir + "/corrupt.nsf";
    std::ofstream(corrupt) << "not a database";
    SaveJob job;
    job.sourceMode = 2;
    job.paths = {mb.path, mb.dir + "/missing.nsf", corrupt};
    job.servers = {"", "", ""};
    job.targetFolder = mb.dir;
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
}

TEST_F(SaveRoadTest, StopEndsBeforeTheNextFolderAndLeavesRowsPending) {
    observer.onFolder = [this](const std::string& text) {
        if (text == "Saving Folder 1 of 3 ...") {
            road.hold();  // the Stop question is open
            road.requestStop();
            road.release();
        }
    };
    SaveJob job;
    job.sourceMode = 2;
    job.paths = {mb.path, mb.path};
    job.servers = {"", ""};
    job.targetFolder = mb.dir;
    runOnWorker(job);
    EXPECT_EQ("Process aborted by user , " + kNext, observer.endStatus);
    EXPECT_EQ(save::kPending, observer.rows[1].second);
    EXPECT_EQ(1, fakeTarget.abort);
    EXPECT_EQ(1, reader.stopRequested);
    // The folder under way stopped before its first item; no later folder was opened.
    EXPECT_TRUE(log->items.empty());
    EXPECT_EQ(1, std::count_if(fakeTarget.events.begin(), fakeTarget.events.end(),
                               [](const std::string& e) { return e.rfind("folder", 0) == 0; }));
}

}  // namespace
}  // namespace transfertest
