// "Domino Server File Selection" driven as a user would: the searches on the demo server and on
// servers made for a case, adding by name, the checked file list, Add, Stop (the worker held at
// its checkpoint so that the search cannot end first), the close box and the keys; then server
// files and a local file converted from the wizard and read back with pstdump.
#include <QAction>
#include <QKeyEvent>
#include <QLabel>
#include <fstream>

#include "app/domino_server_dlg.h"
#include "tests/app/wizard_fixture.h"
#include "tests/tools/ostrim-cli/convert_proof.h"

namespace apptest {
namespace {

const char* const kSearchQuestion =
    "The enumeration of server information can take several minutes\r\n\r\nDo you want to "
    "enumerate the server now?";
const char* const kAdded =
    "Selected Files are added, If you want to select files from other Domino Server then click "
    "on that Domino Server Name in the list or click on Finish button to proceed with the "
    "Migration process";

class DominoTest : public WizardTest {
protected:
    void TearDown() override {
        dialog.reset();
        WizardTest::TearDown();
        qunsetenv("OSTRIM_NOTES_CONFIG");
    }
    // The wizard with the Notes client configured by `config` (the demo's by default), and the
    // dialog open on its source page.
    void open(const std::string& config = OSTRIM_BINARY_DIR "/samples/notes.json") {
        qputenv("OSTRIM_NOTES_CONFIG", QByteArray::fromStdString(config));
        startWizard();
        dialog = std::make_unique<app::CDlgDominoServer>(frame(), welcome(), &frame());
        dialog->show();
    }
    // A configuration of servers made for the case: each is a folder under the scratch folder.
    std::string servers(const std::string& list) {
        const fs::path path = dir / "notes.json";
        std::ofstream(path) << R"({"dataDirectory": ".", "servers": [)" << list << "]}";
        return path.string();
    }
    QPushButton* button(const char* name) { return dialog->findChild<QPushButton*>(name); }
    QStringList rows(ui::CGridList* list) {
        QStringList cells;
        for (int i = 0; i < list->rowCount(); ++i) cells << list->cell(i, 0);
        return cells;
    }
    void searchServers() {
        prompter.answers.push_back(true);
        button("search")->click();
        waitForWorker();
    }
    // A mouse click on the server's row, as a user lists its files.
    void clickServer(const QString& name) {
        ui::CGridList* list = dialog->serverList();
        int row = rows(list).indexOf(name);
        ASSERT_GE(row, 0) << name.toStdString();
        QRect cell = list->visualRect(list->gridModel()->index(row, 0));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, cell.center());
    }
    // Whether every control but Stop is usable again, with Search in Stop's place.
    bool idle() {
        for (const char* name :
             {"addServer", "search", "selectAll", "unselectAll", "add", "finish"})
            if (!button(name)->isEnabled()) return false;
        return dialog->serverList()->isEnabled() && dialog->fileList()->isEnabled() &&
               button("search")->isVisible() && !button("stop")->isVisible() && !dialog->busy();
    }

    std::unique_ptr<app::CDlgDominoServer> dialog;
};

TEST_F(DominoTest, OpensFromTheSourcePageAndTheToolBar) {
    qputenv("OSTRIM_NOTES_CONFIG", OSTRIM_BINARY_DIR "/samples/notes.json");
    startWizard();
    int opened = 0;
    prompter.handlers["Domino Server File Selection"] = [&](QDialog& d) {
        ++opened;
        // Open: empty lists, no status, Stop hidden.
        auto* dlg = static_cast<app::CDlgDominoServer*>(&d);
        EXPECT_EQ(0, dlg->serverList()->rowCount());
        EXPECT_EQ(0, dlg->fileList()->rowCount());
        EXPECT_EQ("", dlg->statusText()->text());
        EXPECT_TRUE(dlg->findChild<QPushButton*>("stop")->isHidden());
        return int(QDialog::Accepted);
    };
    welcome().findChild<QPushButton*>("addDomino")->click();
    EXPECT_EQ(1, opened);
    frame().findChild<QAction*>("addDomino")->trigger();
    EXPECT_EQ(2, opened);
}

TEST_F(DominoTest, ServersFoundAndAddedByName) {
    open();
    // Answered No: nothing runs and every control comes back.
    prompter.answers = {false};
    button("search")->click();
    EXPECT_EQ(kSearchQuestion, prompter.questions.last());
    EXPECT_FALSE(frame().runner().running());
    EXPECT_TRUE(idle());

    searchServers();
    EXPECT_EQ(QStringList{"MAILSRV/ACME"}, rows(dialog->serverList()));
    EXPECT_TRUE(idle());
    EXPECT_TRUE(prompter.messages.isEmpty());
    searchServers();  // the same servers again: no duplicates
    EXPECT_EQ(QStringList{"MAILSRV/ACME"}, rows(dialog->serverList()));

    auto* name = dialog->findChild<QLineEdit*>("serverName");
    struct Case {
        const char* typed;
        QString message;  // "" when the name is added
        QStringList servers;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"", "Please provide domino server name to add", {"MAILSRV/ACME"}},
             {"  ", "Please provide domino server name to add", {"MAILSRV/ACME"}},
             {"mailsrv/Acme",
              "MAILSRV/ACME Domino Server already exist in the list",
              {"MAILSRV/ACME"}},
             {"archive/acme", "", {"ARCHIVE/ACME", "MAILSRV/ACME"}},
             {"ARCHIVE/ACME",
              "ARCHIVE/ACME Domino Server already exist in the list",
              {"ARCHIVE/ACME", "MAILSRV/ACME"}},
         }) {
        SCOPED_TRACE(c.typed);
        prompter.messages.clear();
        name->setText(c.typed);
        button("addServer")->click();
        EXPECT_EQ(c.message.isEmpty() ? QStringList{} : QStringList{c.message}, prompter.messages);
        EXPECT_EQ(c.servers, rows(dialog->serverList()));
    }
    // A search finds the listed server again: it stays once.
    searchServers();
    EXPECT_EQ((QStringList{"ARCHIVE/ACME", "MAILSRV/ACME"}), rows(dialog->serverList()));
}

TEST_F(DominoTest, FilesListedCheckedAndAddedOnce) {
    open();
    searchServers();
    clickServer("MAILSRV/ACME");
    EXPECT_TRUE(dialog->busy());
    EXPECT_EQ("Please wait while finding NSF file in server", dialog->statusText()->text());
    EXPECT_TRUE(dialog->animation()->spinning());
    EXPECT_FALSE(button("finish")->isEnabled());
    waitForWorker();
    EXPECT_TRUE(idle());
    EXPECT_FALSE(dialog->animation()->spinning());
    EXPECT_EQ("", dialog->statusText()->text());
    // Each path inserted at the top, so the list shows the server's order reversed.
    ui::CGridList* files = dialog->fileList();
    EXPECT_EQ((QStringList{"mail/jdoe.nsf", "mail/asmith.nsf", "mail/alee.nsf"}), rows(files));
    for (int i = 0; i < files->rowCount(); ++i) EXPECT_TRUE(files->isChecked(i)) << i;

    button("unselectAll")->click();
    button("add")->click();
    EXPECT_EQ("Please select file from the list", prompter.messages.last());
    EXPECT_EQ(0, welcome().fileList()->rowCount());
    button("selectAll")->click();
    for (int i = 0; i < files->rowCount(); ++i) EXPECT_TRUE(files->isChecked(i)) << i;
    files->setChecked(2, false);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        prompter.messages.clear();
        button("add")->click();
        EXPECT_EQ(QStringList{kAdded}, prompter.messages);  // also when nothing new goes in
        ASSERT_EQ(2, welcome().fileList()->rowCount());
        EXPECT_TRUE(dialog->isVisible());
    }
    EXPECT_EQ("mail/asmith.nsf", welcome().fileList()->cell(0, 0));
    EXPECT_EQ("MAILSRV/ACME", welcome().fileList()->cell(0, 1));

    // Finish closes; the rows handed over stay.
    button("finish")->click();
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(2, welcome().fileList()->rowCount());
}

// The arrow keys move the selection mark to another server without listing its files: Add
// files the checked rows under the server they were listed for.
TEST_F(DominoTest, AddUsesTheServerWhoseFilesAreListed) {
    open();
    searchServers();
    dialog->findChild<QLineEdit*>("serverName")->setText("archive/acme");
    button("addServer")->click();
    clickServer("MAILSRV/ACME");
    waitForWorker();
    ui::CGridList* list = dialog->serverList();
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Up);
    ASSERT_EQ("ARCHIVE/ACME", list->cell(list->markedRow(), 0));
    EXPECT_FALSE(frame().runner().running());
    button("add")->click();
    ASSERT_EQ(3, welcome().fileList()->rowCount());
    for (int i = 0; i < 3; ++i) EXPECT_EQ("MAILSRV/ACME", welcome().fileList()->cell(i, 1)) << i;

    // Enter on the marked row lists that server's files, as a click does.
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_EQ("ARCHIVE/ACME", dialog->listedServer());
    waitForWorker();
    EXPECT_EQ(0, dialog->fileList()->rowCount());
    EXPECT_EQ("Unable to find path to server", prompter.messages.last());
    EXPECT_TRUE(dialog->isVisible());
}

TEST_F(DominoTest, FailuresAndUnreadableFiles) {
    fs::create_directories(dir / "srv" / "mail");
    fs::create_directories(dir / "empty");
    fs::copy_file(kDemo, dir / "srv" / "mail" / "ann.nsf");
    std::ofstream(dir / "srv" / "mail" / "broken.nsf") << "not a database";
    std::ofstream(dir / "srv" / "mail" / "old.nsf") << "not one either";
    open(servers(R"({"name": "MAILSRV/ACME", "directory": "srv"},
                    {"name": "EMPTY/ACME", "directory": "empty"},
                    {"name": "GONE/ACME", "directory": "nowhere"})"));
    searchServers();
    dialog->findChild<QLineEdit*>("serverName")->setText("nosuch/acme");
    button("addServer")->click();
    struct Case {
        const char* server;
        QStringList files;
        QString message, status;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"MAILSRV/ACME",
              {"mail/ann.nsf"},
              "",
              "Could not read: mail/broken.nsf, mail/old.nsf"},
             {"EMPTY/ACME", {}, "No file found in selected server", ""},
             {"GONE/ACME", {}, "Server not responding", ""},
             {"NOSUCH/ACME", {}, "Unable to find path to server", ""},
         }) {
        SCOPED_TRACE(c.server);
        prompter.messages.clear();
        clickServer(c.server);
        waitForWorker();
        EXPECT_EQ(c.files, rows(dialog->fileList()));
        EXPECT_EQ(c.message.isEmpty() ? QStringList{} : QStringList{c.message}, prompter.messages);
        EXPECT_EQ(c.status, dialog->statusText()->text());
        EXPECT_TRUE(idle());
    }
}

TEST_F(DominoTest, NoServerFoundIsSaidAsSuch) {
    open(servers(""));
    searchServers();
    EXPECT_EQ(QStringList{"No Domino server found"}, prompter.messages);
    EXPECT_EQ(0, dialog->serverList()->rowCount());
}

// The worker is held at its checkpoint (after the first database), so that the search can
// neither end nor pass the first database before Stop is answered.
TEST_F(DominoTest, StopDuringTheFileSearch) {
    open();
    searchServers();
    bool heldWhileAsked = false;
    prompter.onQuestion = [&](const QString&) { heldWhileAsked = frame().runner().gate().held(); };
    struct Case {
        bool yes;
        QStringList files;
    };
    for (const Case& c : std::initializer_list<Case>{
             {false, {"mail/jdoe.nsf", "mail/asmith.nsf", "mail/alee.nsf"}},
             {true, {"mail/alee.nsf"}},  // the files seen before the Stop
         }) {
        SCOPED_TRACE(c.yes);
        prompter.messages.clear();
        heldWhileAsked = false;
        frame().runner().hold();
        clickServer("MAILSRV/ACME");
        ASSERT_TRUE(frame().runner().running());
        ASSERT_TRUE(QTest::qWaitFor([&] { return frame().runner().gate().waiting(); }));
        // The close box is refused while the search runs.
        dialog->close();
        EXPECT_EQ(QStringList{"Please wait while serching finish"}, prompter.messages);
        EXPECT_TRUE(dialog->isVisible());
        prompter.messages.clear();

        prompter.answers = {c.yes};
        button("stop")->click();
        EXPECT_EQ("Are you sure you want to stop current process ?", prompter.questions.last());
        EXPECT_TRUE(heldWhileAsked);
        waitForWorker();
        EXPECT_EQ(c.files, rows(dialog->fileList()));
        EXPECT_TRUE(prompter.messages.isEmpty()) << prompter.messages.join("|").toStdString();
        EXPECT_TRUE(idle());
        EXPECT_EQ(0, frame().reader().stopRequested.load());
    }
    // A search after a Stop finds everything again.
    clickServer("MAILSRV/ACME");
    waitForWorker();
    EXPECT_EQ(3, dialog->fileList()->rowCount());
}

// A dialog that goes while its search is held stops the search and waits for it, quietly.
TEST_F(DominoTest, DestroyedDuringASearch) {
    open();
    searchServers();
    frame().runner().hold();
    clickServer("MAILSRV/ACME");
    ASSERT_TRUE(QTest::qWaitFor([&] { return frame().runner().gate().waiting(); }));
    dialog.reset();
    EXPECT_FALSE(frame().runner().running());
    EXPECT_TRUE(prompter.messages.isEmpty());
}

TEST_F(DominoTest, StopBeforeTheServerSearchSkipsIt) {
    open();
    frame().runner().hold();
    prompter.answers = {true, true};
    button("search")->click();
    ASSERT_TRUE(dialog->busy());
    ASSERT_TRUE(QTest::qWaitFor([&] { return frame().runner().gate().waiting(); }));
    EXPECT_EQ("Please wait enumerating server", dialog->statusText()->text());
    button("stop")->click();
    waitForWorker();
    EXPECT_EQ(0, dialog->serverList()->rowCount());
    EXPECT_TRUE(prompter.messages.isEmpty());
    searchServers();
    EXPECT_EQ(QStringList{"MAILSRV/ACME"}, rows(dialog->serverList()));
}

TEST_F(DominoTest, KeysNeverCloseAndTabGoesDown) {
    open();
    auto* name = dialog->findChild<QLineEdit*>("serverName");
    name->setFocus();
    name->setText("archive/acme");
    // Enter in the name field adds the name; nowhere does it close the dialog.
    QTest::keyClick(name, Qt::Key_Return);
    EXPECT_EQ(QStringList{"ARCHIVE/ACME"}, rows(dialog->serverList()));
    for (QWidget* target : {static_cast<QWidget*>(name), static_cast<QWidget*>(button("add")),
                            static_cast<QWidget*>(dialog.get())})
        for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
            SCOPED_TRACE(key);
            QTest::keyClick(target, key);
            EXPECT_TRUE(dialog->isVisible());
            EXPECT_EQ(0, dialog->result());
        }
    const QStringList chain = tabChain(name);
    EXPECT_TRUE(inOrder(chain, {"serverName", "addServer", "servers", "search", "stop", "selectAll",
                                "unselectAll", "files", "add", "finish"}))
        << chain.join(" ").toStdString();
    // Idle, the close box closes it.
    dialog->close();
    EXPECT_FALSE(dialog->isVisible());
}

// Two mail files of the demo server and one local file, through the wizard into three PST
// files, each read back with pstdump.
TEST_F(DominoTest, ServerFilesAndALocalFileConvert) {
    open();
    prompter.fileLists.push_back({QString::fromStdString(kDemo)});
    welcome().addLocalFiles();
    searchServers();
    clickServer("MAILSRV/ACME");
    waitForWorker();
    dialog->fileList()->setChecked(rows(dialog->fileList()).indexOf("mail/alee.nsf"), false);
    button("add")->click();
    button("finish")->click();
    ASSERT_EQ(3, welcome().fileList()->rowCount());

    ASSERT_NO_FATAL_FAILURE(saveListTo(dir / "out"));
    EXPECT_TRUE(savePage().statusLine()->text().startsWith("Saving Complete"))
        << savePage().statusLine()->text().toStdString();

    std::map<std::string, std::string> subjectOf = {
        {"mail/jdoe.nsf", "Hello jdoe"}, {"mail/asmith.nsf", "Hello asmith"}, {kDemo, ""}};
    ASSERT_EQ(3u, savePage().outcomes().size());
    for (const save::FileOutcome& o : savePage().outcomes()) {
        SCOPED_TRACE(o.path);
        EXPECT_EQ(o.path == kDemo ? "" : "MAILSRV/ACME", o.server);
        EXPECT_EQ("Save Done...", o.status);
        ASSERT_TRUE(fs::exists(o.pst));
        const fs::path dump = dir / (fs::path(o.pst).stem().string() + ".json");
        ASSERT_EQ(0, convertproof::run(convertproof::kBin + "pstdump --compact " +
                                       convertproof::quote(o.pst) + " > " +
                                       convertproof::quote(dump.string())));
        convertproof::json store = convertproof::json::parse(convertproof::readAll(dump));
        std::vector<std::string> subjects;
        std::function<void(const convertproof::json&)> walk = [&](const convertproof::json& f) {
            for (const auto& m : f.value("messages", convertproof::json::array()))
                subjects.push_back(m["properties"].value("PidTagSubject", ""));
            for (const auto& sub : f.value("folders", convertproof::json::array())) walk(sub);
        };
        walk(store);
        EXPECT_EQ(size_t(o.itemsWritten), subjects.size());
        EXPECT_GT(subjects.size(), 0u);
        const std::string& subject = subjectOf.at(o.path);
        if (!subject.empty()) {
            EXPECT_NE(subjects.end(), std::find(subjects.begin(), subjects.end(), subject));
        }
    }
}

}  // namespace
}  // namespace apptest
