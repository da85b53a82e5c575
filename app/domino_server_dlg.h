#pragma once
// "Domino Server File Selection": finds the Domino servers the Notes client knows (or takes one
// by name), lists the databases of the server the user clicks, and hands the checked ones to the
// source page. Both searches run on the wizard's worker runner; while one runs, the controls
// that could start another are disabled, Stop shows, and the close box is refused.
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/busy_indicator.h"
#include "ui/grid_list.h"

namespace app {

class CMainFrame;
class C1QuillWelcomeView;

class CDlgDominoServer : public QDialog {
public:
    CDlgDominoServer(CMainFrame& frame, C1QuillWelcomeView& page, QWidget* parent = nullptr);
    ~CDlgDominoServer() override;

    void addServer();
    void searchServers();
    // Lists the files of the server that carries the selection mark.
    void listServerFiles();
    void setAllChecked(bool checked);
    void addFiles();
    void stop();

    bool busy() const { return busy_; }
    // The server whose files the list shows: Add files them under it.
    QString listedServer() const { return listedServer_; }
    ui::CGridList* serverList() const { return servers_; }
    ui::CGridList* fileList() const { return files_; }
    QLabel* statusText() const { return status_; }
    CBusyIndicator* animation() const { return animation_; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    struct Search {
        int result = 0;
        std::string error;
        std::vector<std::string> names, fileNames, unreadable;
    };
    QPushButton* button(const char* text, const char* name);
    // Idle: every control enabled, Search shown. Busy: what could start a second search
    // disabled, Stop shown. Either way the status text is cleared.
    void setIdle(bool idle);
    // Clears the stop flags and starts `work` on the runner; `ended` runs once it has ended.
    void startWork(const QString& status, std::function<void(Search&)> work,
                   std::function<void(Search&)> ended);
    void serversFound(const Search& search);
    void filesFound(const Search& search);
    void insertServer(const QString& name);
    bool hasServer(const QString& name) const;

    CMainFrame& frame_;
    C1QuillWelcomeView& page_;
    bool busy_ = false;
    bool stopped_ = false;
    QString listedServer_;
    QLineEdit* name_;
    QPushButton* addServer_;
    ui::CGridList* servers_;
    CBusyIndicator* animation_;
    QLabel* status_;
    QPushButton* search_;
    QPushButton* stop_;
    QPushButton* selectAll_;
    QPushButton* unselectAll_;
    ui::CGridList* files_;
    QPushButton* add_;
    QPushButton* finish_;
};

}  // namespace app
