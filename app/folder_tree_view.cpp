/*
 * Runs the wizard's folder page. On activation a worker scans the source's folders into a
 * checkable tree; a click on a folder name starts a second worker that lists its items into a
 * sortable list; and a click or an arrow key on a row composes a preview on the user-interface
 * thread. Worker output reaches the widgets only through posted calls, one per folder from
 * QueuedTree and batches of rows from QueuedRows, and each folder and row passes the runner's
 * gate. The reader and its stop flags serve every worker, so each start clears them and each end
 * step clears them again. Export collects the checked folders into the wizard state and selects
 * page 2.
 */
#include "app/folder_tree_view.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPainter>
#include <QStyle>
#include <chrono>

#include "app/main_frame.h"
#include "app/save_options_dialogs.h"
#include "notes/folders.h"
#include "preview/preview_document.h"

namespace app {

// The icons of the item kinds. Each is made once, on the user-interface thread: an icon made
// from its file for every row parsed the SVG again per row, in the listing worker, and kept an
// engine and a pixmap cache per row.
class KindIcons {
public:
    KindIcons()
        : mail_(":/icons/mail.svg"),
          calendar_(":/icons/calendar.svg"),
          contact_(":/icons/contact.svg"),
          todo_(":/icons/todo.svg"),
          journal_(":/icons/journal.svg"),
          folder_(":/icons/folder.svg") {}

    // The mail kind and both of its icon variants share one icon, and any kind not listed here
    // gets the folder icon.
    const QIcon& of(notes::ItemKind kind) const {
        switch (kind) {
            case notes::kMail:
            case notes::kIconInbox:
            case notes::kIconSent:
                return mail_;
            case notes::kCalendar:
                return calendar_;
            case notes::kContact:
                return contact_;
            case notes::kTask:
                return todo_;
            case notes::kJournal:
                return journal_;
            default:
                return folder_;
        }
    }

private:
    QIcon mail_, calendar_, contact_, todo_, journal_, folder_;
};

namespace {

// kRealName holds the folder's raw name part, which both the tree lookup and folderPath use. The
// visible text may be a different display name. kEntries holds the item count given with the
// folder.
constexpr int kRealName = Qt::UserRole;
constexpr int kEntries = Qt::UserRole + 1;

// The tree's feedback from the scan worker: each folder is a queued insertion.
class QueuedTree : public notes::FolderTreeSink {
public:
    QueuedTree(C2QuillFolderTreeView* page, HoldGate& gate) : page_(page), gate_(gate) {}
    // Only a copy of the pointer and values goes into the posted call, because the worker must not
    // touch the tree itself.
    void addFolder(const notes::FolderPath& path, notes::ItemKind icon, long entries) override {
        gate_.checkpoint();
        C2QuillFolderTreeView* page = page_;
        postTo(page, [page, path, icon, entries] { page->addFolder(path, icon, entries); });
    }

private:
    C2QuillFolderTreeView* page_;
    HoldGate& gate_;
};

// The item list's feedback from the listing worker: rows gathered into batches, each batch one
// queued call, so that a folder of many thousand items fills without holding the event loop.
// A batch goes when it is large or has waited 50 ms.
class QueuedRows : public notes::PreviewRowSink {
public:
    QueuedRows(C2QuillFolderTreeView* page, HoldGate& gate) : page_(page), gate_(gate) {}
    ~QueuedRows() override { flush(); }

    // The 50 ms test runs only when a row arrives. A short batch left after the last row waits for
    // the explicit flush or the destructor.
    void addRow(notes::PreviewRow row) override {
        gate_.checkpoint();
        ui::GridModel::Row r;
        for (const std::string& cell : row.columns) r.cells.append(QString::fromStdString(cell));
        r.icon = page_->kindIcon(row.kind);
        r.data = qint64(row.noteId);
        batch_.push_back(std::move(r));
        const auto now = std::chrono::steady_clock::now();
        if (batch_.size() >= kBatchRows || now - last_ >= std::chrono::milliseconds(50)) flush();
    }

    // The clock restarts even when nothing is sent, so the 50 ms are counted from the last flush
    // attempt.
    void flush() {
        last_ = std::chrono::steady_clock::now();
        if (batch_.empty()) return;
        C2QuillFolderTreeView* page = page_;
        postTo(page,
               [page, rows = std::move(batch_)]() mutable { page->addRows(std::move(rows)); });
        batch_ = {};
    }

private:
    static constexpr size_t kBatchRows = 1000;
    C2QuillFolderTreeView* page_;
    HoldGate& gate_;
    std::vector<ui::GridModel::Row> batch_;
    std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
};

}  // namespace

C2QuillFolderTreeView::C2QuillFolderTreeView(CMainFrame& frame, QWidget* parent)
    : CQuillCommonBaseView(frame, 1, parent), icons_(std::make_shared<const KindIcons>()) {
    split_ = new QSplitter(Qt::Horizontal, this);
    split_->setObjectName("splitter");
    split_->setChildrenCollapsible(false);
    tree_ = new QTreeWidget(split_);
    tree_->setObjectName("tree");
    tree_->setHeaderHidden(true);
    tree_->setIconSize(QSize(16, 16));
    previewSplit_ = new QSplitter(Qt::Vertical, split_);
    previewSplit_->setObjectName("previewSplitter");
    previewSplit_->setChildrenCollapsible(false);
    items_ = new ui::CGridList(previewSplit_);
    items_->setObjectName("itemList");
    items_->setColumns({"From", "Subject", "Date", "Size in Bytes", "Attachment"},
                       {150, 260, 150, 90, 160});
    items_->setSelectionMode(QAbstractItemView::SingleSelection);
    items_->setBackground(QColor(255, 255, 230));
    // Column 3 is Size in Bytes, so that column counts as numeric.
    items_->gridModel()->setNumericColumns({3});
    items_->setSortable(true);
    items_->setIconSize(QSize(16, 16));
    items_->installEventFilter(this);
    pane_ = new previewpane::CPreviewPane(previewSplit_);
    split_->setStretchFactor(0, 1);
    split_->setStretchFactor(1, 3);
    previewSplit_->setStretchFactor(0, 2);
    previewSplit_->setStretchFactor(1, 3);
    // The list above the pane, the pane the larger part, until the user moves them.
    split_->setSizes({260, 780});
    previewSplit_->setSizes({200, 320});
    // On a first run there is no saved state: restoreState then fails and the sizes set above
    // remain.
    split_->restoreState(frame_.settings().value("FolderTreePage/Splitter").toByteArray());
    previewSplit_->restoreState(
        frame_.settings().value("FolderTreePage/PreviewSplitter").toByteArray());
    connect(split_, &QSplitter::splitterMoved, this, [this] { saveSplitters(); });
    connect(previewSplit_, &QSplitter::splitterMoved, this, [this] { saveSplitters(); });
    connect(items_, &QAbstractItemView::clicked, this,
            [this](const QModelIndex& index) { previewRow(index.row()); });
    tree_->viewport()->installEventFilter(this);
    header_ = new QLabel("  Click any folder to view converted emails", this);
    header_->setObjectName("header");
    animation_ = new CBusyIndicator(this);
    animation_->setObjectName("animation");
    animation_->setRestPicture(QIcon(":/icons/folder.svg").pixmap(32, 32));
    nextButton()->setText("Export");
    // While propagating_ is set the tree is being changed by code, so those check changes do not
    // cascade again.
    connect(tree_, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int column) {
        if (column == 0 && !propagating_) propagateCheck(item);
    });
    progress_ = std::make_unique<CoalescedProgress>(
        this,
        [this](int percent, const std::string& text) {
            // An empty text leaves the wait dialog's current text in place; only the percentage
            // moves.
            frame_.waitDialog().setProgress(percent);
            if (!text.empty()) frame_.waitDialog().setText(QString::fromStdString(text));
        },
        &frame_.runner().gate());
}

void C2QuillFolderTreeView::layoutPage(int w, int h) {
    // The header starts at x 286, just right of the 32-pixel indicator at 250. The splitter starts
    // at 203, past the 200-pixel panel, and for a height h it ends at h − 63, above the buttons at
    // h − 50.
    header_->setGeometry(286, 20, w - 286 - 20, 24);
    animation_->setGeometry(250, 5, 32, 32);
    split_->setGeometry(203, 53, w - 206, h - 116);
}

void C2QuillFolderTreeView::saveSplitters() {
    frame_.settings().setValue("FolderTreePage/Splitter", split_->saveState());
    frame_.settings().setValue("FolderTreePage/PreviewSplitter", previewSplit_->saveState());
}

bool C2QuillFolderTreeView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == items_ && event->type() == QEvent::KeyRelease) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Auto-repeated releases are skipped, so holding an arrow key previews only the row where
        // the key is let go.
        if ((key->key() == Qt::Key_Up || key->key() == Qt::Key_Down) && !key->isAutoRepeat())
            previewRow(items_->currentIndex().row());
    } else if (watched == tree_->viewport() && event->type() == QEvent::MouseButtonRelease) {
        // A click on a folder's name (or its picture) lists it; a click on its check box only
        // checks it.
        const auto* mouse = static_cast<QMouseEvent*>(event);
        QTreeWidgetItem* item = tree_->itemAt(mouse->position().toPoint());
        if (item && mouse->button() == Qt::LeftButton) {
            const QRect rect = tree_->visualItemRect(item);
            const int box = tree_->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, tree_);
            // The check box is taken to fill the start of the item rectangle, plus 4 pixels of
            // slack.
            if (mouse->position().x() > rect.left() + box + 4) {
                tree_->setCurrentItem(item);
                const notes::FolderPath path = folderPath(item);
                // The root's path is empty, so a click on the root lists nothing.
                if (!path.empty()) listFolder(path);
            }
        }
    }
    // The event is always passed on, so the list and the tree still get their keys and clicks.
    return CQuillCommonBaseView::eventFilter(watched, event);
}

void C2QuillFolderTreeView::paintEvent(QPaintEvent* event) {
    {
        // The painter is scoped so that it ends before the base class opens its own painter on
        // this widget; a widget can have only one active painter at a time.
        QPainter p(this);
        p.fillRect(200, 50, width() - 200, height() - 60 - 50, QColor(172, 192, 205));
    }
    CQuillCommonBaseView::paintEvent(event);
}

void C2QuillFolderTreeView::onActivated() {
    // While any worker runs, the page keeps its current tree and state.
    if (frame_.runner().running()) return;
    showButtons(false, false, false, false, false);
    // The guard keeps the root's first check state from firing propagateCheck.
    propagating_ = true;
    tree_->clear();
    root_ = new QTreeWidgetItem(tree_, QStringList{"NSF File"});
    root_->setData(0, kRealName, "NSF File");
    root_->setFlags(root_->flags() | Qt::ItemIsUserCheckable);
    root_->setCheckState(0, Qt::Unchecked);
    root_->setIcon(0, QIcon(":/icons/nsf.svg"));
    propagating_ = false;
    // Both views stay disabled until scanEnded, so no click can start a listing while the scan
    // uses the reader.
    tree_->setEnabled(false);
    items_->setEnabled(false);
    items_->clearRows();
    pane_->clearHeaderTexts();
    pane_->setKind(preview::kPreviewNone);
    pane_->showMessage(0);
    animation_->setSpinning(true);
    stopped_ = false;

    notes::NotesReader& reader = frame_.reader();
    // The previous worker has ended (the runner allows one): the flags are cleared once, here,
    // and the reader gets its own copy of the setting for this scan.
    reader.stopRequested = 0;
    frame_.target().setAbort(0);
    reader.includeAllViews = frame_.state().includeAllViews ? 1 : 0;

    CProcessWaitDlg& wait = frame_.waitDialog();
    wait.setText("Please wait while enumerating folders");
    wait.setProgress(0);
    wait.show();

    // Path and server are copied so that the worker reads fixed values, not the wizard state.
    const std::string path = frame_.state().currentSourcePath;
    const std::string server = frame_.state().currentServerName;
    // The worker writes the result and the end step reads it; the shared pointer keeps it alive
    // between the two.
    auto result = std::make_shared<std::pair<int, std::string>>(0, "");
    frame_.runner().start(
        [this, &reader, path, server, result] {
            notes::NotesThread thread;
            QueuedTree tree(this, frame_.runner().gate());
            reader.treeWindow = &tree;
            reader.progressWindow = progress_.get();
            result->first = reader.scanFolders({path, server, nullptr, 0});
            result->second = reader.lastError;
            // The sinks live on the worker's stack, so the reader's pointers to them are cleared
            // before the worker returns.
            reader.treeWindow = nullptr;
            reader.progressWindow = nullptr;
            progress_->flush();
        },
        [this, result] { scanEnded(result->first, result->second); });
}

void C2QuillFolderTreeView::scanEnded(int result, const std::string& error) {
    root_->setExpanded(true);
    animation_->setSpinning(false);
    frame_.waitDialog().hide();
    tree_->setEnabled(true);
    items_->setEnabled(true);
    pane_->showMessage(3);
    // Only Next and Back become visible.
    showButtons(true, true, false, false, false);
    // After a Stop the reader's last error is a stale text from an earlier failure.
    if (result == 0 && !stopped_ && !error.empty())
        frame_.prompter().message(this, QString::fromStdString(error));
    // The flags are cleared again after the error check, leaving them clear for the next user of
    // the reader.
    frame_.reader().stopRequested = 0;
    frame_.target().setAbort(0);
    update();
}

// The page's busy state while a folder's items are listed, and the state it comes back to.
void C2QuillFolderTreeView::setBusy(bool busy) {
    // Next and Back show only when idle; Exit, Stop and Preview stay hidden either way.
    showButtons(!busy, !busy, false, false, false);
    tree_->setEnabled(!busy);
    items_->setEnabled(!busy);
    CProcessWaitDlg& wait = frame_.waitDialog();
    if (busy) {
        wait.setText("");
        wait.setProgress(0);
        wait.show();
    } else {
        wait.hide();
    }
}

bool C2QuillFolderTreeView::listFolder(const notes::FolderPath& path) {
    WorkerRunner& runner = frame_.runner();
    // It returns false without changing anything when a worker already runs; otherwise it returns
    // what runner.start returns.
    if (runner.running()) return false;
    notes::NotesReader& reader = frame_.reader();
    reader.stopRequested = 0;
    frame_.target().setAbort(0);
    listedPath_ = path;
    stopped_ = false;
    setBusy(true);
    pane_->clearHeaderTexts();
    pane_->setPreviewString("");
    pane_->setHtml("");
    pane_->setKind(preview::kPreviewNone);
    pane_->showMessage(6);
    items_->clearRows();
    // A section of −1 clears the sort indicator, so new rows are shown in the order the reader
    // gives them.
    items_->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    return runner.start(
        [this, &reader, path] {
            notes::NotesThread thread;
            QueuedRows rows(this, frame_.runner().gate());
            reader.progressWindow = progress_.get();
            reader.listFolderItems(path, rows);
            reader.progressWindow = nullptr;
            // Flushing here posts the last short batch before the worker ends, so it is queued
            // ahead of the end step.
            rows.flush();
            progress_->flush();
        },
        // The list and the tree come back only here, once the worker has ended: enabled at the
        // end of the worker itself, a click in between started a second user of the reader.
        [this] { listingEnded(); });
}

const QIcon& C2QuillFolderTreeView::kindIcon(notes::ItemKind kind) const {
    return icons_->of(kind);
}

void C2QuillFolderTreeView::addRows(std::vector<ui::GridModel::Row> rows) {
    items_->appendRows(std::move(rows));
}

void C2QuillFolderTreeView::listingEnded() {
    // The message is chosen by whether any row arrived.
    pane_->showMessage(items_->rowCount() == 0 ? 2 : 3);
    setBusy(false);
    frame_.reader().stopRequested = 0;
    frame_.target().setAbort(0);
    update();
}

bool C2QuillFolderTreeView::askLargeBody(bool& dontAskAgain) {
    QMessageBox box(QMessageBox::Question, kAppTitle, preview::kLargeBodyText,
                    QMessageBox::Ok | QMessageBox::Cancel, this);
    auto* check = new QCheckBox(preview::kDontShowAgainText, &box);
    box.setCheckBox(check);
    const int answer = frame_.prompter().runDialog(box);
    // The check box is read whatever button was pressed.
    dontAskAgain = check->isChecked();
    return answer == QMessageBox::Ok || answer == QDialog::Accepted;
}

void C2QuillFolderTreeView::previewRow(int row) {
    // The reader serves one user at a time: no preview while a worker lists or scans.
    if (row < 0 || row >= items_->rowCount() || frame_.runner().running()) return;
    notes::PreviewRow cells;
    // The five cells are copied in column order for headerTexts; the note id was stored in the row
    // data by QueuedRows.
    for (int c = 0; c < 5; ++c) cells.columns[size_t(c)] = items_->cell(row, c).toStdString();
    const uint32_t noteId = uint32_t(items_->rowData(row));

    pane_->clearHeaderTexts();
    pane_->setPreviewString("");
    pane_->setHtml("");
    pane_->showMessage(4);
    // repaint rather than update draws the waiting message now, before composePreview holds this
    // thread.
    pane_->repaint();
    const preview::Preview p =
        preview::composePreview(frame_.reader(), noteId, [this]() -> preview::LargeBodyAnswer {
            preview::LargeBodyAnswer answer;
            answer.show = askLargeBody(answer.dontAskAgain);
            return answer;
        });
    pane_->clearHeaderTexts();
    pane_->setKind(p.kindCode);
    // When the preview has no kind, the pane shows a message and the header and body stay empty.
    if (p.kindCode == preview::kPreviewNone) {
        pane_->showMessage(5);
        return;
    }
    const preview::HeaderTexts h = preview::headerTexts(p.kindCode, cells);
    pane_->setHeaderTexts(h.text1, h.sender, h.subject, h.date, h.text5);
    pane_->setPreviewString(p.document);
    pane_->setHtml(p.html);
    pane_->showPreview(p.attachmentNames, p.attachmentSizes);
}

void C2QuillFolderTreeView::addFolder(const notes::FolderPath& path, notes::ItemKind icon,
                                      long entries) {
    // The guard stops the check states set below from propagating down to children.
    propagating_ = true;
    QTreeWidgetItem* current = root_;
    // Empty parts are skipped, so a path with a trailing backslash, as folderPath makes, finds the
    // same items.
    QStringList parts = QString::fromStdString(path).split('\\', Qt::SkipEmptyParts);
    for (const QString& part : parts) {
        QTreeWidgetItem* child = nullptr;
        // Children are matched by raw name. For "A\B" with neither present, A is made under the
        // root and B under A, and the root and A are checked and turned bold.
        for (int i = 0; i < current->childCount() && !child; ++i)
            if (current->child(i)->data(0, kRealName).toString() == part) child = current->child(i);
        if (!child) {
            child = new QTreeWidgetItem(current);
            child->setText(0, QString::fromStdString(notes::displayName(part.toStdString())));
            child->setData(0, kRealName, part);
            // Icon and entry count come from the call that first makes the item; later calls for a
            // deeper path reuse it unchanged.
            child->setData(0, kEntries, qlonglong(entries));
            child->setIcon(0, kindIcon(icon));
            child->setFlags(child->flags() | Qt::ItemIsUserCheckable);
            child->setCheckState(0, Qt::Checked);
            current->setCheckState(0, Qt::Checked);
            QFont bold = current->font(0);
            bold.setBold(true);
            current->setFont(0, bold);
        }
        current = child;
    }
    root_->setExpanded(true);
    propagating_ = false;
}

void C2QuillFolderTreeView::propagateCheck(QTreeWidgetItem* item) {
    propagating_ = true;
    // Every descendant, at any depth, takes the state of the item that changed.
    std::function<void(QTreeWidgetItem*)> set = [&](QTreeWidgetItem* parent) {
        for (int i = 0; i < parent->childCount(); ++i) {
            parent->child(i)->setCheckState(0, item->checkState(0));
            set(parent->child(i));
        }
    };
    set(item);
    propagating_ = false;
}

// For Inbox under Mail under the root, the path becomes "Inbox\" and then "Mail\Inbox\". The loop
// stops at the root, so the root adds nothing and a trailing backslash is left.
notes::FolderPath C2QuillFolderTreeView::folderPath(const QTreeWidgetItem* item) {
    std::string path;
    for (; item && item->parent(); item = item->parent())
        path = item->data(0, kRealName).toString().toStdString() + "\\" + path;
    return path;
}

// The walk is pre-order and lists each checked item separately, so a checked parent comes before
// its checked children.
std::vector<notes::FolderPath> C2QuillFolderTreeView::checkedFolders() const {
    std::vector<notes::FolderPath> paths;
    std::function<void(const QTreeWidgetItem*)> walk = [&](const QTreeWidgetItem* item) {
        // The root's path is empty: saving it saved nothing and still read as complete.
        if (item->checkState(0) == Qt::Checked && item->parent()) paths.push_back(folderPath(item));
        for (int i = 0; i < item->childCount(); ++i) walk(item->child(i));
    };
    if (root_) walk(root_);
    return paths;
}

void C2QuillFolderTreeView::onNext() {
    std::vector<notes::FolderPath> folders = checkedFolders();
    // With nothing checked the page stays as it is.
    if (folders.empty()) {
        frame_.prompter().message(this, "Please select folder");
        return;
    }
    if (!frame_.askSaveOptions(this)) return;
    WizardState& state = frame_.state();
    // For target kind 1 a file location is asked for; a cancel keeps the page and leaves the state
    // unchanged.
    if (state.targetKind == 1) {
        CDlgFileLocation location(frame_.prompter(), this);
        if (frame_.prompter().runDialog(location) != QDialog::Accepted) return;
        state.targetFolderPath = location.folder().toStdString();
        state.fileBaseName = location.fileName().toStdString();
        state.currentServerName.clear();
    }
    // The folders are stored only after every question has been answered.
    state.folderList = std::move(folders);
    frame_.selectPage(2);
}

void C2QuillFolderTreeView::onBack() {
    frame_.selectPage(0);
}

void C2QuillFolderTreeView::onStop() {
    // stopped_ is set only when the question is confirmed, and scanEnded then shows no error.
    if (frame_.askStop(this)) stopped_ = true;
}

}  // namespace app
