#pragma once
// C3QuillSaveNsfToPst: page 2, the save. On activation it starts the save road on a worker;
// the road reports through a queued observer, questions are answered on the user-interface
// thread, and Stop holds the road at its next checkpoint while the user decides.
#include <QLabel>
#include <QProgressBar>
#include <memory>

#include "app/common_base_view.h"
#include "app/queued_sinks.h"
#include "save/save_road.h"
#include "ui/grid_list.h"

namespace app {

class C3QuillSaveNsfToPst : public CQuillCommonBaseView {
public:
    C3QuillSaveNsfToPst(CMainFrame& frame, QWidget* parent = nullptr);
    ~C3QuillSaveNsfToPst() override;

    void onActivated() override;
    void onNext() override;
    void onBack() override;
    void onStop() override;

    // The close of the main window during a save: Stop without a question, cancelled answers
    // to open questions, the item in flight finishes and the store is committed; returns when
    // the worker has ended.
    void stopForClose();

    ui::CGridList* fileList() const { return list_; }
    // After the save: each item that did not reach the target, with its file, folder, note ID,
    // subject and reason; hidden when every item arrived.
    ui::CGridList* failedList() const { return failed_; }
    QLabel* statusLine() const { return status_; }
    QProgressBar* folderBar() const { return folderBar_; }
    save::SaveRoad* road() const { return road_.get(); }
    const std::vector<save::FileOutcome>& outcomes() const { return outcomes_; }

    // Observer calls, on the user-interface thread.
    void showStatus(const QString& text);
    void showFolderProgress(int percent, const QString& text);
    void showFileList(bool shown) { list_->setVisible(shown); }
    void addFileRow(const QString& path, const QString& status, const QString& server);
    void setFileStatus(int row, const QString& status);
    void storeWritten(const QString& pst) { written_.append(pst); }
    void setEnd(const QString& message, bool dialog) {
        endMessage_ = message;
        endDialog_ = dialog;
    }
    bool askExchangeServer(std::string& server, std::string& user, std::string& password);
    int askBodyFormat();
    WorkerQuestions& questions() { return questions_; }

protected:
    void layoutPage(int w, int h) override;

private:
    void saveEnded();
    void showFailedItems();
    save::SaveJob buildJob() const;

    QLabel* status_;
    QProgressBar* barB_;
    QProgressBar* barA_;
    QProgressBar* folderBar_;
    ui::CGridList* list_;
    ui::CGridList* failed_;
    std::unique_ptr<CoalescedProgress> progressA_, progressB_;
    std::unique_ptr<save::SaveObserver> observer_;
    std::unique_ptr<save::SaveRoad> road_;
    std::vector<save::FileOutcome> outcomes_;
    WorkerQuestions questions_;
    QStringList written_;
    QString mailbox_;  // "USER on SERVER" of the Exchange road, for the file list
    QString endMessage_;
    bool endDialog_ = false;
    bool closing_ = false;
    int processingRow_ = -1;
};

}  // namespace app
