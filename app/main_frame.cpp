/*
 * Builds the main window and keeps the order of start and shutdown. The constructor registers the
 * icon resources, creates the wait dialog, the page view and the command bars, restores the bars'
 * state and copies the advanced setting into the shared state. The menu and toolbar commands act
 * on the page shown at the time: index 0 is the welcome page and index 1 the folder tree. askStop
 * pauses the worker while the user is asked. closeEvent, the destructor and startWizard fix what
 * happens first when the program starts or ends.
 */
#include "app/main_frame.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileInfo>
#include <QStatusBar>
#include <QUrl>

#include "app/domino_server_dlg.h"
#include "app/folder_tree_view.h"
#include "app/save_options_dialogs.h"
#include "app/save_view.h"
#include "app/welcome_view.h"
#include "preview/preview_document.h"

// The icons live in a static library: its resources are registered by hand.
static void initResources() {
    Q_INIT_RESOURCE(ostrim);
}

namespace app {

CMainFrame::CMainFrame(Prompter& prompter, QSettings& settings, QWidget* parent)
    : QMainWindow(parent), prompter_(prompter), settings_(settings), runner_(this) {
    initResources();
    setWindowTitle(kFrameTitle);
    setWindowIcon(QIcon(":/icons/logo.svg"));
    statusBar()->showMessage("Ready");
    wait_ = new CProcessWaitDlg(this);
    // The lambda reads view_ only when Stop is clicked, so it can be set here before view_ is
    // created on the next line; Stop goes to whichever page is current at that moment.
    wait_->onStop = [this] { view_->page(view_->currentPage())->onStop(); };
    view_ = new COstrimEmlConverterGuiView(*this, this);
    setCentralWidget(view_);
    createCommandBars();
    bars_.loadState(*this, settings_);
    // The setting is read once here and again after the advanced settings dialog closes.
    state_.includeAllViews = CDlgAdvancesETTINGS::check(settings_);
    reader_.contactRowTexts = preview::contactRowTexts;
    resize(1100, 760);
}

CMainFrame::~CMainFrame() {
    // A save still running ends the cooperative way before the pages go; a listing stops.
    view_->savePage()->stopForClose();
    reader_.stopRequested = 1;
    runner_.waitForEnd();
    // The pages go first, while the reader, the target and the runner they use still live.
    delete view_;
    view_ = nullptr;
    reader_.closeAll();
}

void CMainFrame::createCommandBars() {
    QList<ui::CommandBarItem> items = {
        {"&File", "E&xit", "", {}, [this] { close(); }, "exit"},
        {"Tools", "Advance Settings", "", {}, [this] { showAdvanceSettings(); }, "advanceSettings"},
        {"", "Add File(S)", "Add File(S)\nAdd File(S)", QIcon(":/icons/add_file.svg"),
         [this] {
             // On any page but the first this command does nothing.
             if (view_->currentPage() == 0) view_->welcome()->addFilesRequest();
         },
         "addFiles"},
        {"", "Add Domino File(S)", "Add Domino File(S)\nAdd Domino File(S)",
         QIcon(":/icons/add_domino.svg"),
         [this] {
             if (view_->currentPage() == 0) openDominoDialog();
         },
         "addDomino"},
        {"", "Export", "Export\nExport", QIcon(":/icons/export.svg"), [this] { exportCommand(); },
         "export"},
        {"&Help", "Help", "Help\nHelp", QIcon(":/icons/help.svg"), [this] { showHelp(); }, "help"},
        {"&Help", "Software home page..", "Click to visit software homepage\nBuy Online",
         QIcon(":/icons/home.svg"), [this] { showHomePage(); }, "homePage"},
        {"&Help",
         "&About Ostrim for Lotus Notes to Outlook",
         "",
         {},
         [this] { showAbout(); },
         "about"},
    };
    bars_.create(*this, items);
}

bool CMainFrame::startNotes() {
    // Only a return of 1 counts as a started session; any other value makes startWizard end the
    // program.
    return reader_.startSession() == 1;
}

void CMainFrame::exportCommand() {
    int page = view_->currentPage();
    // page is read once, before the welcome page's onNext can switch pages, so one Export never
    // advances two pages in a row.
    if (page == 0) view_->welcome()->onNext();
    if (page == 1 && view_->folderTree()->nextButton()->isVisible()) view_->folderTree()->onNext();
}

bool CMainFrame::askStop(QWidget* parent) {
    // With no worker running nothing is asked and the answer counts as No.
    if (!runner_.running()) return false;
    // hold and release surround the question, so the worker waits at its checkpoint while the user
    // decides, and it goes on whether the answer is Yes or No.
    runner_.hold();
    bool yes = prompter_.question(parent, "Are you sure you want to stop current process ?");
    if (yes) {
        // Both flags are set, so the reader and the store target each stop at their own checks.
        reader_.stopRequested = 1;
        target_.setAbort(1);
    }
    runner_.release();
    return yes;
}

bool CMainFrame::askSaveOptions(QWidget* parent) {
    CDlgSaveOptions options(parent);
    // A cancelled dialog leaves state_.targetKind as it was.
    if (prompter_.runDialog(options) != QDialog::Accepted) return false;
    state_.targetKind = options.targetKind();
    return true;
}

QString CMainFrame::helpDirectory() {
    QString dir = QCoreApplication::applicationDirPath();
    QString installed = dir + "/../share/ostrim/help";
    // canonicalFilePath removes the "..", e.g. /opt/app/bin gives /opt/app/share/ostrim/help. The
    // build-tree fallback is not checked here; showHelp checks its index.html.
    return QFileInfo(installed + "/index.html").exists() ? QFileInfo(installed).canonicalFilePath()
                                                         : dir + "/help";
}

void CMainFrame::showHelp() {
    QString index = helpDirectory() + "/index.html";
    if (!QFileInfo::exists(index)) {
        prompter_.message(this,
                          "Ostrim Lotus notes to outlook.chm file not exist, please "
                          "reinstall software ");
        return;
    }
    prompter_.openUrl(QUrl::fromLocalFile(index));
}

QString CMainFrame::homePage() const {
    // A "HomePage" value in the settings replaces the built-in default.
    return settings_.value("HomePage", "https://ostrim.example.org/").toString();
}

void CMainFrame::showHomePage() {
    prompter_.openUrl(QUrl(homePage()));
}

void CMainFrame::showAbout() {
    showAboutBox(this, homePage(), prompter_);
}

void CMainFrame::showAdvanceSettings() {
    CDlgAdvancesETTINGS dialog(settings_, this);
    prompter_.runDialog(dialog);
    // Read again after OK or Cancel. A running scan keeps the copy it took when it started.
    state_.includeAllViews = CDlgAdvancesETTINGS::check(settings_);
}

void CMainFrame::openDominoDialog() {
    CDlgDominoServer dialog(*this, *view_->welcome(), this);
    prompter_.runDialog(dialog);
}

void CMainFrame::closeEvent(QCloseEvent* event) {
    // While the wait dialog shows, the close is refused without asking.
    if (wait_->isVisible()) {
        event->ignore();
        return;
    }
    if (!prompter_.question(this, "Are you sure , You want to close the application?")) {
        event->ignore();
        return;
    }
    // The bar layout is saved and written out before waiting for the worker.
    bars_.saveState(*this, settings_);
    settings_.sync();
    // A save in flight stops at its next checkpoint, commits its store and ends; the event loop
    // keeps running meanwhile, and only then does the window close.
    view_->savePage()->stopForClose();
    runner_.waitForEnd();
    event->accept();
}

WizardStart startWizard(Prompter& prompter, QSettings& settings, const QStringList& files) {
    WizardStart start;
    // The lock is kept in the returned struct, so it is held as long as the caller keeps it; main
    // keeps it until exec returns.
    start.lock = std::make_unique<SingleInstance>();
    if (!start.lock->acquire()) {
        prompter.message(nullptr, "Another Instance of Lotus Notes to Outlook is running ");
        start.exitCode = 1;
        return start;
    }
    start.frame = std::make_unique<CMainFrame>(prompter, settings);
    // The frame is built before the check because the session is started through the frame's own
    // reader.
    if (!start.frame->startNotes()) {
        // The wizard cannot work without a session: say so and end, with nothing to ask.
        prompter.message(
            start.frame.get(),
            "Unable to locate Lotus notes, please install lotusnotes on this computer");
        // Destroying the frame here runs its destructor before the program ends.
        start.frame.reset();
        start.exitCode = 1;
        return start;
    }
    // Only the first file on the command line is used.
    if (!files.isEmpty()) start.frame->view().welcome()->preselect(files.first());
    // Page 0 is usually current already; selectPage still sends it the activation.
    start.frame->selectPage(0);
    return start;
}

}  // namespace app
