// The wizard end to end: files through the pages to PST files that a reader we did not write
// reads, Stop and close during a save, the instance guard, the kept setting and a failed Notes
// start.
#include <QAction>
#include <QCheckBox>

#include "tests/app/wizard_fixture.h"
#include "tests/support/shell.h"
#include "tests/tools/ostrim-cli/convert_proof.h"

namespace apptest {
namespace {

using convertproof::json;

// Items per folder path of a PST, as pypff reads it.
std::map<std::string, size_t> itemsByFolder(const fs::path& pst) {
    std::map<std::string, size_t> counts;
    json dump = convertproof::pypffDump(pst);
    for (const auto& f : dump["folders"]) counts[f["path"].get<std::string>()] = f["items"].size();
    return counts;
}

size_t totalItems(const fs::path& pst) {
    size_t total = 0;
    for (const auto& [path, n] : itemsByFolder(pst)) total += n;
    return total;
}

// What a stopped save wrote is committed and readable, and fewer than all 300 documents. The
// item in flight when Stop landed may be counted on one side only.
void expectCommitted(const fs::path& pst, const save::FileOutcome& outcome) {
    long inPst = long(totalItems(pst));
    EXPECT_LT(inPst, 300);
    EXPECT_LE(std::abs(inPst - outcome.itemsWritten), 1)
        << inPst << " in the PST, " << outcome.itemsWritten << " counted";
}

// Single-file mode through the folder tree, with the File location answered.
void throughFolderTree(WizardTest& t, const fs::path& out, const QString& name);

TEST_F(WizardTest, SeveralFilesGoToTheirOwnPstFiles) {
    if (!testsupport::havePypff()) GTEST_SKIP() << "pypff is not installed";
    // Two files of the same name: their PST names collide, and the page shows which is which.
    fs::create_directories(dir / "a");
    fs::create_directories(dir / "b");
    fs::copy_file(kDemo, dir / "a" / "demo.nsf");
    fs::copy_file(kDemo, dir / "b" / "DEMO.NSF");
    fs::create_directories(dir / "out");
    startWizard();
    const QString a = QString::fromStdString((dir / "a" / "demo.nsf").string());
    const QString b = QString::fromStdString((dir / "b" / "DEMO.NSF").string());
    prompter.fileLists.push_back({a, b});
    welcome().findChild<QPushButton*>("addFiles")->click();
    ASSERT_EQ(2, welcome().fileList()->rowCount());
    EXPECT_EQ(b, welcome().fileList()->cell(0, 0));  // the newest row on top

    chooseTarget(1);
    prompter.folders.push_back(QString::fromStdString((dir / "out").string()));
    welcome().nextButton()->click();
    ASSERT_EQ(2, frame().view().currentPage());
    EXPECT_TRUE(prompter.dialogs.contains("Select Save Text Type"));
    waitForWorker();

    EXPECT_TRUE(prompter.messages.contains(
        "It is recommended to close all instances of Microsoft Outlook while saving file(s)"));
    EXPECT_EQ(
        "Saving Complete , Click Next button to convert another file or click Exit button "
        "to close the software",
        savePage().statusLine()->text());
    EXPECT_EQ(app::kAppTitle, prompter.dialogs.last());  // the completion dialog
    ui::CGridList* list = savePage().fileList();
    ASSERT_EQ(2, list->rowCount());
    EXPECT_TRUE(list->isVisible());
    std::set<QString> psts;
    for (int row = 0; row < 2; ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ("Save Done...", list->cell(row, 1));
        QString pst = list->cell(row, 3);
        ASSERT_TRUE(fs::exists(pst.toStdString())) << pst.toStdString();
        psts.insert(pst);
        EXPECT_GT(totalItems(pst.toStdString()), 0u);
        EXPECT_TRUE(list->cell(row, 4).endsWith(", 0 failed")) << list->cell(row, 4).toStdString();
    }
    EXPECT_EQ(2u, psts.size());
    EXPECT_TRUE(savePage().nextButton()->isVisible());
    EXPECT_FALSE(savePage().stopButton()->isVisible());
}

void throughFolderTree(WizardTest& t, const fs::path& out, const QString& name) {
    t.prompter.handlers["File location"] = [out, name](QDialog& d) {
        fill(d, "folder", QString::fromStdString(out.string()));
        fill(d, "name", name);
        return pressOk(d);
    };
}

TEST_F(WizardTest, OneFileWithSomeFoldersChecked) {
    if (!testsupport::havePypff()) GTEST_SKIP() << "pypff is not installed";
    fs::create_directories(dir / "out");
    startWizard({QString::fromStdString(kDemo)});
    EXPECT_EQ(1, welcome().mode());
    welcome().nextButton()->click();
    ASSERT_EQ(1, frame().view().currentPage());
    EXPECT_TRUE(frame().waitDialog().isVisible());
    EXPECT_EQ("Please wait while enumerating folders", frame().waitDialog().text());
    waitForWorker();
    EXPECT_FALSE(frame().waitDialog().isVisible());
    EXPECT_TRUE(tree().nextButton()->isVisible());
    EXPECT_EQ("Export", tree().nextButton()->text());

    QTreeWidgetItem* root = tree().tree()->topLevelItem(0);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ("NSF File", root->text(0));
    // Unchecking the root clears every box below it; then only the Inbox is checked.
    root->setCheckState(0, Qt::Unchecked);
    QTreeWidgetItem* inbox = nullptr;
    for (int i = 0; i < root->childCount(); ++i) {
        EXPECT_EQ(Qt::Unchecked, root->child(i)->checkState(0));
        if (root->child(i)->text(0) == "Inbox") inbox = root->child(i);
    }
    ASSERT_NE(inbox, nullptr) << "($Inbox) is drawn as Inbox";
    tree().nextButton()->click();
    EXPECT_EQ("Please select folder", prompter.messages.last());
    inbox->setCheckState(0, Qt::Checked);
    EXPECT_EQ(std::vector<notes::FolderPath>{"($Inbox)\\"}, tree().checkedFolders());

    chooseTarget(1);
    throughFolderTree(*this, dir / "out", "mine");
    tree().nextButton()->click();
    ASSERT_EQ(2, frame().view().currentPage());
    waitForWorker();
    EXPECT_EQ(1, savePage().fileList()->rowCount());
    const fs::path pst = dir / "out" / "mine.pst";
    ASSERT_TRUE(fs::exists(pst));
    std::map<std::string, size_t> folders = itemsByFolder(pst);
    size_t withItems = 0;
    for (const auto& [path, n] : folders) {
        if (n == 0) continue;
        ++withItems;
        EXPECT_NE(std::string::npos, path.find("Inbox")) << path;
    }
    EXPECT_EQ(1u, withItems);

    // Back returns to the tree, which lists the folders again from an empty tree.
    savePage().backButton()->click();
    ASSERT_EQ(1, frame().view().currentPage());
    waitForWorker();
    EXPECT_GT(tree().tree()->topLevelItem(0)->childCount(), 0);
}

// A synthetic mailbox large enough that a held save has items left when it is stopped.
class StopTest : public WizardTest {
protected:
    void SetUp() override {
        WizardTest::SetUp();
        big = dir / "big.nsf";
        ASSERT_EQ(0, convertproof::run(convertproof::kBin + "nsfgen --synthetic 300 --seed 7 -o " +
                                       convertproof::quote(big.string()) + " >/dev/null"));
        fs::create_directories(dir / "out");
        startWizard({QString::fromStdString(big.string())});
        welcome().nextButton()->click();
        waitForWorker();
        chooseTarget(1);
        throughFolderTree(*this, dir / "out", "big");
        tree().nextButton()->click();
        ASSERT_TRUE(frame().runner().running());
        // Once the first folder is being saved, the road is held at its next checkpoint, so
        // that the save cannot end before Stop is pressed.
        while (frame().runner().running() &&
               !savePage().folderBar()->format().startsWith("Saving Folder"))
            QTest::qWait(1);
        frame().runner().hold();
        ASSERT_TRUE(frame().runner().running());
    }
    fs::path big;
};

TEST_F(StopTest, StopAnsweredNoThenYes) {
    bool heldWhileAsked = false;
    prompter.onQuestion = [&](const QString&) { heldWhileAsked = frame().runner().gate().held(); };
    prompter.answers = {false};
    savePage().stopButton()->click();
    EXPECT_EQ("Are you sure you want to stop the saving process ?", prompter.questions.last());
    EXPECT_TRUE(heldWhileAsked);
    EXPECT_FALSE(savePage().road()->stopped());

    frame().runner().hold();
    prompter.answers = {true};
    savePage().stopButton()->click();
    waitForWorker();
    EXPECT_EQ(
        "Process aborted by user , Click Next button to convert another file or click Exit "
        "button to close the software",
        savePage().statusLine()->text());
    EXPECT_TRUE(prompter.messages.last().startsWith("Process aborted by user , \r\n"));
    ASSERT_EQ(1u, savePage().outcomes().size());
    // Stopped with items left unwritten: the file is cancelled, not done.
    EXPECT_EQ("Saving cancelled by user", savePage().outcomes()[0].status);
    EXPECT_LT(savePage().outcomes()[0].itemsWritten, 300);
    if (testsupport::havePypff())
        expectCommitted(dir / "out" / "big.pst", savePage().outcomes()[0]);
}

TEST_F(StopTest, CloseDuringSaveStopsCommitsAndCloses) {
    prompter.answers = {true};
    frame().close();
    EXPECT_EQ("Are you sure , You want to close the application?", prompter.questions.last());
    EXPECT_FALSE(frame().runner().running());
    EXPECT_FALSE(frame().isVisible());
    EXPECT_EQ("Saving cancelled by user", savePage().fileList()->cell(0, 1));
    EXPECT_FALSE(prompter.messages.last().startsWith("Process aborted"));
    ASSERT_EQ(1u, savePage().outcomes().size());
    EXPECT_LT(savePage().outcomes()[0].itemsWritten, 300);
    if (testsupport::havePypff())
        expectCommitted(dir / "out" / "big.pst", savePage().outcomes()[0]);
}

TEST_F(WizardTest, CloseAsksAndIsIgnoredWhileTheWaitDialogShows) {
    startWizard();
    // Page 0: Next, Exit and Preview; Exit keeps its own place beside Preview and closes.
    const int w = welcome().width();
    EXPECT_EQ(w - 360, welcome().exitButton()->x());
    EXPECT_EQ(w - 240, welcome().previewButton()->x());
    prompter.answers = {false};
    welcome().exitButton()->click();
    EXPECT_EQ(1, prompter.questions.size());
    EXPECT_TRUE(frame().isVisible());

    frame().waitDialog().show();
    frame().close();
    EXPECT_EQ(1, prompter.questions.size());
    EXPECT_TRUE(frame().isVisible());
    frame().waitDialog().hide();
}

// The busy indicators of the wait dialog and the folder tree page turn while the folders are
// listed and stop when the listing ends or the dialog hides.
TEST_F(WizardTest, IndicatorsTurnOnlyWhileTheWorkRuns) {
    startWizard({QString::fromStdString(kDemo)});
    app::CBusyIndicator* wait = frame().waitDialog().indicator();
    app::CBusyIndicator* page = tree().animation();
    EXPECT_FALSE(wait->animating());
    welcome().nextButton()->click();
    ASSERT_TRUE(frame().waitDialog().isVisible());
    EXPECT_TRUE(wait->animating());
    EXPECT_TRUE(page->animating());
    waitForWorker();
    EXPECT_FALSE(frame().waitDialog().isVisible());
    EXPECT_FALSE(wait->animating());
    EXPECT_FALSE(page->animating());
    EXPECT_TRUE(page->isVisible()) << "at rest it stays, a still picture";
    EXPECT_FALSE(page->spinning());

    frame().waitDialog().show();
    const int first = wait->step();
    EXPECT_TRUE(QTest::qWaitFor([&] { return wait->step() != first; }));
    frame().waitDialog().hide();
    EXPECT_FALSE(wait->animating());
}

TEST_F(WizardTest, SecondInstanceIsRefused) {
    app::SingleInstance first;
    ASSERT_TRUE(first.acquire());
    start = app::startWizard(prompter, *settings, {});
    EXPECT_FALSE(start.frame);
    EXPECT_EQ(1, start.exitCode);
    EXPECT_EQ(QStringList{"Another Instance of Lotus Notes to Outlook is running "},
              prompter.messages);
}

TEST_F(WizardTest, AdvanceSettingsKeptAcrossARestart) {
    startWizard();
    EXPECT_FALSE(frame().state().includeAllViews);
    prompter.handlers["Advance Settings"] = [](QDialog& d) {
        d.findChild<QCheckBox*>("check")->setChecked(true);
        return pressOk(d);
    };
    frame().showAdvanceSettings();
    EXPECT_TRUE(frame().state().includeAllViews);
    start = {};
    settings = std::make_unique<QSettings>(QString::fromStdString((dir / "settings.ini").string()),
                                           QSettings::IniFormat);
    EXPECT_EQ(1, settings->value("CDlgAdvancesETTINGS/Check").toInt());
    startWizard();
    EXPECT_TRUE(frame().state().includeAllViews);
    // Cancel writes nothing.
    prompter.handlers["Advance Settings"] = [](QDialog& d) {
        d.findChild<QCheckBox*>("check")->setChecked(false);
        return int(QDialog::Rejected);
    };
    frame().showAdvanceSettings();
    EXPECT_TRUE(frame().state().includeAllViews);
}

TEST_F(WizardTest, NotesStartFailingEndsWithoutAQuestion) {
    qputenv("OSTRIM_NOTES_CONFIG", QByteArray::fromStdString((dir / "missing.json").string()));
    start = app::startWizard(prompter, *settings, {});
    qunsetenv("OSTRIM_NOTES_CONFIG");
    EXPECT_FALSE(start.frame);
    EXPECT_EQ(1, start.exitCode);
    EXPECT_EQ(
        QStringList{"Unable to locate Lotus notes, please install lotusnotes on this computer"},
        prompter.messages);
    EXPECT_TRUE(prompter.questions.isEmpty());
}

}  // namespace
}  // namespace apptest

namespace apptest {
namespace {

TEST_F(WizardTest, HelpHomePageAndWindowStateKept) {
    startWizard();
    // The test program has no help pages beside it.
    frame().showHelp();
    EXPECT_EQ("Ostrim Lotus notes to outlook.chm file not exist, please reinstall software ",
              prompter.messages.last());
    settings->setValue("HomePage", "https://example.org/ostrim");
    frame().findChild<QAction*>("homePage")->trigger();
    EXPECT_EQ(QStringList{"https://example.org/ostrim"}, prompter.urls);
    EXPECT_FALSE(settings->contains("CommandBars"));
    prompter.answers = {true};
    frame().close();
    EXPECT_FALSE(frame().isVisible());
    EXPECT_TRUE(settings->contains("CommandBars"));
}

}  // namespace
}  // namespace apptest

namespace apptest {
namespace {

// The Exchange road asks its questions from the worker; the page answers them on the
// user-interface thread, and the password reaches the road. No server answers at
// mail.example.org here, so the log-on fails the file, cleanly; ExchangeSaveIntoTheLocalServer
// saves into a server that does.
TEST_F(WizardTest, ExchangeQuestionsFromTheWorker) {
    struct Case {
        const char* name;
        bool answer;
        QString row;
    };
    for (const Case& c :
         std::initializer_list<Case>{{"answered", true, "Fail to save..."},
                                     {"cancelled", false, "Saving cancelled by user"}}) {
        SCOPED_TRACE(c.name);
        withOutlookProfile();
        startWizard();
        prompter.dialogs.clear();
        prompter.fileLists.push_back({QString::fromStdString(kDemo)});
        welcome().addLocalFiles();
        chooseTarget(2);
        QString password;
        prompter.handlers["Exchange Server Information"] = [&](QDialog& d) {
            if (!c.answer) return int(QDialog::Rejected);
            fill(d, "server", "mail.example.org");
            fill(d, "user", "ann");
            fill(d, "password", "secret");
            int result = pressOk(d);
            password = d.findChild<QLineEdit*>("password")->text();
            return result;
        };
        welcome().nextButton()->click();
        ASSERT_EQ(2, frame().view().currentPage());
        waitForWorker();
        EXPECT_TRUE(prompter.dialogs.contains("Exchange Server Information"));
        EXPECT_EQ(c.answer, prompter.dialogs.contains("Select Save Text Type"));
        EXPECT_EQ(c.answer ? "secret" : "", password);
        EXPECT_EQ(c.row, savePage().fileList()->cell(0, 1));
        EXPECT_FALSE(savePage().statusLine()->text().startsWith("Saving Complete"));
        start = {};
    }
}

}  // namespace
}  // namespace apptest
