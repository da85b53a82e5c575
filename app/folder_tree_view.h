#pragma once
// C2QuillFolderTreeView: page 1, the folder tree of the single NSF file. On activation a worker
// scans the file's folders into a tree with check boxes; Next hands the checked folders, after
// the save options, to the save page. A click on a folder name lists its items into the item
// list on a worker; a click on a row (or the release of Up or Down) shows its preview below.
#include <QLabel>
#include <QSplitter>
#include <QTreeWidget>
#include <memory>

#include "app/busy_indicator.h"
#include "app/common_base_view.h"
#include "app/queued_sinks.h"
#include "preview/pane/preview_pane.h"
#include "ui/grid_list.h"

namespace app {

class KindIcons;

class C2QuillFolderTreeView : public CQuillCommonBaseView {
public:
    C2QuillFolderTreeView(CMainFrame& frame, QWidget* parent = nullptr);

    void onActivated() override;
    void onNext() override;
    void onBack() override;
    void onStop() override;

    QTreeWidget* tree() const { return tree_; }
    CBusyIndicator* animation() const { return animation_; }
    // Inserts a FolderPath below the root "NSF File", one level per "\"-separated component.
    void addFolder(const notes::FolderPath& path, notes::ItemKind icon, long entries);
    // The folder paths of the checked items, depth-first in tree order; the root is left out.
    std::vector<notes::FolderPath> checkedFolders() const;
    static notes::FolderPath folderPath(const QTreeWidgetItem* item);

    ui::CGridList* itemList() const { return items_; }
    previewpane::CPreviewPane* pane() const { return pane_; }
    QSplitter* splitter() const { return split_; }
    QSplitter* previewSplitter() const { return previewSplit_; }
    // A folder clicked: lists its items on a worker. False when a worker runs already.
    bool listFolder(const notes::FolderPath& path);
    // A row selected: composes its preview on this thread and shows it in the pane.
    void previewRow(int row);
    // The icon of an item kind in the tree and the list, made once on this thread; the listing
    // worker copies it into its rows.
    const QIcon& kindIcon(notes::ItemKind kind) const;
    // Rows posted by the listing worker.
    void addRows(std::vector<ui::GridModel::Row> rows);

protected:
    void layoutPage(int w, int h) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void scanEnded(int result, const std::string& error);
    void listingEnded();
    void setBusy(bool busy);
    void saveSplitters();
    bool askLargeBody(bool& dontAskAgain);
    void propagateCheck(QTreeWidgetItem* item);

    QTreeWidget* tree_;
    ui::CGridList* items_;
    previewpane::CPreviewPane* pane_;
    QSplitter* split_;         // tree | list and pane
    QSplitter* previewSplit_;  // list above the pane
    notes::FolderPath listedPath_;
    QLabel* header_;
    CBusyIndicator* animation_;  // turns while the folders are listed
    QTreeWidgetItem* root_ = nullptr;
    std::unique_ptr<CoalescedProgress> progress_;
    bool stopped_ = false;
    bool propagating_ = false;
    std::shared_ptr<const KindIcons> icons_;
};

}  // namespace app
