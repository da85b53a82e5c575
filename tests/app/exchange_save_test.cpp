// The wizard's Exchange road into the local EWS server: the demo mailbox arrives with its folders
// and items, and a refused password fails the file's row with the server's reason.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QStatusBar>
#include <set>

#include "tests/app/wizard_fixture.h"
#include "tests/support/ews/ews_test_server.h"

namespace apptest {
namespace {

// One file through the folder tree, or a list of files: the "Exchange Server Information"
// dialog is answered with the local server's URL, the user and a password.
TEST_F(WizardTest, ExchangeSaveIntoTheLocalServer) {
    struct Case {
        const char* name;
        bool list;         // multiple-file mode, else the file through the folder tree
        QString password;  // "" : the server's own
        QString row;
        QString status;  // how the status line begins
    };
    ewstest::ServerOptions options;
    const QString right = QString::fromStdString(options.password);
    for (const Case& c : std::initializer_list<Case>{
             {"right password", false, "", "Save Done...", "Saving Complete , "},
             {"wrong password", false, "not it", "Fail to save...",
              "Exchange Server refused the user name or password , "},
             {"wrong password in a list", true, "not it", "Fail to save...",
              "Saving finished , 1 of 1 file(s) not saved , "}}) {
        SCOPED_TRACE(c.name);
        fs::create_directories(dir / c.name);
        ewstest::EwsTestServer server((dir / c.name).string(), options);
        ::setenv("OSTRIM_EWS_CA_FILE", server.caFile().c_str(), 1);
        withOutlookProfile();
        chooseTarget(2);
        prompter.handlers["Exchange Server Information"] = [&](QDialog& d) {
            fill(d, "server", QString::fromStdString(server.url()));
            fill(d, "user", QString::fromStdString(options.user));
            fill(d, "password", c.password.isEmpty() ? right : c.password);
            return pressOk(d);
        };
        if (c.list) {
            startWizard();
            prompter.fileLists.push_back({QString::fromStdString(kDemo)});
            welcome().addLocalFiles();
            welcome().nextButton()->click();
        } else {
            startWizard({QString::fromStdString(kDemo)});
            welcome().nextButton()->click();
            waitForWorker();
            ASSERT_EQ(1, frame().view().currentPage());
            tree().nextButton()->click();
        }
        ASSERT_EQ(2, frame().view().currentPage());
        waitForWorker();
        ::unsetenv("OSTRIM_EWS_CA_FILE");
        EXPECT_EQ(std::vector<std::string>{}, server.invalidRequests());

        EXPECT_EQ(c.row, savePage().fileList()->cell(0, 1));
        // No PST: the column names the mailbox, once the server took the log-on.
        EXPECT_EQ("Mailbox", savePage()
                                 .fileList()
                                 ->gridModel()
                                 ->headerData(3, Qt::Horizontal, Qt::DisplayRole)
                                 .toString());
        EXPECT_EQ(c.password.isEmpty() ? QString::fromStdString(options.user) + " on " +
                                             QString::fromStdString(server.url())
                                       : QString(),
                  savePage().fileList()->cell(0, 3));
        const QString status = savePage().statusLine()->text();
        EXPECT_TRUE(status.startsWith(c.status)) << status.toStdString();
        EXPECT_FALSE(status.contains(right)) << "the password is on the page";
        ASSERT_EQ(1u, savePage().outcomes().size());
        const save::FileOutcome& o = savePage().outcomes()[0];
        std::vector<ewstest::Item> items = server.items();
        EXPECT_EQ(size_t(o.itemsWritten), items.size());
        if (c.password.isEmpty()) {
            frame().statusBar()->hide();
            shoot(frame(), "14-save-exchange-done");
            EXPECT_EQ(35u, items.size());
            EXPECT_EQ(0, o.itemsFailed);
            std::vector<ewstest::Folder> folders;
            for (const char* path : {"Inbox", "Sent Items", "Calendar", "Tasks", "Contacts",
                                     "Projects/Alpha/2008", "Archive"})
                EXPECT_NE(nullptr, server.folderByPath(path, folders)) << path;
            std::set<std::string> subjects;
            for (const ewstest::Item& i : items) subjects.insert(i.property("0x0037"));
            for (const char* subject :
                 {"Welcome to the team", "Design review", "Send the signed contract", "First day",
                  "Grüße aus Mailand", "Отчёт"})
                EXPECT_TRUE(subjects.count(subject)) << subject;
        } else {
            EXPECT_TRUE(items.empty());
            EXPECT_EQ("Exchange Server refused the user name or password", o.failure);
        }
        waitForWorker();
        start = {};
    }
}

}  // namespace
}  // namespace apptest
