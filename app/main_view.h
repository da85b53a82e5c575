#pragma once
// COstrimEmlConverterGuiView: the main view. It hosts the three pages in a stacked widget
// (the tab control with hidden headers), carries the side buttons and the logo area, and sends
// each page its activation when it is selected.
#include <QStackedWidget>
#include <QToolButton>

namespace app {

class CMainFrame;
class CQuillCommonBaseView;
class C1QuillWelcomeView;
class C2QuillFolderTreeView;
class C3QuillSaveNsfToPst;

class COstrimEmlConverterGuiView : public QWidget {
public:
    explicit COstrimEmlConverterGuiView(CMainFrame& frame, QWidget* parent = nullptr);

    // Selects page n and sends it the activation, also when it is current already.
    void selectPage(int n);
    int currentPage() const { return pages_->currentIndex(); }
    CQuillCommonBaseView* page(int n) const;
    C1QuillWelcomeView* welcome() const { return welcome_; }
    C2QuillFolderTreeView* folderTree() const { return folderTree_; }
    C3QuillSaveNsfToPst* savePage() const { return save_; }

private:
    QToolButton* sideButton(const char* icon, const char* tip, const char* name);

    CMainFrame& frame_;
    QStackedWidget* pages_;
    C1QuillWelcomeView* welcome_;
    C2QuillFolderTreeView* folderTree_;
    C3QuillSaveNsfToPst* save_;
    QToolButton* locate_;
    QToolButton* convert_;
};

}  // namespace app
