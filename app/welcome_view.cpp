/*
 * Builds the source-selection page, where two radios switch between a single-path field and a file
 * list, and setMode enables one group and disables the other. The buttons fill the field or the
 * list through the frame's prompter, with duplicate checks and a warning for files on a network
 * file system. Next checks the chosen mode, writes the sources into the frame's WizardState and
 * selects page 1 (single file) or page 2 (multiple files). Preview reuses the single-file path for
 * a marked local row.
 */
#include "app/welcome_view.h"

#include <sys/vfs.h>

#include <QFileInfo>
#include <QKeyEvent>

#include "app/main_frame.h"
#include "app/save_options_dialogs.h"

namespace app {

namespace {

const char* const kNetworkWarning =
    "You are selecting the file from network. \r\nIt's advisable to copy the file to local "
    "computer for better preview and saving results ";
const char* const kNetworkWarningList =
    "You are selecting the file from network. \r\nIt's advisable to copy the file to local "
    "computer for better saving results ";

// This is a case-insensitive substring test, not a suffix test, so "a.nsf.bak" passes as well as
// "A.NSF".
bool hasNsf(const QString& path) {
    return path.toUpper().contains(".NSF");
}

}  // namespace

bool onNetworkFileSystem(const QString& path) {
    struct statfs info {};
    // A path that statfs cannot read, such as a missing file or one without access, counts as
    // local, so no warning is shown for it.
    if (::statfs(QFile::encodeName(path).constData(), &info) != 0) return false;
    switch (static_cast<unsigned long>(info.f_type)) {
        case 0x6969:      // NFS
        case 0x517B:      // SMB
        case 0xFF534D42:  // CIFS
        case 0xFE534D42:  // SMB2
        case 0x5346414F:  // AFS
        case 0x00C36400:  // Ceph
            return true;
        default:
            return false;
    }
}

C1QuillWelcomeView::C1QuillWelcomeView(CMainFrame& frame, QWidget* parent)
    : CQuillCommonBaseView(frame, 0, parent) {
    single_ = new QRadioButton("Select this option to convert single NSF file", this);
    single_->setObjectName("single");
    multiple_ = new QRadioButton("Select this option to convert multiple NSF file(s)", this);
    multiple_->setObjectName("multiple");
    path_ = new QLineEdit(this);
    path_->setObjectName("path");
    browse_ = new QToolButton(this);
    browse_->setText("...");
    browse_->setObjectName("browse");
    addFile_ = pageButton("Add File", "addFile");
    list_ = new ui::CGridList(this);
    list_->setObjectName("files");
    list_->setColumns({"File Path", "Server"}, {500});
    list_->setTextElideMode(Qt::ElideMiddle);
    addFiles_ = pageButton("Add File(s)", "addFiles");
    addDomino_ = pageButton("Add Domino File(s)", "addDomino");
    remove_ = pageButton("Remove File", "remove");
    removeAll_ = pageButton("Remove  All Files", "removeAll");
    // browse_ and addFile_ both browse with the network warning, while addFilesRequest and
    // nextSingle browse without it.
    connect(single_, &QRadioButton::clicked, this, [this] { setMode(1); });
    connect(multiple_, &QRadioButton::clicked, this, [this] { setMode(2); });
    connect(browse_, &QToolButton::clicked, this, [this] { browseSingleFile(true); });
    connect(addFile_, &QPushButton::clicked, this, [this] { browseSingleFile(true); });
    connect(addFiles_, &QPushButton::clicked, this, [this] { addLocalFiles(); });
    connect(addDomino_, &QPushButton::clicked, this, [this] { frame_.openDominoDialog(); });
    connect(remove_, &QPushButton::clicked, this, [this] { removeFiles(); });
    connect(removeAll_, &QPushButton::clicked, this, [this] { removeAllFiles(); });
    // The page starts in multiple-file mode, and setMode also brings the radios and enable states
    // in line with mode_.
    setMode(2);
}

QPushButton* C1QuillWelcomeView::pageButton(const char* text, const char* name) {
    auto* b = new QPushButton(text, this);
    b->setObjectName(name);
    return b;
}

void C1QuillWelcomeView::layoutPage(int w, int h) {
    // Everything sits in a column from x=230 to 30 pixels from the right edge: for w=1000 the list
    // is 720 wide from x=250, and the four bottom buttons span 4*150+3*10 = 630 pixels from there.
    const int left = 230, right = w - 30;
    single_->setGeometry(left, 20, right - left, 24);
    path_->setGeometry(left + 20, 52, right - left - 20 - 160, 28);
    browse_->setGeometry(right - 150, 52, 36, 28);
    addFile_->setGeometry(right - 106, 52, 106, 28);
    multiple_->setGeometry(left, 100, right - left, 24);
    list_->setGeometry(left + 20, 132, right - left - 20, h - 132 - 112);
    const int y = h - 100, bw = 150;
    addFiles_->setGeometry(left + 20, y, bw, 30);
    addDomino_->setGeometry(left + 20 + (bw + 10), y, bw, 30);
    remove_->setGeometry(left + 20 + 2 * (bw + 10), y, bw, 30);
    removeAll_->setGeometry(left + 20 + 3 * (bw + 10), y, bw, 30);
}

QList<QWidget*> C1QuillWelcomeView::tabControls() const {
    // As they stand: the single-file row under its radio, then the list under the other.
    return {single_, path_,     browse_,    addFile_, multiple_,
            list_,   addFiles_, addDomino_, remove_,  removeAll_};
}

void C1QuillWelcomeView::keyPressEvent(QKeyEvent* event) {
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter) {
        CQuillCommonBaseView::keyPressEvent(event);
        return;
    }
    // Enter presses the button that has the focus, as in a dialog; anywhere else (the path
    // field, a radio, the list) it presses Next.
    if (auto* button = qobject_cast<QAbstractButton*>(focusWidget());
        button && button->isVisible() && button->isEnabled() &&
        !qobject_cast<QRadioButton*>(button))
        button->click();
    else
        onNext();
    event->accept();
}

void C1QuillWelcomeView::setMode(int mode) {
    mode_ = mode;
    const bool single = mode == 1;
    single_->setChecked(single);
    multiple_->setChecked(!single);
    // Only one group is enabled at a time: mode 1 enables the path row and disables the list with
    // its four buttons, and any other mode does the reverse.
    for (QWidget* w : {static_cast<QWidget*>(path_), static_cast<QWidget*>(browse_),
                       static_cast<QWidget*>(addFile_)})
        w->setEnabled(single);
    for (QWidget* w : {static_cast<QWidget*>(list_), static_cast<QWidget*>(addFiles_),
                       static_cast<QWidget*>(addDomino_), static_cast<QWidget*>(remove_),
                       static_cast<QWidget*>(removeAll_)})
        w->setEnabled(!single);
}

void C1QuillWelcomeView::onActivated() {
    // Activation selects a mode and applies its enable rule: selecting the radio alone left
    // the single-file controls enabled under the multiple-file radio.
    setMode(preselected_ ? 1 : 2);
    // The preselection counts for one activation only, and every later activation starts in
    // multiple-file mode again.
    preselected_ = false;
    showButtons(true, false, true, false, true);
    update();
}

void C1QuillWelcomeView::preselect(const QString& path) {
    path_->setText(path);
    preselected_ = true;
    setMode(1);
}

void C1QuillWelcomeView::addFilesRequest() {
    if (mode_ == 1)
        browseSingleFile(false);
    else
        addLocalFiles();
}

void C1QuillWelcomeView::browseSingleFile(bool warnNetwork) {
    QString chosen = frame_.prompter().openFile(this);
    if (chosen.isEmpty()) return;
    path_->setText(chosen);
    if (warnNetwork && onNetworkFileSystem(chosen))
        frame_.prompter().message(this, kNetworkWarning);
}

void C1QuillWelcomeView::addLocalFiles() {
    QStringList chosen = frame_.prompter().openFiles(this);
    QList<QPair<QString, QString>> rows;
    // The current rows are gathered first so that each chosen path is checked both against the
    // list and against files added earlier in the same call.
    for (int i = 0; i < list_->rowCount(); ++i) rows.append({list_->cell(i, 0), list_->cell(i, 1)});
    for (const QString& path : chosen) {
        bool listed = false;
        // Only the path is compared, so a local file whose path is already listed under a Domino
        // server still counts as a duplicate.
        for (const auto& row : rows) listed = listed || row.first == path;
        if (listed) {
            frame_.prompter().message(this, path + " already exist in the list");
            continue;
        }
        rows.append({path, QString()});
    }
    // Refilled with every row inserted at the top, so the list shows the newest first.
    list_->clearRows();
    bool network = false;
    for (const auto& row : rows) {
        // Rows without .NSF in the path are dropped on every refill, including rows that were
        // already in the list.
        if (!hasNsf(row.first)) continue;
        // With the list showing A then B and C added, the rows are gathered as A, B, C and shown
        // as C, B, A.
        list_->insertRow(0, {row.first, row.second}, QIcon(":/icons/nsf.svg"));
        // Only rows with an empty server column are checked against the network, and one message
        // covers all of them.
        network = network || (row.second.isEmpty() && onNetworkFileSystem(row.first));
    }
    if (network) frame_.prompter().message(this, kNetworkWarningList);
}

void C1QuillWelcomeView::addDominoFiles(const QString& server, const QStringList& paths) {
    for (const QString& path : paths) {
        bool listed = false;
        // A Domino row is a duplicate only when both path and server match, so the same path may
        // be listed under two servers, or once locally and once on a server.
        for (int i = 0; i < list_->rowCount() && !listed; ++i)
            listed = list_->cell(i, 0) == path && list_->cell(i, 1) == server;
        if (!listed) list_->insertRow(0, {path, server}, QIcon(":/icons/nsf.svg"));
    }
}

void C1QuillWelcomeView::removeFiles() {
    QList<int> rows = list_->selectedRowNumbers();
    if (rows.isEmpty()) {
        frame_.prompter().message(this, "Please select file to remove");
        return;
    }
    // Walking the returned numbers backwards keeps the remaining numbers valid when they are
    // ascending, since removing a row shifts only the rows below it.
    for (int i = int(rows.size()) - 1; i >= 0; --i) list_->removeRow(rows[i]);
}

void C1QuillWelcomeView::removeAllFiles() {
    list_->clearRows();
}

void C1QuillWelcomeView::onNext() {
    if (mode_ == 1)
        nextSingle();
    else
        nextMultiple();
}

void C1QuillWelcomeView::nextSingle() {
    QString path = path_->text();
    // An empty field opens the file dialog instead of showing an error, and the user presses Next
    // again after choosing.
    if (path.isEmpty()) {
        browseSingleFile(false);
        return;
    }
    QFileInfo info(path);
    if (!info.exists() || info.isDir()) {
        frame_.prompter().message(this, "Please enter valid file");
        return;
    }
    openSingle(path);
}

void C1QuillWelcomeView::openSingle(const QString& path) {
    if (!hasNsf(path)) {
        frame_.prompter().message(this, "Please enter .NSF file");
        return;
    }
    // openSingle only gets a local path, either the field or a list row with an empty server, so
    // the server name is cleared.
    WizardState& state = frame_.state();
    state.sourceMode = 1;
    state.currentSourcePath = path.toStdString();
    state.currentServerName.clear();
    frame_.selectPage(1);
}

void C1QuillWelcomeView::nextMultiple() {
    if (list_->rowCount() == 0) {
        frame_.prompter().message(this,
                                  "Please add file to convert and then click on Export button");
        return;
    }
    if (!frame_.askSaveOptions(this)) return;
    WizardState& state = frame_.state();
    // Target kind 1 (PST file) needs an output folder, and a cancelled folder choice stops here
    // before any source is written.
    if (state.targetKind == 1) {
        QString folder = frame_.prompter().chooseFolder(this);
        if (folder.isEmpty()) return;
        state.chosenTargetFolder = folder.toStdString();
    }
    state.sourceMode = 2;
    // sourcePaths and sourceServers are filled in step, so index i in both describes list row i in
    // the order shown.
    state.sourcePaths.clear();
    state.sourceServers.clear();
    for (int i = 0; i < list_->rowCount(); ++i) {
        state.sourcePaths.push_back(list_->cell(i, 0).toStdString());
        state.sourceServers.push_back(list_->cell(i, 1).toStdString());
    }
    frame_.selectPage(2);
}

void C1QuillWelcomeView::onPreview() {
    int row = list_->markedRow();
    if (row < 0) {
        frame_.prompter().message(this, "Please select file from list to see preview");
        return;
    }
    // A non-empty server column marks a Domino row, which is refused here before openSingle.
    if (!list_->cell(row, 1).isEmpty()) {
        frame_.prompter().message(
            this,
            "The preview is not available for Domino server files,\r\n Please select any "
            "other file which does not belong to Domino Server and click Preview button");
        return;
    }
    openSingle(list_->cell(row, 0));
}

}  // namespace app
