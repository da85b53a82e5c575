// The inputs of the source page and the save options dialogs: each bad input with its text,
// and the rules of the folder tree.
#include <fstream>

#include "app/save_options_dialogs.h"
#include "tests/app/wizard_fixture.h"

namespace apptest {
namespace {

// Creates or truncates the file and writes one byte, so the path exists as a regular file; the
// tests need only its existence and its extension.
void touch(const fs::path& p) {
    std::ofstream(p) << "x";
}

// Enter presses the focused button, and Next anywhere else; Tab goes down the page and then
// along the frame's buttons from left to right.
TEST_F(WizardTest, SourcePageKeys) {
    startWizard();
    // Clears the prompter's messages before each key press, so each check sees only what that one
    // press produced.
    auto enterOn = [&](QWidget* w) {
        prompter.messages.clear();
        w->setFocus();
        QTest::keyClick(w, Qt::Key_Return);
    };
    // The remove button has the focus, so Enter presses it; with no row selected it only reports.
    enterOn(welcome().findChild<QPushButton*>("remove"));
    EXPECT_EQ(QStringList{"Please select file to remove"}, prompter.messages);
    // The file list is not a button, so Enter acts as Next; the list is empty, so Next refuses
    // with the add-a-file message.
    enterOn(welcome().fileList());
    EXPECT_EQ(QStringList{"Please add file to convert and then click on Export button"},
              prompter.messages);
    // Mode 1 is the single-file path; a valid path plus Enter moves to page 1, and the worker must
    // finish before the tab chain is read from the source page.
    welcome().setMode(1);
    welcome().pathField()->setText(QString::fromStdString(kDemo));
    enterOn(welcome().pathField());
    EXPECT_EQ(1, frame().view().currentPage());
    waitForWorker();

    // inOrder checks only the relative order of the named widgets, so other widgets in between do
    // not fail the test.
    const QStringList chain = tabChain(welcome().findChild<QRadioButton*>("single"));
    EXPECT_TRUE(inOrder(
        chain, {"single", "path", "browse", "addFile", "multiple", "files", "addFiles", "addDomino",
                "remove", "removeAll", "exit", "back", "preview", "stop", "next"}))
        << chain.join(" ").toStdString();
}

TEST_F(WizardTest, SourcePageRefusesBadInputs) {
    // A directory whose name ends in .nsf must still be refused, so the check needs a real file
    // and not just the extension; notes.txt exists but triggers the other message.
    fs::create_directories(dir / "x.nsf");  // a directory named like a database
    touch(dir / "notes.txt");
    const QString d = QString::fromStdString(dir.string());
    startWizard();
    struct Case {
        const char* name;
        std::function<void(WizardTest&)> act;
        QString message;  // "" for none
    };
    // The inner lambda captures the path by value, since it runs later from the case table, after
    // this call has returned.
    auto single = [](const QString& path) {
        return [path](WizardTest& t) {
            t.welcome().setMode(1);
            t.welcome().pathField()->setText(path);
            t.welcome().nextButton()->click();
        };
    };
    auto multiple = [](WizardTest& t) { t.welcome().setMode(2); };
    // All cases run in turn against one wizard, so state carries over; cases that need an empty
    // list call removeAllFiles first.
    const std::vector<Case> cases = {
        {"directory named x.nsf", single(d + "/x.nsf"), "Please enter valid file"},
        {"missing file", single(d + "/none.nsf"), "Please enter valid file"},
        {"not an NSF file", single(d + "/notes.txt"), "Please enter .NSF file"},
        {"empty path opens the chooser", single(""), ""},
        {"empty list",
         [&](WizardTest& t) {
             multiple(t);
             t.welcome().removeAllFiles();
             t.welcome().nextButton()->click();
         },
         "Please add file to convert and then click on Export button"},
        {"remove with no selection",
         [&](WizardTest& t) {
             multiple(t);
             t.welcome().findChild<QPushButton*>("remove")->click();
         },
         "Please select file to remove"},
        {"preview with no selection",
         [&](WizardTest& t) {
             multiple(t);
             t.welcome().fileList()->clearSelection();
             t.welcome().previewButton()->click();
         },
         "Please select file from list to see preview"},
        {"preview of a Domino file",
         [&](WizardTest& t) {
             multiple(t);
             t.welcome().removeAllFiles();
             t.welcome().addDominoFiles("MAILSRV/ACME", {"mail/ann.nsf"});
             t.welcome().fileList()->selectRow(0);
             t.welcome().previewButton()->click();
         },
         "The preview is not available for Domino server files,\r\n Please select any other file "
         "which does not belong to Domino Server and click Preview button"},
        {"a file already listed",
         [&](WizardTest& t) {
             multiple(t);
             t.welcome().removeAllFiles();
             // Two file lists are queued because each addLocalFiles call takes one from the
             // prompter; the second add of the same path gives the duplicate message.
             t.prompter.fileLists.push_back({QString::fromStdString(kDemo)});
             t.prompter.fileLists.push_back({QString::fromStdString(kDemo)});
             t.welcome().addLocalFiles();
             t.welcome().addLocalFiles();
         },
         QString::fromStdString(kDemo) + " already exist in the list"},
    };
    // Every case must leave the wizard on page 0 and produce exactly its one message, or none when
    // the expected text is empty.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        prompter.messages.clear();
        c.act(*this);
        EXPECT_EQ(0, frame().view().currentPage());
        EXPECT_EQ(c.message.isEmpty() ? QStringList() : QStringList{c.message}, prompter.messages);
    }
    // The last case leaves the list holding kDemo once, which shows the duplicate was refused and
    // not added.
    EXPECT_EQ(1, welcome().fileList()->rowCount()) << "no second row for a listed file";
}

TEST_F(WizardTest, SourceListOrderAndSilentDrops) {
    startWizard();
    // The files are created after the wizard starts; D.txt is there to show that a non-NSF pick is
    // dropped.
    for (const char* name : {"A.nsf", "B.nsf", "C.nsf", "D.txt"}) touch(dir / name);
    auto path = [&](const char* name) { return QString::fromStdString((dir / name).string()); };
    // Each add refills the list from the rows as shown plus the new files, every row inserted at
    // the top: with A, B shown, adding C shows C, B, A.
    prompter.fileLists.push_back({path("B.nsf"), path("A.nsf")});
    // B is inserted first and A then goes on top of it, so A is at row 0.
    welcome().addLocalFiles();
    ASSERT_EQ(path("A.nsf"), welcome().fileList()->cell(0, 0));
    prompter.fileLists.push_back({path("C.nsf"), path("D.txt")});
    welcome().addLocalFiles();
    ui::CGridList* list = welcome().fileList();
    ASSERT_EQ(3, list->rowCount()) << "D.txt is dropped without a message";
    EXPECT_EQ(path("C.nsf"), list->cell(0, 0));
    EXPECT_EQ(path("B.nsf"), list->cell(1, 0));
    EXPECT_EQ(path("A.nsf"), list->cell(2, 0));
    EXPECT_TRUE(prompter.messages.isEmpty());
    // The same path from two servers is two rows; the same pair again is skipped.
    welcome().addDominoFiles("ONE/ACME", {"mail/x.nsf"});
    welcome().addDominoFiles("TWO/ACME", {"mail/x.nsf"});
    welcome().addDominoFiles("ONE/ACME", {"mail/x.nsf"});
    // Three local rows plus the two distinct server and path pairs make 5; the repeated ONE/ACME
    // pair adds nothing.
    EXPECT_EQ(5, list->rowCount());
}

// The page was left in mode 1, but showing page 0 again puts it in mode 2: the path field is
// disabled, the list is enabled, and only preview shows among the extra buttons.
TEST_F(WizardTest, ActivationAppliesTheMultipleFileEnableRule) {
    startWizard();
    welcome().setMode(1);
    frame().selectPage(0);
    EXPECT_EQ(2, welcome().mode());
    EXPECT_FALSE(welcome().pathField()->isEnabled());
    EXPECT_TRUE(welcome().fileList()->isEnabled());
    EXPECT_TRUE(welcome().previewButton()->isVisible());
    EXPECT_FALSE(welcome().backButton()->isVisible());
    EXPECT_FALSE(welcome().stopButton()->isVisible());
}

TEST(FileLocation, ChecksInOrder) {
    // This test has no wizard fixture, so it gets its own empty scratch directory; taken.pst makes
    // the name "taken" count as already used.
    const fs::path dir = testsupport::freshScratchDir("wizard", "FileLocation");
    std::ofstream(dir / "taken.pst") << "x";
    const QString d = QString::fromStdString(dir.string());
    // Must match exactly, including the \r\n and the trailing space.
    const QString chars =
        "Please enter valid File Name \r\n(Make sure following character does "
        "not exist \\/:*?\"<>|) ";
    struct Case {
        QString folder, name, error;
    };
    // Each case breaks only the first check it reaches, which pins the order: folder empty, folder
    // missing, name empty, bad characters, then file exists; a trailing slash on the folder still
    // finds taken.pst.
    for (const Case& c : std::initializer_list<Case>{
             {"", "a", "Please enter folder path"},
             {d + "/none", "a", "Please enter valid folder path"},
             {d, "", "Please Enter File Name"},
             {d, "a/b", chars},
             {d, "a:b", chars},
             {d, "a|b", chars},
             {d, "taken", "The file already exists, Please provide a different file name"},
             {d + "/", "taken", "The file already exists, Please provide a different file name"},
             {d, "taken.pst", ""},  // checked as taken.pst.pst
             {d, "fresh", ""},
         }) {
        SCOPED_TRACE((c.folder + " | " + c.name).toStdString());
        EXPECT_EQ(c.error, app::fileLocationError(c.folder, c.name));
    }
}

TEST(Dialogs, ExchangeSaveOptionsAndTextType) {
    ScriptPrompter prompter;
    struct Case {
        QString server, user;
        bool accepted;
        QString message;
    };
    // A server of only spaces is accepted, so the check is for an empty string, not a trimmed one.
    for (const Case& c : std::initializer_list<Case>{
             {"", "ann", false, "Please provide Exchange server name or ip address"},
             {"mail1", "", false, "Please provide Exchange server user name"},
             {"  ", "ann", true, ""},
             {"10.0.0.5", "ann", true, ""},
         }) {
        SCOPED_TRACE(c.server.toStdString());
        prompter.messages.clear();
        app::CDlgExchangeServer dialog(prompter);
        fill(dialog, "server", c.server);
        fill(dialog, "user", c.user);
        fill(dialog, "password", "secret");
        EXPECT_EQ(c.accepted, pressOk(dialog) == QDialog::Accepted);
        EXPECT_EQ(c.message.isEmpty() ? QStringList() : QStringList{c.message}, prompter.messages);
        // The password field hides its text in every case, whether or not the dialog was accepted.
        EXPECT_EQ(QLineEdit::Password, dialog.findChild<QLineEdit*>("password")->echoMode());
    }
    // Two rounds show that each new dialog starts at kind 1, so the Exchange choice from the first
    // round is not kept.
    for (int round = 0; round < 2; ++round) {
        app::CDlgSaveOptions options;
        EXPECT_EQ(1, options.targetKind()) << "Save in PST at each opening";
        options.findChild<QRadioButton*>("exchange")->setChecked(true);
        EXPECT_EQ(2, options.targetKind());
    }
    struct Format {
        const char* radio;
        bool ok;
        int format;
    };
    // The last case picks format3 but rejects the dialog, and bodyFormat stays 1, so the choice
    // counts only on OK.
    for (const Format& f : std::initializer_list<Format>{{"format1", true, 1},
                                                         {"format2", true, 2},
                                                         {"format3", true, 3},
                                                         {"format3", false, 1}}) {
        SCOPED_TRACE(f.radio);
        app::CDlgSaveTextType dialog;
        dialog.findChild<QRadioButton*>(f.radio)->setChecked(true);
        if (f.ok)
            pressOk(dialog);
        else
            dialog.reject();  // Escape
        EXPECT_EQ(f.format, dialog.bodyFormat());
    }
}

TEST_F(WizardTest, FolderTreeNestsAndCollectsInTreeOrder) {
    startWizard();
    // The source path must be set before page 1 is shown, so the page loads the demo; the worker
    // must finish before the tree is changed.
    frame().state().currentSourcePath = kDemo;
    frame().selectPage(1);
    waitForWorker();
    QTreeWidgetItem* root = tree().tree()->topLevelItem(0);
    while (root->childCount()) delete root->child(0);
    // Paths use backslashes with a trailing one, so "a\\b\\" and "a\\c\\" nest under "a"; a parent
    // with children is shown in bold.
    tree().addFolder("a\\", notes::kMail, 1);
    tree().addFolder("a\\b\\", notes::kMail, 2);
    tree().addFolder("a\\c\\", notes::kMail, 3);
    ASSERT_EQ(1, root->childCount());
    QTreeWidgetItem* a = root->child(0);
    ASSERT_EQ(2, a->childCount());
    EXPECT_TRUE(a->font(0).bold());
    const std::vector<notes::FolderPath> all = {"a\\", "a\\b\\", "a\\c\\"};
    EXPECT_EQ(all, tree().checkedFolders()) << "the root's empty entry is left out";
    // Unchecking a parent unchecks its children as well; rechecking one child then yields only
    // that child's path.
    a->setCheckState(0, Qt::Unchecked);
    EXPECT_EQ(Qt::Unchecked, a->child(0)->checkState(0));
    EXPECT_EQ(Qt::Unchecked, a->child(1)->checkState(0));
    a->child(0)->setCheckState(0, Qt::Checked);
    EXPECT_EQ(std::vector<notes::FolderPath>{"a\\b\\"}, tree().checkedFolders());
    // Only the root checked: nothing to save.
    a->child(0)->setCheckState(0, Qt::Unchecked);
    // The root is checked before the three items are unchecked, so any cascade from the root is
    // undone; with only the root checked, checkedFolders is empty and Next stays on page 1.
    root->setCheckState(0, Qt::Checked);
    for (QTreeWidgetItem* item : {a, a->child(0), a->child(1)})
        item->setCheckState(0, Qt::Unchecked);
    tree().nextButton()->click();
    EXPECT_EQ("Please select folder", prompter.messages.last());
    EXPECT_EQ(1, frame().view().currentPage());
}

}  // namespace
}  // namespace apptest
