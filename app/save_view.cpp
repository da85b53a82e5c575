/*
 * The save page: when activated it starts a save road on the frame's worker runner and shows its
 * run in a status line, three progress bars and a file list, then the outcome of each file and the
 * items that failed. The worker reaches the page only through QueuedSaveObserver, which posts each
 * call to the user-interface thread; its two item progress sinks are coalesced and pass the
 * runner's gate. Questions of the road go through questions_ and wait for the page's answer. Stop
 * holds the worker while it asks; a close requests a stop, cancels questions and waits for the
 * worker.
 */
#include "app/save_view.h"

#include <QFileInfo>
#include <QHeaderView>

#include "app/main_frame.h"
#include "app/save_options_dialogs.h"

namespace app {

namespace {

// fromStdString reads the bytes as UTF-8.
QString q(const std::string& text) {
    return QString::fromStdString(text);
}

// The save road's observer: every call is queued to the page on the user-interface thread;
// questions block the worker until the page answers (or a close cancels them).
class QueuedSaveObserver : public save::SaveObserver {
public:
    // The page owns both progress objects and the observer; the observer only points at them.
    QueuedSaveObserver(C3QuillSaveNsfToPst* page, CoalescedProgress* a, CoalescedProgress* b)
        : page_(page), a_(a), b_(b) {}

    void setStatus(const std::string& text) override {
        // The text is captured by value: the worker's string may be gone when the queued call
        // runs.
        post([text](C3QuillSaveNsfToPst* p) { p->showStatus(q(text)); });
    }
    void setFolderProgress(int percent, const std::string& text) override {
        post([percent, text](C3QuillSaveNsfToPst* p) { p->showFolderProgress(percent, q(text)); });
    }
    void showFileList(bool shown) override {
        post([shown](C3QuillSaveNsfToPst* p) { p->showFileList(shown); });
    }
    void addFileRow(const std::string& path, const std::string& status,
                    const std::string& server) override {
        post([=](C3QuillSaveNsfToPst* p) { p->addFileRow(q(path), q(status), q(server)); });
    }
    void setFileStatus(size_t row, const std::string& status) override {
        post([row, status](C3QuillSaveNsfToPst* p) { p->setFileStatus(int(row), q(status)); });
    }
    // Handed out directly: these sinks queue their own updates and coalesce them.
    notes::ItemProgress* itemProgressA() override { return a_; }
    notes::ItemProgress* itemProgressB() override { return b_; }
    bool askExchangeServer(std::string& server, std::string& user, std::string& password) override {
        struct Answer {
            std::string server, user, password;
        };
        // Shared, so the dialog's answers land in storage that lives on even if the worker
        // returned after a cancel.
        auto answer = std::make_shared<Answer>();
        C3QuillSaveNsfToPst* page = page_;
        // Both a cancelled ask and a refused dialog (0) give false.
        int accepted = 0;
        if (!page->questions().ask(
                [page, answer] {
                    return int(
                        page->askExchangeServer(answer->server, answer->user, answer->password));
                },
                accepted) ||
            !accepted)
            return false;
        server = answer->server;
        user = answer->user;
        // The password is moved out rather than copied, so no extra copy stays in the answer.
        password = std::move(answer->password);
        return true;
    }
    int askBodyFormat() override {
        C3QuillSaveNsfToPst* page = page_;
        // 1 is both the start value and the answer when the question is cancelled.
        int format = 1;
        if (!page->questions().ask([page] { return page->askBodyFormat(); }, format)) return 1;
        return format;
    }
    void storeWritten(const std::string& pstPath) override {
        post([pstPath](C3QuillSaveNsfToPst* p) { p->storeWritten(q(pstPath)); });
    }
    void finished(const std::string& status, const std::string& message,
                  bool completionDialog) override {
        // Flushing first queues the last progress values ahead of the end, so they show before it.
        a_->flush();
        b_->flush();
        post([=](C3QuillSaveNsfToPst* p) {
            p->showStatus(q(status));
            p->setEnd(q(message), completionDialog);
        });
    }

private:
    void post(std::function<void(C3QuillSaveNsfToPst*)> call) {
        C3QuillSaveNsfToPst* page = page_;
        // postTo guards the page, so calls posted after its destruction are dropped.
        postTo(page, [page, call = std::move(call)] { call(page); });
    }

    C3QuillSaveNsfToPst* page_;
    CoalescedProgress* a_;
    CoalescedProgress* b_;
};

QProgressBar* makeBar(QWidget* parent, const char* name) {
    auto* bar = new QProgressBar(parent);
    bar->setObjectName(name);
    bar->setRange(0, 100);
    bar->setTextVisible(true);
    // An empty format shows no text in the bar until setBar gives one.
    bar->setFormat(QString());
    bar->hide();
    return bar;
}

void setBar(QProgressBar* bar, int percent, const QString& text) {
    bar->setValue(percent);
    // The format string carries the step's text in place of the percent.
    bar->setFormat(text);
}

}  // namespace

C3QuillSaveNsfToPst::C3QuillSaveNsfToPst(CMainFrame& frame, QWidget* parent)
    : CQuillCommonBaseView(frame, 2, parent), questions_(this) {
    status_ = new QLabel(this);
    status_->setObjectName("status");
    status_->setWordWrap(true);
    status_->hide();
    barB_ = makeBar(this, "itemProgressB");
    barA_ = makeBar(this, "itemProgressA");
    folderBar_ = makeBar(this, "folderProgress");
    list_ = new ui::CGridList(this);
    list_->setObjectName("files");
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setColumns({"File Name", "Status", "Server", "PST File", "Items"}, {});
    list_->setTextElideMode(Qt::ElideMiddle);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->hide();
    failed_ = new ui::CGridList(this);
    failed_->setObjectName("failedItems");
    failed_->setSelectionMode(QAbstractItemView::SingleSelection);
    failed_->setColumns({"File Name", "Folder", "Note ID", "Subject", "Reason"}, {});
    failed_->setWordWrap(false);
    // Headings at the left: a wide Reason column would centre its heading out of sight.
    failed_->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    failed_->hide();
    // Both sinks share the runner's gate, so a hold stops the worker at its next progress call.
    auto* gate = &frame_.runner().gate();
    progressA_ = std::make_unique<CoalescedProgress>(
        this, [this](int percent, const std::string& text) { setBar(barA_, percent, q(text)); },
        gate);
    progressB_ = std::make_unique<CoalescedProgress>(
        this, [this](int percent, const std::string& text) { setBar(barB_, percent, q(text)); },
        gate);
    // Built after the progress objects, whose addresses it keeps.
    observer_ = std::make_unique<QueuedSaveObserver>(this, progressA_.get(), progressB_.get());
}

C3QuillSaveNsfToPst::~C3QuillSaveNsfToPst() {
    // Waits here for a running save, so no queued call or worker step outlives the page's members.
    if (frame_.runner().running()) stopForClose();
}

void C3QuillSaveNsfToPst::layoutPage(int w, int h) {
    // A 1000 x 600 page gives x 250, width 700 and half 300: the list at y 20, 180 pixels high.
    const int x = 250, width = w - 300, half = h / 2;
    list_->setGeometry(x, 20, width, half - 120);
    // File Name 300, Status 200 and Server 200 pixels, and the PST each file went to beside
    // them: shares of the list's width, so that every column shows without scrolling.
    const int columns[] = {26, 18, 10, 28};
    // Width 700: column 0 gets 696 * 26 / 100 = 180 pixels. The shares add to 82; the Items column
    // is left as it is.
    for (int i = 0; i < 4; ++i) list_->setColumnWidth(i, (width - 4) * columns[i] / 100);
    status_->setGeometry(x, half - 80, width, 40);
    barB_->setGeometry(x, half - 20, width, 20);
    barA_->setGeometry(x, half + 20, width, 20);
    folderBar_->setGeometry(x, half + 60, width, 20);
    // Where the bars were during the save, down to the buttons.
    failed_->setGeometry(x, half - 30, width, h - half - 40);
}

// Mode 2 takes the lists of files and servers with the chosen folder; any other mode saves the one
// current file with its base name and folder list.
save::SaveJob C3QuillSaveNsfToPst::buildJob() const {
    const WizardState& state = frame_.state();
    save::SaveJob job;
    job.sourceMode = state.sourceMode;
    job.targetKind = state.targetKind;
    job.bodyFormat = state.bodyFormat;
    if (state.sourceMode == 2) {
        job.paths = state.sourcePaths;
        job.servers = state.sourceServers;
        job.targetFolder = state.chosenTargetFolder;
    } else {
        job.paths = {state.currentSourcePath};
        job.servers = {state.currentServerName};
        job.targetFolder = state.targetFolderPath;
        job.baseName = state.fileBaseName;
        job.folders = state.folderList;
    }
    return job;
}

void C3QuillSaveNsfToPst::onActivated() {
    WorkerRunner& runner = frame_.runner();
    // Activation during a run does nothing, so the running road keeps its page state.
    if (runner.running()) return;
    frame_.prompter().message(this,
                              "It is recommended to close all instances of Microsoft "
                              "Outlook while saving file(s)");
    for (QProgressBar* bar : {barA_, barB_, folderBar_}) {
        setBar(bar, 0, QString());
        bar->hide();
    }
    showButtons(false, false, false, true, false);
    list_->hide();
    list_->clearRows();
    failed_->hide();
    failed_->clearRows();
    status_->hide();
    written_.clear();
    mailbox_.clear();
    endMessage_.clear();
    // -1 means no row in process; saveEnded marks a row only when this is 0 or more.
    processingRow_ = -1;
    closing_ = false;
    const bool pst = frame_.state().targetKind == 1;
    // An Exchange road writes no PST: the column names the mailbox the items went to.
    list_->gridModel()->setHeadings(
        {"File Name", "Status", "Server", pst ? "PST File" : "Mailbox", "Items"});
    // Asked here on the user-interface thread, before the worker starts; an Exchange target keeps
    // the body format already in the state.
    if (pst) frame_.state().bodyFormat = askBodyFormat();
    status_->setText(QString());
    status_->show();
    for (QProgressBar* bar : {barA_, barB_, folderBar_}) bar->show();

    // No other worker runs (the runner allows one): clear the flags once, now.
    frame_.reader().stopRequested = 0;
    frame_.target().setAbort(0);
    questions_.reset();
    // The road keeps references to the reader, target and observer; road_ holds it until the next
    // activation, which only happens when no run is going.
    road_ = std::make_unique<save::SaveRoad>(frame_.reader(), frame_.target(), *observer_);
    save::SaveRoad* road = road_.get();
    // Runner holds now reach the road, so the hold in onStop pauses it.
    runner.setHoldSteps([road] { road->hold(); }, [road] { road->release(); });
    // The job is copied into the worker's call, so later state changes do not reach the running
    // save.
    save::SaveJob job = buildJob();
    // saveEnded is the runner's end step, given after the road's run.
    runner.start([road, job] { road->run(job); }, [this] { saveEnded(); });
}

void C3QuillSaveNsfToPst::showStatus(const QString& text) {
    status_->setText(text);
}

void C3QuillSaveNsfToPst::showFolderProgress(int percent, const QString& text) {
    setBar(folderBar_, percent, text);
}

void C3QuillSaveNsfToPst::addFileRow(const QString& path, const QString& status,
                                     const QString& server) {
    list_->appendRow({path, status, server});
}

void C3QuillSaveNsfToPst::setFileStatus(int row, const QString& status) {
    // Remembered so a close can mark the row of the file in flight as cancelled.
    if (status == save::kProcessing) processingRow_ = row;
    list_->setCell(row, 1, status);
}

bool C3QuillSaveNsfToPst::askExchangeServer(std::string& server, std::string& user,
                                            std::string& password) {
    CDlgExchangeServer dialog(frame_.prompter(), this);
    // Cancel leaves the out values untouched.
    if (frame_.prompter().runDialog(dialog) != QDialog::Accepted) return false;
    server = dialog.server().toStdString();
    user = dialog.user().toStdString();
    password = dialog.password().toStdString();
    // The user and server only: the password is never shown again.
    mailbox_ = dialog.user() + " on " + dialog.server();
    return true;
}

int C3QuillSaveNsfToPst::askBodyFormat() {
    CDlgSaveTextType dialog(this);
    // The exec result is not needed: bodyFormat already gives 1 unless the dialog was accepted.
    frame_.prompter().runDialog(dialog);
    return dialog.bodyFormat();
}

void C3QuillSaveNsfToPst::saveEnded() {
    // Copied out of the road, so the list and the failed items read from the page.
    outcomes_ = road_->outcomes();
    // The list stays, with the PST each file went to (names collide to "MAIL(1).PST" and the
    // like) and its items written and failed.
    if (frame_.state().sourceMode != 2 && !outcomes_.empty())
        list_->appendRow({q(outcomes_[0].path), q(outcomes_[0].status), q(outcomes_[0].server)});
    // Bounded by both counts, so an outcome without a row is skipped.
    for (size_t i = 0; i < outcomes_.size() && int(i) < list_->rowCount(); ++i) {
        const save::FileOutcome& o = outcomes_[i];
        const bool exchange = frame_.state().targetKind != 1;
        // Exchange: the mailbox only when the result is non-zero, an empty cell for 0; PST: the
        // file written.
        list_->setCell(int(i), 3, exchange ? (o.result == 0 ? QString() : mailbox_) : q(o.pst));
        // 120 written and 3 failed give "120 saved, 3 failed"; 5 skipped add ", 5 there already".
        QString items = QString("%1 saved, %2 failed").arg(o.itemsWritten).arg(o.itemsFailed);
        // A second run into the same mailbox skips what the first one saved.
        if (o.itemsSkipped > 0) items += QString(", %1 there already").arg(o.itemsSkipped);
        list_->setCell(int(i), 4, items);
    }
    // A close stops the file in flight: its row says so, whatever the road counted.
    int inFlight = frame_.state().sourceMode == 2 ? processingRow_ : 0;
    if (closing_ && inFlight >= 0) list_->setCell(inFlight, 1, save::kCancelled);
    list_->setVisible(list_->rowCount() > 0);
    showFailedItems();
    for (QProgressBar* bar : {barA_, barB_, folderBar_}) bar->hide();
    showButtons(true, true, true, false, false);
    update();
    // A close ends without a message, and so does an empty end message.
    if (closing_ || endMessage_.isEmpty()) return;
    if (endDialog_)
        showCompletionDialog(this, endMessage_, frame_.prompter());
    else
        frame_.prompter().message(this, endMessage_);
}

void C3QuillSaveNsfToPst::showFailedItems() {
    failed_->clearRows();
    for (const save::FileOutcome& o : outcomes_) {
        // Only the file's name is shown, not its folder.
        const QString file = QFileInfo(q(o.path)).fileName();
        for (const save::FailedItem& f : o.failedItems) {
            // "0" would read as a note: an entry that gave no document has no ID to show.
            const QString id = f.noteId ? "0x" + QString::number(f.noteId, 16).toUpper() : "";
            failed_->appendRow({file, q(f.folder), id, q(f.subject), q(f.reason)});
        }
    }
    if (failed_->rowCount() == 0) {
        failed_->hide();
        return;
    }
    // Reasons run long: every column is as wide as its text and the list scrolls sideways
    // rather than cutting one short.
    for (int i = 0; i < failed_->gridModel()->columnCount(); ++i)
        failed_->resizeColumnToContents(i);
    failed_->show();
}

void C3QuillSaveNsfToPst::onNext() {
    // Ignored while a save runs; otherwise back to page 0.
    if (!frame_.runner().running()) frame_.selectPage(0);
}

void C3QuillSaveNsfToPst::onBack() {
    // Mode 2 returns to page 0, any other mode to page 1.
    if (!frame_.runner().running()) frame_.selectPage(frame_.state().sourceMode == 2 ? 0 : 1);
}

void C3QuillSaveNsfToPst::onStop() {
    WorkerRunner& runner = frame_.runner();
    if (!runner.running() || !road_) return;
    // The worker pauses while the question shows, and resumes after it whatever the answer; No
    // leaves the save running.
    runner.hold();
    if (frame_.prompter().question(this, "Are you sure you want to stop the saving process ?"))
        road_->requestStop();
    runner.release();
}

void C3QuillSaveNsfToPst::stopForClose() {
    WorkerRunner& runner = frame_.runner();
    if (!runner.running()) return;
    // Set first, so saveEnded marks the file in flight as cancelled and shows no end message.
    closing_ = true;
    if (road_) road_->requestStop();
    // A worker waiting on a question is let go instead of waiting for an answer.
    questions_.cancel();
    // Lifts any hold, so the worker can reach the stop.
    runner.release();
    // Blocks the user-interface thread until the worker has ended.
    runner.waitForEnd();
}

}  // namespace app
