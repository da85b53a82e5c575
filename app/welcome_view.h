#pragma once
// C1QuillWelcomeView: page 0, the source selection. One NSF file (which the folder tree page
// then shows) or a list of files, local and on Domino servers, saved one after the other.
#include <QLineEdit>
#include <QRadioButton>
#include <QToolButton>

#include "app/common_base_view.h"
#include "ui/grid_list.h"

namespace app {

// Whether a path lies on a network file system (NFS, SMB/CIFS, AFS, Ceph).
bool onNetworkFileSystem(const QString& path);

class C1QuillWelcomeView : public CQuillCommonBaseView {
public:
    C1QuillWelcomeView(CMainFrame& frame, QWidget* parent = nullptr);

    void onNext() override;
    void onPreview() override;
    void onActivated() override;

    int mode() const { return mode_; }
    void setMode(int mode);
    // A file given on the command line: single-file mode with the path in the field.
    void preselect(const QString& path);
    // The tool bar's and side buttons' add request.
    void addFilesRequest();
    void browseSingleFile(bool warnNetwork);
    void addLocalFiles();
    // Rows from the Domino server selection: (path, server) pairs not listed yet, at the top.
    void addDominoFiles(const QString& server, const QStringList& paths);
    void removeFiles();
    void removeAllFiles();

    QLineEdit* pathField() const { return path_; }
    ui::CGridList* fileList() const { return list_; }

protected:
    void layoutPage(int w, int h) override;
    void keyPressEvent(QKeyEvent* event) override;
    QList<QWidget*> tabControls() const override;

private:
    QPushButton* pageButton(const char* text, const char* name);
    void nextSingle();
    void nextMultiple();
    // Single-file mode on `path`, to the folder tree; "Please enter .NSF file" when it is none.
    void openSingle(const QString& path);

    int mode_ = 2;
    bool preselected_ = false;
    QRadioButton* single_;
    QRadioButton* multiple_;
    QLineEdit* path_;
    QToolButton* browse_;
    QPushButton* addFile_;
    ui::CGridList* list_;
    QPushButton* addFiles_;
    QPushButton* addDomino_;
    QPushButton* remove_;
    QPushButton* removeAll_;
};

}  // namespace app
