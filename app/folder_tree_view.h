#pragma once
// C2QuillFolderTreeView: page 1, the folder tree of the single NSF file. On activation a worker
// scans the file's folders into a tree with check boxes; Next hands the checked folders, after
// the save options, to the save page.
#include <QLabel>
#include <QTreeWidget>
#include <memory>

#include "app/busy_indicator.h"
#include "app/common_base_view.h"
#include "app/queued_sinks.h"

namespace app {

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

protected:
    void layoutPage(int w, int h) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void scanEnded(int result, const std::string& error);
    void propagateCheck(QTreeWidgetItem* item);

    QTreeWidget* tree_;
    QLabel* header_;
    CBusyIndicator* animation_;  // turns while the folders are listed
    QTreeWidgetItem* root_ = nullptr;
    std::unique_ptr<CoalescedProgress> progress_;
    bool stopped_ = false;
    bool propagating_ = false;
};

}  // namespace app
