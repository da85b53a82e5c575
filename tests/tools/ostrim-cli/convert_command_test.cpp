/*
 * Tests runConvert end to end against the TransferTest fixture's mailbox, with OpenTarget in place
 * of a real PST store. Each test builds a ConvertCommand through command(), which points output
 * and report into mb.dir, runs it through convert(), then checks the exit code, the text written
 * to out and err, the folders OpenTarget was asked to open and the JSON report. OpenTarget and the
 * fixture share the fixture's log, so tests can both inspect the items written and make writes
 * fail.
 */
#include "tools/ostrim-cli/convert_command.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "tests/save/transfer_fixture.h"

namespace transfertest {
namespace {

using ostrimcli::ConvertCommand;

// Every call succeeds; folders record what they are given.
struct OpenTarget : save::SaveTarget {
    explicit OpenTarget(std::shared_ptr<Log> log) : log(std::move(log)) {}
    bool openPstTarget(const std::string& folder, const std::string& baseName) override {
        // The PST path is folder/baseName.pst, so a run named "Archive" in mb.dir is announced and
        // reported as mb.dir + "/Archive.pst".
        path = folder + "/" + baseName + ".pst";
        return true;
    }
    std::string pstPath() const override { return path; }
    bool listExchangeProfiles(std::vector<std::string>& p) override {
        p = {"Outlook"};
        return true;
    }
    bool exchangeLogon(const std::string&, const std::string&, const std::string&) override {
        return true;
    }
    void discard() override {}
    DispatchPtr openFolderPath(const notes::FolderPath& p) override {
        // Each requested folder path is appended in call order, so tests can check both which
        // folders were saved and their order.
        folders.push_back(p);
        return std::make_shared<FakeFolder>(log);
    }
    void setAbort(int) override {}
    std::shared_ptr<Log> log;
    std::string path;
    std::vector<std::string> folders;
};

class ConvertTest : public TransferTest {
protected:
    int convert(const ConvertCommand& command) {
        // The terminal writes into the fixture's out and err streams, which the tests then search
        // for printed lines.
        ostrimcli::Terminal term{out, err};
        return ostrimcli::runConvert(reader, command, openTarget, term);
    }
    ConvertCommand command(std::vector<std::string> files) {
        ConvertCommand c;
        c.files = std::move(files);
        c.outDir = mb.dir;
        // The report lands in the output folder, where report() reads and parses it after the run.
        c.reportPath = mb.dir + "/report.json";
        return c;
    }
    nlohmann::json report() {
        return nlohmann::json::parse(fileBytes(mb.dir + "/report.json"));
    }

    std::ostringstream out, err;
    OpenTarget openTarget{log};
};

TEST_F(ConvertTest, UsageErrorsStopBeforeAnythingStarts) {
    struct Case {
        const char* what;
        ConvertCommand command;
    };
    ConvertCommand noFiles = command({});
    ConvertCommand badFormat = command({mb.path});
    // Format 4 must be rejected; the proof tests run formats 1 and 3.
    badFormat.bodyFormat = 4;
    ConvertCommand missingFolder = command({mb.path});
    // One unknown folder refuses the whole run, even though "($Inbox)" exists.
    missingFolder.folders = {"($Inbox)", "Nowhere"};
    ConvertCommand userAlone = command({mb.path});
    userAlone.exchangeUser = "ann";
    for (const Case& c : std::vector<Case>{{"no files", noFiles},
                                           {"body format", badFormat},
                                           {"missing folder", missingFolder},
                                           {"user alone", userAlone}}) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ostrimcli::kUsage, convert(c.command));
        // An empty folder list and an empty log show that validation ends before any folder is
        // opened or any item is written.
        EXPECT_TRUE(openTarget.folders.empty());
        EXPECT_TRUE(log->items.empty());
    }
}

TEST_F(ConvertTest, OneFileWithGivenFoldersInTheirOrder) {
    ConvertCommand c = command({mb.path});
    // A path without a trailing backslash gets one ("Projects\\Kinds" becomes
    // "Projects\\Kinds\\"), and folders are opened in the given order, not sorted.
    c.folders = {"Projects\\Kinds", "($Inbox)\\"};
    c.name = "Archive";
    EXPECT_EQ(ostrimcli::kDone, convert(c)) << err.str();
    EXPECT_EQ((std::vector<std::string>{"Projects\\Kinds\\", "($Inbox)\\"}), openTarget.folders);
    const std::string text = out.str();
    EXPECT_NE(std::string::npos, text.find("Saving Folder Projects\\Kinds\\...\n"));
    EXPECT_NE(std::string::npos, text.find("PST: " + mb.dir + "/Archive.pst\n"));
    EXPECT_NE(std::string::npos, text.find("Saving Complete , Click Next button"));
    nlohmann::json r = report();
    ASSERT_EQ(1u, r["files"].size());
    EXPECT_EQ("Save Done...", r["files"][0]["status"]);
    EXPECT_EQ(mb.dir + "/Archive.pst", r["files"][0]["pst"]);
    EXPECT_EQ(2, r["files"][0]["folders"]);
    EXPECT_EQ(6, r["files"][0]["itemsWritten"]);
    EXPECT_EQ(0, r["files"][0]["itemsFailed"]);
    EXPECT_EQ(r["endText"], "Saving Complete , Click Next button to convert another file or "
                            "click Exit button to close the software");
}

TEST_F(ConvertTest, BadFileAmongGoodOnesFailsAloneWithExitOne) {
    // With no name set, the good file's PST takes the default MAIL.pst name; the missing file
    // fails without stopping it.
    ConvertCommand c = command({mb.path, mb.dir + "/missing.nsf"});
    EXPECT_EQ(ostrimcli::kFailed, convert(c));
    nlohmann::json r = report();
    ASSERT_EQ(2u, r["files"].size());
    EXPECT_EQ(mb.path, r["files"][0]["path"]);
    EXPECT_EQ("Save Done...", r["files"][0]["status"]);
    EXPECT_EQ(mb.dir + "/MAIL.pst", r["files"][0]["pst"]);
    EXPECT_EQ("Fail to save...", r["files"][1]["status"]);
    // A file that fails to save reports an empty PST path.
    EXPECT_EQ("", r["files"][1]["pst"]);
    EXPECT_NE(std::string::npos, out.str().find(mb.dir + "/missing.nsf: Fail to save...\n"));
}

TEST_F(ConvertTest, OutputFolderIsMadeAndAnUnusableOneFailsClearly) {
    ConvertCommand nested = command({mb.path});
    nested.outDir = mb.dir + "/new/out";
    nested.reportPath = nested.outDir + "/report.json";
    EXPECT_EQ(ostrimcli::kDone, convert(nested)) << err.str();
    EXPECT_NE(std::string::npos, out.str().find("PST: " + mb.dir + "/new/out/MAIL.pst\n"));

    // err is cleared so the next check sees only the second run's message.
    err.str("");
    ConvertCommand throughFile = command({mb.path});
    throughFile.outDir = mb.path + "/out";  // below a regular file
    EXPECT_EQ(ostrimcli::kFailed, convert(throughFile));
    EXPECT_NE(std::string::npos, err.str().find("cannot create the output folder"));
}

TEST_F(ConvertTest, FailedItemsMakeExitOne) {
    // Setting failingPut makes a write in the fake log fail; a single failed item is enough to
    // turn the exit code into kFailed.
    log->failingPut = 0x60040049;
    EXPECT_EQ(ostrimcli::kFailed, convert(command({mb.path})));
    EXPECT_EQ(1, report()["files"][0]["itemsFailed"]);
}

}  // namespace
}  // namespace transfertest
