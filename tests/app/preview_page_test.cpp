// The item list and the preview pane of the folder tree page, driven as a user drives them,
// with a PNG of the preview of every kind of item for a reviewer.
#include <QCheckBox>
#include <QHeaderView>
#include <QMessageBox>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>
#include <QTreeWidgetItemIterator>

#include "preview/body_export.h"
#include "tests/app/wizard_fixture.h"
#include "tests/tools/ostrim-cli/convert_proof.h"

namespace apptest {
namespace {

// Screenshots go to the screenshots folder under the build directory, which shot creates before
// its first save.
const QString kShots = OSTRIM_BINARY_DIR "/screenshots";

// Column 1 is the Subject column, as the heading checks in the first test show. The function
// returns the first row whose subject equals the text exactly, or -1 when no row does, so callers
// assert a row of 0 or more before using it.
int rowWithSubject(ui::CGridList& list, const QString& subject) {
    for (int r = 0; r < list.rowCount(); ++r)
        if (list.cell(r, 1) == subject) return r;
    return -1;
}

// Walks every fragment of every block and returns true at the first fragment whose character
// format has this href. A link whose text is split over several fragments is still found through
// any one of them.
bool hasAnchor(QTextDocument& doc, const QString& href) {
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().anchorHref() == href) return true;
    return false;
}

// Before each test runs, SetUp opens the wizard on the demo database, presses Next on the welcome
// page and waits for the worker that builds the folder tree, so tree() already holds its folders
// when the test body starts.
class PreviewPageTest : public WizardTest {
protected:
    void SetUp() override {
        WizardTest::SetUp();
        startWizard({QString::fromStdString(kDemo)});
        welcome().nextButton()->click();
        waitForWorker();
    }
    // Lists a folder as a click on its name does, with the folder marked in the tree, so that
    // the screenshots show which folder the list holds.
    void list(const char* folder) {
        // Every item whose folder path matches becomes current, so the last match wins. Marking an
        // item lists nothing; listFolder starts the listing, and the wait lets its rows arrive
        // before the caller reads them.
        for (QTreeWidgetItemIterator it(tree().tree()); *it; ++it)
            if (app::C2QuillFolderTreeView::folderPath(*it) == folder)
                tree().tree()->setCurrentItem(*it);
        ASSERT_TRUE(tree().listFolder(folder));
        waitForWorker();
    }
    // processEvents lets pending paints run before the grab. A failed PNG write is an EXPECT, so
    // it marks the test as failed without ending it.
    void shot(const QString& name) {
        QApplication::processEvents();
        QDir().mkpath(kShots);
        EXPECT_TRUE(frame().grab().toImage().save(kShots + "/" + name + ".png"));
    }
    ui::CGridList& items() { return *tree().itemList(); }
    previewpane::CPreviewPane& pane() { return *tree().pane(); }
    // The plain text of the preview box, which the checks search for placeholder, body and status
    // messages.
    QString shown() { return pane().box()->document()->toPlainText(); }
};

TEST_F(PreviewPageTest, ListsAFolderAndPreviewsEveryKind) {
    // No item has been chosen yet, so the pane shows its placeholder.
    EXPECT_TRUE(shown().contains("Please select item to see preview."));
    // A click on a folder's name lists it.
    QTreeWidgetItem* inbox = nullptr;
    // With MatchRecursive, findItems can return more than one Inbox, and the loop keeps the last
    // one.
    for (QTreeWidgetItem* item : tree().tree()->findItems("Inbox", Qt::MatchRecursive))
        inbox = item;
    ASSERT_NE(nullptr, inbox);
    QRect rect = tree().tree()->visualItemRect(inbox);
    // The click lands 60 pixels right of the item's left edge, on its text rather than its expand
    // mark, at the row's vertical centre.
    QTest::mouseClick(tree().tree()->viewport(), Qt::LeftButton, {},
                      QPoint(rect.left() + 60, rect.center().y()));
    // This is checked straight after the click, before waiting for the worker: the tree is
    // disabled during the listing and enabled again once the worker ends.
    EXPECT_FALSE(tree().tree()->isEnabled()) << "busy while the worker lists";
    waitForWorker();
    EXPECT_TRUE(tree().tree()->isEnabled());
    EXPECT_TRUE(items().isEnabled());
    // The demo Inbox holds nine items. The five headings are compared in column order, 0 to 4.
    ASSERT_EQ(9, items().rowCount());
    const QStringList headings = {"From", "Subject", "Date", "Size in Bytes", "Attachment"};
    for (int c = 0; c < 5; ++c)
        EXPECT_EQ(headings[c], items().model()->headerData(c, Qt::Horizontal).toString());
    // The list's base colour is pale yellow (255, 255, 230).
    EXPECT_EQ(QColor(255, 255, 230), items().palette().color(QPalette::Base));

    const int welcomeRow = rowWithSubject(items(), "Welcome to the team");
    ASSERT_GE(welcomeRow, 0);
    EXPECT_EQ("Bob Meyer", items().cell(welcomeRow, 0));
    // previewRow shows a row without a click. For this mail the pane reports kind 0, and the
    // checks that follow cover the subject, the sender, the body text, a link, a table among the
    // root frame's child frames and two attachments.
    tree().previewRow(welcomeRow);
    EXPECT_EQ(0, pane().kind());
    EXPECT_EQ("Welcome to the team", pane().subjectText());
    EXPECT_EQ("Bob Meyer", pane().senderText());
    EXPECT_TRUE(shown().contains("Welcome to Acme! Your first week:")) << shown().toStdString();
    EXPECT_TRUE(hasAnchor(*pane().box()->document(), "https://intranet.acme.example/handbook"));
    bool table = false;
    for (QTextFrame* f : pane().box()->document()->rootFrame()->childFrames())
        table = table || qobject_cast<QTextTable*>(f);
    EXPECT_TRUE(table);
    EXPECT_EQ(2, pane().attachmentStrip()->count());
    // The body box's top edge is at y = 110 in its parent's coordinates.
    EXPECT_EQ(110, pane().box()->geometry().top());
    shot("08-preview-rich-mail");

    const int htmlRow = rowWithSubject(items(), "Our new logo");
    ASSERT_GE(htmlRow, 0);
    // Setting the current index alone leaves the preview unchanged; the key release that follows
    // makes the pane show the row.
    items().setCurrentIndex(items().model()->index(htmlRow, 0));
    QTest::keyRelease(&items(), Qt::Key_Down);  // the release of Down shows the current row
    EXPECT_TRUE(shown().contains("here is our new logo")) << shown().toStdString();
    // The HTML mail keeps its bold text, which appears as font-weight:700 in the box's HTML.
    EXPECT_TRUE(pane().box()->toHtml().contains("font-weight:700"));
    shot("09-preview-mime-html-mail");

    // A click on a heading sorts by it; sizes sort as numbers.
    items().horizontalHeader()->setSortIndicator(3, Qt::AscendingOrder);
    // Sizes are compared as numbers through toLongLong, so 900 before 1000 passes, while text
    // order would put "1000" first.
    for (int r = 1; r < items().rowCount(); ++r)
        EXPECT_LE(items().cell(r - 1, 3).toLongLong(), items().cell(r, 3).toLongLong());
    // After the sort, the row found by subject still has that subject, so whole rows moved
    // together rather than single cells.
    EXPECT_EQ("Welcome to the team",
              items().cell(rowWithSubject(items(), "Welcome to the team"), 1));

    // Each case lists one folder, clicks the centre of the subject cell of its only row, and
    // expects the pane kind (1 to 4), a heading text, no raw RTF control word, and an empty sender
    // for contacts.
    struct Case {
        const char* folder;
        int kind;
        const char* shows;
        const char* shot;
    };
    for (const Case& c : std::vector<Case>{
             {"($Meetings)\\", 1, "Calender Details", "10-preview-calendar"},
             {"($ToDo)\\", 2, "To Do Item Details", "11-preview-to-do"},
             {"My Contacts\\", 3, "Contact Item", "12-preview-contact"},
             {"By Diary Date\\", 4, "Journal Details", "13-preview-journal"},
         }) {
        // Failures inside the loop name the folder being checked.
        SCOPED_TRACE(c.folder);
        list(c.folder);
        // An ASSERT inside the loop ends the whole test when any folder does not list exactly one
        // row.
        ASSERT_EQ(1, items().rowCount());
        QTest::mouseClick(items().viewport(), Qt::LeftButton, {},
                          items().visualRect(items().model()->index(0, 1)).center());
        EXPECT_EQ(c.kind, pane().kind());
        EXPECT_TRUE(shown().contains(c.shows)) << shown().toStdString();
        // The escaped string is a backslash followed by rtf, so this check fails if RTF source
        // text leaks into the preview.
        EXPECT_FALSE(shown().contains("\\rtf")) << shown().toStdString();
        if (c.kind == 3) {
            EXPECT_EQ("", pane().senderText().toStdString());
        }
        shot(c.shot);
    }

    // An empty folder lists no rows, and the pane then shows the no-item message instead of a
    // preview.
    list("($Follow-Up)\\");
    EXPECT_EQ(0, items().rowCount());
    EXPECT_TRUE(shown().contains("No Item present in folder please select another folder"));
}

// The large-body question: declined with "Don't show this message again", large bodies stay
// hidden without another question.
TEST_F(PreviewPageTest, LargeBodyQuestionAnsweredOnce) {
    list("($Inbox)\\");
    const int row = rowWithSubject(items(), "Meeting minutes (long)");
    ASSERT_GE(row, 0);
    int asked = 0;
    // Handles the dialog titled with the app title: it counts each call, checks the question's
    // wording, ticks the checkbox and returns Cancel, as exec would for a decline.
    prompter.handlers[app::kAppTitle] = [&](QDialog& d) {
        ++asked;
        auto& box = static_cast<QMessageBox&>(d);
        EXPECT_TRUE(box.text().startsWith("Text content of the item is too large to display"));
        box.checkBox()->setChecked(true);
        return int(QMessageBox::Cancel);
    };
    tree().previewRow(row);
    // The first preview of the long body asks exactly once and, once declined, shows the abort
    // text.
    EXPECT_EQ(1, asked);
    EXPECT_TRUE(shown().contains("Either User Abort preview or no body present"));
    // A second preview of the same row asks nothing more, so the count stays at 1.
    tree().previewRow(row);
    EXPECT_EQ(1, asked);
    // A short body still previews after the decline.
    tree().previewRow(rowWithSubject(items(), "Welcome to the team"));
    EXPECT_TRUE(shown().contains("Hello Ann,"));
}

// Stop in the wait dialog ends a long listing; the tree and the list come back only when the
// worker has ended, and no preview starts while it runs.
TEST_F(PreviewPageTest, StopEndsAListingAndControlsComeBackAfterTheWorker) {
    // nsfgen writes a 50-document database with seed 3 and a folder of 20000 entries, with its
    // output discarded; run returns 0 when the tool succeeds.
    const fs::path big = dir / "big.nsf";
    ASSERT_EQ(0, convertproof::run(convertproof::kBin +
                                   "nsfgen --synthetic 50 --seed 3 --large-folder 20000 -o " +
                                   convertproof::quote(big.string()) + " >/dev/null"));
    // Here openDatabase returns 1 for a successful open.
    ASSERT_EQ(1, frame().reader().openDatabase(big.string(), ""));
    ASSERT_TRUE(tree().listFolder("Large Folder\\"));
    // hold keeps the worker from ending, so the busy state can be checked while it lasts: tree and
    // list disabled and the wait dialog shown.
    frame().runner().hold();
    EXPECT_FALSE(tree().tree()->isEnabled());
    EXPECT_FALSE(items().isEnabled());
    EXPECT_TRUE(frame().waitDialog().isVisible());
    EXPECT_FALSE(tree().listFolder("($Inbox)\\")) << "one worker at a time";
    tree().previewRow(0);  // ignored: the reader is the worker's
    // The queued true answers yes to the question that onStop asks.
    prompter.answers = {true};
    frame().waitDialog().onStop();
    EXPECT_EQ("Are you sure you want to stop current process ?", prompter.questions.last());
    // release lets the held worker go on and see the stop request; waitForWorker then waits until
    // it has ended.
    frame().runner().release();
    waitForWorker();
    EXPECT_TRUE(tree().tree()->isEnabled());
    EXPECT_TRUE(items().isEnabled());
    EXPECT_FALSE(frame().waitDialog().isVisible());
    // Fewer than 20000 rows shows the listing ended early, and the stop flag is back at 0 once the
    // worker is done.
    EXPECT_LT(items().rowCount(), 20000);
    EXPECT_EQ(0, frame().reader().stopRequested);
}

// The splitters' sizes are kept in the settings.
TEST_F(PreviewPageTest, SplitterSizesKept) {
    // setSizes does not emit splitterMoved, so the signal is emitted by hand for the
    // moved-splitter handling to run.
    tree().splitter()->setSizes({200, 600});
    tree().previewSplitter()->setSizes({150, 300});
    emit tree().splitter()->splitterMoved(200, 1);
    // The sizes are read back rather than taken from the requested values, because a splitter fits
    // requested sizes to the space it has.
    const QList<int> outer = tree().splitter()->sizes();
    const QList<int> inner = tree().previewSplitter()->sizes();
    // The first wizard's start state is cleared before a second wizard starts on the same
    // settings, whose splitters must come back at the saved sizes.
    start = {};
    startWizard({QString::fromStdString(kDemo)});
    welcome().nextButton()->click();
    waitForWorker();
    EXPECT_EQ(outer, tree().splitter()->sizes());
    EXPECT_EQ(inner, tree().previewSplitter()->sizes());
}

}  // namespace
}  // namespace apptest
