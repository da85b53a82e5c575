#include "app/folder_tree_view.h"

#include <QPainter>

#include "app/main_frame.h"
#include "app/save_options_dialogs.h"
#include "notes/folders.h"

namespace app {

namespace {

constexpr int kRealName = Qt::UserRole;
constexpr int kEntries = Qt::UserRole + 1;

QIcon kindIcon(notes::ItemKind kind) {
    switch (kind) {
        case notes::kMail:
        case notes::kIconInbox:
        case notes::kIconSent:
            return QIcon(":/icons/mail.svg");
        case notes::kCalendar:
            return QIcon(":/icons/calendar.svg");
        case notes::kContact:
            return QIcon(":/icons/contact.svg");
        case notes::kTask:
            return QIcon(":/icons/todo.svg");
        case notes::kJournal:
            return QIcon(":/icons/journal.svg");
        default:
            return QIcon(":/icons/folder.svg");
    }
}

// The tree's feedback from the scan worker: each folder is a queued insertion.
class QueuedTree : public notes::FolderTreeSink {
public:
    QueuedTree(C2QuillFolderTreeView* page, HoldGate& gate) : page_(page), gate_(gate) {}
    void addFolder(const notes::FolderPath& path, notes::ItemKind icon, long entries) override {
        gate_.checkpoint();
        C2QuillFolderTreeView* page = page_;
        postTo(page, [page, path, icon, entries] { page->addFolder(path, icon, entries); });
    }

private:
    C2QuillFolderTreeView* page_;
    HoldGate& gate_;
};

}  // namespace

C2QuillFolderTreeView::C2QuillFolderTreeView(CMainFrame& frame, QWidget* parent)
    : CQuillCommonBaseView(frame, 1, parent) {
    tree_ = new QTreeWidget(this);
    tree_->setObjectName("tree");
    tree_->setHeaderHidden(true);
    tree_->setIconSize(QSize(16, 16));
    header_ = new QLabel("  Click any folder to view converted emails", this);
    header_->setObjectName("header");
    animation_ = new CBusyIndicator(this);
    animation_->setObjectName("animation");
    animation_->setRestPicture(QIcon(":/icons/folder.svg").pixmap(32, 32));
    nextButton()->setText("Export");
    connect(tree_, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int column) {
        if (column == 0 && !propagating_) propagateCheck(item);
    });
    progress_ = std::make_unique<CoalescedProgress>(
        this,
        [this](int percent, const std::string& text) {
            frame_.waitDialog().setProgress(percent);
            if (!text.empty()) frame_.waitDialog().setText(QString::fromStdString(text));
        },
        &frame_.runner().gate());
}

void C2QuillFolderTreeView::layoutPage(int w, int h) {
    header_->setGeometry(286, 20, w - 286 - 20, 24);
    animation_->setGeometry(250, 5, 32, 32);
    tree_->setGeometry(206, 56, std::max(260, (w - 206) / 3), h - 122);
}

void C2QuillFolderTreeView::paintEvent(QPaintEvent* event) {
    {
        QPainter p(this);
        p.fillRect(200, 50, width() - 200, height() - 60 - 50, QColor(172, 192, 205));
    }
    CQuillCommonBaseView::paintEvent(event);
}

void C2QuillFolderTreeView::onActivated() {
    if (frame_.runner().running()) return;
    showButtons(false, false, false, false, false);
    propagating_ = true;
    tree_->clear();
    root_ = new QTreeWidgetItem(tree_, QStringList{"NSF File"});
    root_->setData(0, kRealName, "NSF File");
    root_->setFlags(root_->flags() | Qt::ItemIsUserCheckable);
    root_->setCheckState(0, Qt::Unchecked);
    root_->setIcon(0, QIcon(":/icons/nsf.svg"));
    propagating_ = false;
    tree_->setEnabled(false);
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

    const std::string path = frame_.state().currentSourcePath;
    const std::string server = frame_.state().currentServerName;
    auto result = std::make_shared<std::pair<int, std::string>>(0, "");
    frame_.runner().start(
        [this, &reader, path, server, result] {
            notes::NotesThread thread;
            QueuedTree tree(this, frame_.runner().gate());
            reader.treeWindow = &tree;
            reader.progressWindow = progress_.get();
            result->first = reader.scanFolders({path, server, nullptr, 0});
            result->second = reader.lastError;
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
    showButtons(true, true, false, false, false);
    // After a Stop the reader's last error is a stale text from an earlier failure.
    if (result == 0 && !stopped_ && !error.empty())
        frame_.prompter().message(this, QString::fromStdString(error));
    frame_.reader().stopRequested = 0;
    frame_.target().setAbort(0);
    update();
}

void C2QuillFolderTreeView::addFolder(const notes::FolderPath& path, notes::ItemKind icon,
                                      long entries) {
    propagating_ = true;
    QTreeWidgetItem* current = root_;
    QStringList parts = QString::fromStdString(path).split('\\', Qt::SkipEmptyParts);
    for (const QString& part : parts) {
        QTreeWidgetItem* child = nullptr;
        for (int i = 0; i < current->childCount() && !child; ++i)
            if (current->child(i)->data(0, kRealName).toString() == part) child = current->child(i);
        if (!child) {
            child = new QTreeWidgetItem(current);
            child->setText(0, QString::fromStdString(notes::displayName(part.toStdString())));
            child->setData(0, kRealName, part);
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
    std::function<void(QTreeWidgetItem*)> set = [&](QTreeWidgetItem* parent) {
        for (int i = 0; i < parent->childCount(); ++i) {
            parent->child(i)->setCheckState(0, item->checkState(0));
            set(parent->child(i));
        }
    };
    set(item);
    propagating_ = false;
}

notes::FolderPath C2QuillFolderTreeView::folderPath(const QTreeWidgetItem* item) {
    std::string path;
    for (; item && item->parent(); item = item->parent())
        path = item->data(0, kRealName).toString().toStdString() + "\\" + path;
    return path;
}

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
    if (folders.empty()) {
        frame_.prompter().message(this, "Please select folder");
        return;
    }
    if (!frame_.askSaveOptions(this)) return;
    WizardState& state = frame_.state();
    if (state.targetKind == 1) {
        CDlgFileLocation location(frame_.prompter(), this);
        if (frame_.prompter().runDialog(location) != QDialog::Accepted) return;
        state.targetFolderPath = location.folder().toStdString();
        state.fileBaseName = location.fileName().toStdString();
        state.currentServerName.clear();
    }
    state.folderList = std::move(folders);
    frame_.selectPage(2);
}

void C2QuillFolderTreeView::onBack() {
    frame_.selectPage(0);
}

void C2QuillFolderTreeView::onStop() {
    if (frame_.askStop(this)) stopped_ = true;
}

}  // namespace app
