// A PNG of every page and dialog, in build/screenshots, for a reviewer to look at. Each image
// must not be blank, and no label or button may be narrower than its text.
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>

#include <sqlite3.h>

#include "app/save_options_dialogs.h"
#include "tests/app/wizard_fixture.h"
#include "tests/tools/ostrim-cli/convert_proof.h"

namespace apptest {
namespace {

// Screenshots go to the screenshots folder under the build directory, which shoot creates before
// each save.
const QString kShots = OSTRIM_BINARY_DIR "/screenshots";

}  // namespace

// Shows, raises and paints the widget, then grabs it. It checks that the image is not blank and
// that every visible label or button is at least as large as its text needs, then saves the PNG
// under the given name.
void shoot(QWidget& widget, const QString& name) {
    SCOPED_TRACE(name.toStdString());
    widget.show();
    widget.raise();
    QApplication::processEvents();
    QImage image = widget.grab().toImage();
    ASSERT_FALSE(image.isNull());
    std::set<QRgb> colours;
    // Every third pixel in each direction is sampled, and sampling stops once 16 distinct colours
    // are found. For a 300 by 300 image that is at most 100 by 100 samples; fewer than 16 colours
    // counts as blank.
    for (int y = 0; y < image.height() && colours.size() < 16; y += 3)
        for (int x = 0; x < image.width() && colours.size() < 16; x += 3)
            colours.insert(image.pixel(x, y));
    EXPECT_GE(colours.size(), 16u) << "a blank image";
    for (QWidget* child : widget.findChildren<QWidget*>()) {
        // Children hidden relative to the widget are skipped, even though the widget itself has
        // just been shown.
        if (!child->isVisibleTo(&widget)) continue;
        QString text;
        bool fits = true;
        if (auto* label = qobject_cast<QLabel*>(child)) {
            text = label->text();
            // Empty labels and rich-text labels are not checked.
            if (text.isEmpty() || label->textFormat() == Qt::RichText) continue;
            // A wrapping label fits when the height it needs at its current width is no more than
            // its height. Any other label fits when its preferred width is no more than its width.
            fits = label->wordWrap() ? label->heightForWidth(label->width()) <= label->height()
                                     : label->sizeHint().width() <= label->width();
        } else if (auto* button = qobject_cast<QAbstractButton*>(child)) {
            text = button->text();
            if (text.isEmpty()) continue;
            // A button fits when its preferred width is no more than its width.
            fits = button->sizeHint().width() <= button->width();
        } else {
            continue;
        }
        // The message always reports the widths, even for wrapping labels, whose check is on
        // height.
        EXPECT_TRUE(fits) << "\"" << text.toStdString() << "\" does not fit: needs "
                          << child->sizeHint().width() << " of " << child->width();
    }
    // The PNG is written even after a failed check, so the faulty image can still be looked at.
    QDir().mkpath(kShots);
    EXPECT_TRUE(image.save(kShots + "/" + name + ".png"));
}

namespace {

// A handler that photographs the dialog and answers it as `answer` does.
std::function<int(QDialog&)> shotThen(const QString& name, std::function<int(QDialog&)> answer) {
    // name and answer are captured by value, so the handler stays valid after shotThen returns.
    return [name, answer](QDialog& d) {
        shoot(d, name);
        return answer(d);
    };
}

// Drives a single-file save and then a two-file save, grabbing each page and every dialog that
// appears on the way.
TEST_F(WizardTest, ScreenshotsOfEveryPageAndDialog) {
    // Two copies of the demo database sit in separate folders, named MAIL.nsf and mail.nsf, which
    // differ only in case, for the multiple-file list.
    fs::create_directories(dir / "a");
    fs::create_directories(dir / "b");
    fs::create_directories(dir / "out");
    fs::copy_file(kDemo, dir / "a" / "MAIL.nsf");
    fs::copy_file(kDemo, dir / "b" / "mail.nsf");
    startWizard({QString::fromStdString(kDemo)});
    // The status bar is hidden before the first grab, so it appears in none of the page images.
    frame().statusBar()->hide();
    shoot(frame(), "01-source-single-file");

    // Handlers are registered before the call that opens their dialog, because runDialog looks a
    // handler up by the window title when the dialog runs.
    prompter.handlers["Advance Settings"] =
        shotThen("dialog-advance-settings", [](QDialog&) { return int(QDialog::Rejected); });
    frame().showAdvanceSettings();
    prompter.handlers["About Ostrim for Lotus Notes to Outlook"] =
        shotThen("dialog-about", [](QDialog&) { return int(QDialog::Accepted); });
    frame().showAbout();

    welcome().nextButton()->click();
    // Progress is set to 40 so the wait dialog is grabbed with a partly filled bar.
    frame().waitDialog().setProgress(40);
    shoot(frame().waitDialog(), "dialog-process-wait");
    waitForWorker();
    shoot(frame(), "02-folder-tree");

    prompter.handlers["Save Options"] = shotThen("dialog-save-options", pressOk);
    // Fills the destination folder and the file name DEMO, then presses OK.
    prompter.handlers["File location"] = shotThen("dialog-file-location", [&](QDialog& d) {
        fill(d, "folder", QString::fromStdString((dir / "out").string()));
        fill(d, "name", "DEMO");
        return pressOk(d);
    });
    prompter.handlers["Select Save Text Type"] = shotThen("dialog-select-save-text-type", pressOk);
    // At the end of the save, the dialog with the app title is the completion message, which is
    // grabbed and answered with OK.
    prompter.handlers[app::kAppTitle] = shotThen("dialog-saving-complete", pressOk);
    tree().nextButton()->click();
    waitForWorker();
    shoot(frame(), "03-save-single-file-done");

    // Next on the save page goes back to page 0, the source page.
    savePage().nextButton()->click();
    ASSERT_EQ(0, frame().view().currentPage());
    // addLocalFiles takes this queued list from openFiles.
    prompter.fileLists.push_back({QString::fromStdString((dir / "a" / "MAIL.nsf").string()),
                                  QString::fromStdString((dir / "b" / "mail.nsf").string())});
    welcome().addLocalFiles();
    welcome().fileList()->selectRow(0);
    shoot(frame(), "04-source-multiple-files");
    // Without its handler, Save Options gets the default Accepted and no new image. chooseFolder
    // answers with the out folder.
    prompter.handlers.erase("Save Options");
    prompter.handlers[app::kAppTitle] = pressOk;
    prompter.folders.push_back(QString::fromStdString((dir / "out").string()));
    welcome().nextButton()->click();
    // Held once the first folder is being saved, the save shows its running state.
    while (frame().runner().running() &&
           !savePage().folderBar()->format().startsWith("Saving Folder"))
        QTest::qWait(1);
    // The loop above waits in 1 ms steps until the folder bar reads Saving Folder or the worker
    // has ended. The hold and the 300 ms wait then let the page paint that state.
    frame().runner().hold();
    QTest::qWait(300);
    shoot(frame(), "05-save-multiple-files-running");
    frame().runner().release();
    waitForWorker();
    shoot(frame(), "06-save-multiple-files-done");

    // The Exchange dialog is built directly, filled in and grabbed without being run.
    app::CDlgExchangeServer exchange(prompter, &frame());
    fill(exchange, "server", "mail.example.org");
    fill(exchange, "user", "ann");
    fill(exchange, "password", "secret");
    shoot(exchange, "dialog-exchange-server-information");
    exchange.hide();
}

// A save whose items fail lists them after the end, each with its file, folder, note ID,
// subject and reason, in columns as wide as their text. The documents with attachments are
// deleted from a copy of the demo database, while the folders still list them: each of their
// entries fails alone.
TEST_F(WizardTest, FailedItemsListedAfterTheSave) {
    const fs::path source = dir / "source" / "demo.nsf";
    fs::create_directories(source.parent_path());
    fs::copy_file(kDemo, source, fs::copy_options::overwrite_existing);
    // Every note with an item named $FILE, that is each document with an attachment, is deleted
    // from the copy. The folders keep their entries, which now name missing notes.
    sqlite3* db = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_open(source.c_str(), &db));
    char* error = nullptr;
    EXPECT_EQ(SQLITE_OK, sqlite3_exec(db,
                                      "DELETE FROM notes WHERE note_id IN "
                                      "(SELECT note_id FROM items WHERE name = '$FILE')",
                                      nullptr, nullptr, &error))
        << (error ? error : "");
    // sqlite3_free accepts a null pointer, so this is correct whether or not exec set an error.
    sqlite3_free(error);
    sqlite3_close(db);

    startWizard();
    frame().statusBar()->hide();
    prompter.fileLists.push_back({QString::fromStdString(source.string())});
    welcome().addLocalFiles();
    ASSERT_NO_FATAL_FAILURE(saveListTo(dir / "out"));

    ASSERT_EQ(1u, savePage().outcomes().size());
    const save::FileOutcome& o = savePage().outcomes()[0];
    // The single file yields 28 written items and 7 failed entries.
    EXPECT_EQ(28, o.itemsWritten);
    ASSERT_EQ(7u, o.failedItems.size());  // two mails and a meeting, and their copies
    ui::CGridList* failed = savePage().failedList();
    ASSERT_TRUE(failed->isVisible());
    ASSERT_EQ(7, failed->rowCount());
    for (int row = 0; row < failed->rowCount(); ++row) {
        SCOPED_TRACE(row);
        const save::FailedItem& f = o.failedItems[size_t(row)];
        EXPECT_EQ("demo.nsf", failed->cell(row, 0));
        EXPECT_EQ(QString::fromStdString(f.folder), failed->cell(row, 1));
        EXPECT_NE("", failed->cell(row, 1));
        bool hex = false;
        // Column 2 is "0x" followed by hex digits. For example "0x1A2" becomes 418 after mid(2),
        // and hex reports whether the parse succeeded.
        EXPECT_TRUE(failed->cell(row, 2).startsWith("0x"));
        EXPECT_NE(0u, f.noteId) << "the entry names its document";
        EXPECT_EQ(f.noteId, failed->cell(row, 2).mid(2).toUInt(&hex, 16));
        EXPECT_TRUE(hex) << failed->cell(row, 2).toStdString();
        EXPECT_EQ(QString::fromStdString(f.subject), failed->cell(row, 3));
        // Each of the five columns must be strictly wider than the advance of its cell text in the
        // list's font.
        for (int column = 0; column < 5; ++column)
            EXPECT_GT(failed->columnWidth(column),
                      failed->fontMetrics().horizontalAdvance(failed->cell(row, column)))
                << "column " << column << " cuts its text short";
        EXPECT_TRUE(failed->cell(row, 4).contains("nonexistent document"))
            << failed->cell(row, 4).toStdString();
    }
    shoot(frame(), "07-save-failed-items");
}

}  // namespace
}  // namespace apptest

#include "app/domino_server_dlg.h"

namespace apptest {
namespace {

// The Domino dialog after a search of the demo server and a click on it, with one file left
// unchecked.
TEST_F(WizardTest, ScreenshotOfTheDominoDialog) {
    // The config path is set only while the wizard starts and is removed right after.
    qputenv("OSTRIM_NOTES_CONFIG", OSTRIM_BINARY_DIR "/samples/notes.json");
    startWizard();
    qunsetenv("OSTRIM_NOTES_CONFIG");
    app::CDlgDominoServer dialog(frame(), welcome(), &frame());
    dialog.show();
    // The queued yes answers the first question asked after it.
    prompter.answers = {true};
    dialog.searchServers();
    waitForWorker();
    // archive/acme is added to the server list, and row 1 is then selected.
    dialog.findChild<QLineEdit*>("serverName")->setText("archive/acme");
    dialog.addServer();
    dialog.serverList()->selectRow(1);
    // Held during the file search: Stop in Search's place, the status, the turning indicator.
    frame().runner().hold();
    dialog.listServerFiles();
    // qWaitFor polls until the held worker waits at its gate, and the ASSERT ends the test if that
    // does not happen in time.
    ASSERT_TRUE(QTest::qWaitFor([&] { return frame().runner().gate().waiting(); }));
    shoot(dialog, "dialog-domino-server-file-selection-searching");
    frame().runner().release();
    waitForWorker();
    // The search finds three files, and the second one is left unchecked for the final image.
    ASSERT_EQ(3, dialog.fileList()->rowCount());
    dialog.fileList()->setChecked(1, false);
    shoot(dialog, "dialog-domino-server-file-selection");
}

}  // namespace
}  // namespace apptest
