#include "app/domino_server_dlg.h"

#include <QCloseEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QVBoxLayout>
#include <algorithm>
#include <iterator>

#include "app/main_frame.h"
#include "app/welcome_view.h"

namespace app {

namespace {

const char* const kServerGroup =
    "Step 1: Find or Add the Domino Server Name , Then select the Domino Server Name from the "
    "list";
const char* const kFileGroup =
    "Step 2: Select the nsf files belonging to the selected Domino Server and click Add button";

// The file search's steps: one per database of the server, each a place where Stop may hold the
// worker while its question is open.
class HoldAtEachFile : public notes::ProgressSink {
public:
    explicit HoldAtEachFile(HoldGate& gate) : gate_(gate) {}
    void setProgress(int) override { gate_.checkpoint(); }
    void setProgressText(const std::string&) override { gate_.checkpoint(); }

private:
    HoldGate& gate_;
};

ui::CGridList* reportList(const QString& heading, QWidget* parent, const char* name) {
    auto* list = new ui::CGridList(parent);
    list->setObjectName(name);
    list->setColumns({heading}, {200});
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setTextElideMode(Qt::ElideMiddle);
    return list;
}

}  // namespace

CDlgDominoServer::CDlgDominoServer(CMainFrame& frame, C1QuillWelcomeView& page, QWidget* parent)
    : QDialog(parent), frame_(frame), page_(page) {
    setWindowTitle("Domino Server File Selection");
    setModal(true);
    auto* outer = new QVBoxLayout(this);

    auto* serverGroup = new QGroupBox(kServerGroup, this);
    auto* serverBox = new QVBoxLayout(serverGroup);
    auto* nameRow = new QHBoxLayout;
    name_ = new QLineEdit(serverGroup);
    name_->setObjectName("serverName");
    addServer_ = button("Add Domino Server", "addServer");
    nameRow->addWidget(name_, 1);
    nameRow->addWidget(addServer_);
    serverBox->addLayout(nameRow);
    servers_ = reportList("Domino Server Name(s)", serverGroup, "servers");
    serverBox->addWidget(servers_, 1);
    auto* searchRow = new QHBoxLayout;
    animation_ = new CBusyIndicator(serverGroup);
    animation_->setObjectName("animation");
    animation_->setFixedSize(32, 32);
    animation_->setRestPicture(QIcon(":/icons/add_domino.svg").pixmap(32, 32));
    status_ = new QLabel(serverGroup);
    status_->setObjectName("status");
    status_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    status_->setWordWrap(true);
    search_ = button("Search Domino Server", "search");
    stop_ = button("Stop", "stop");
    stop_->hide();
    searchRow->addWidget(animation_);
    searchRow->addWidget(status_, 1);
    searchRow->addWidget(search_);
    searchRow->addWidget(stop_);
    serverBox->addLayout(searchRow);
    outer->addWidget(serverGroup, 1);

    auto* fileGroup = new QGroupBox(kFileGroup, this);
    auto* fileBox = new QVBoxLayout(fileGroup);
    auto* checkRow = new QHBoxLayout;
    selectAll_ = button("Select All", "selectAll");
    unselectAll_ = button("Un Select All", "unselectAll");
    checkRow->addWidget(selectAll_);
    checkRow->addWidget(unselectAll_);
    checkRow->addStretch();
    fileBox->addLayout(checkRow);
    files_ = reportList("Domino Server nsf Files", fileGroup, "files");
    files_->setCheckable(true);
    fileBox->addWidget(files_, 1);
    outer->addWidget(fileGroup, 1);

    auto* endRow = new QHBoxLayout;
    add_ = button("Add", "add");
    finish_ = button("Finish", "finish");
    endRow->addStretch();
    endRow->addWidget(add_);
    endRow->addWidget(finish_);
    outer->addLayout(endRow);

    // Top to bottom, left to right, as the controls stand.
    QWidget* chain[] = {name_,      addServer_,   servers_, search_, stop_,
                        selectAll_, unselectAll_, files_,   add_,    finish_};
    for (size_t i = 0; i + 1 < std::size(chain); ++i) setTabOrder(chain[i], chain[i + 1]);

    // The group titles are long single lines: the dialog is as wide as the wider one.
    const int titleWidth = std::max(fontMetrics().horizontalAdvance(kServerGroup),
                                    fontMetrics().horizontalAdvance(kFileGroup));
    setMinimumSize(titleWidth + 60, 560);

    connect(name_, &QLineEdit::returnPressed, this, [this] { addServer(); });
    connect(addServer_, &QPushButton::clicked, this, [this] { addServer(); });
    connect(search_, &QPushButton::clicked, this, [this] { searchServers(); });
    // A click lists the files; so does Enter on a row, for the keyboard, whose arrows only move
    // the mark.
    connect(servers_, &QAbstractItemView::clicked, this, [this] { listServerFiles(); });
    connect(servers_, &QAbstractItemView::activated, this, [this] { listServerFiles(); });
    connect(stop_, &QPushButton::clicked, this, [this] { stop(); });
    connect(selectAll_, &QPushButton::clicked, this, [this] { setAllChecked(true); });
    connect(unselectAll_, &QPushButton::clicked, this, [this] { setAllChecked(false); });
    connect(add_, &QPushButton::clicked, this, [this] { addFiles(); });
    connect(finish_, &QPushButton::clicked, this, [this] { accept(); });
}

CDlgDominoServer::~CDlgDominoServer() {
    // The search's end step uses this dialog: a search still running is stopped and waited for
    // (it ends at its next database), never left behind.
    if (busy_) {
        stopped_ = true;
        frame_.reader().stopRequested = 1;
        frame_.runner().release();
        frame_.runner().waitForEnd();
    }
}

QPushButton* CDlgDominoServer::button(const char* text, const char* name) {
    auto* b = new QPushButton(text, this);
    b->setObjectName(name);
    // Enter never presses a button for the user: nothing here is a default button.
    b->setAutoDefault(false);
    return b;
}

void CDlgDominoServer::closeEvent(QCloseEvent* event) {
    if (busy_) {
        frame_.prompter().message(this, "Please wait while serching finish");
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void CDlgDominoServer::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Escape:
        case Qt::Key_Return:
        case Qt::Key_Enter:
            event->accept();  // neither closes the dialog
            return;
        default:
            QDialog::keyPressEvent(event);
    }
}

bool CDlgDominoServer::hasServer(const QString& name) const {
    for (int i = 0; i < servers_->rowCount(); ++i)
        if (servers_->cell(i, 0) == name) return true;
    return false;
}

void CDlgDominoServer::insertServer(const QString& name) {
    servers_->insertRow(0, {name}, QIcon(":/icons/add_domino.svg"));
}

void CDlgDominoServer::addServer() {
    const QString name = name_->text().trimmed().toUpper();
    if (name.isEmpty()) {
        frame_.prompter().message(this, "Please provide domino server name to add");
        return;
    }
    if (hasServer(name)) {
        frame_.prompter().message(this, name + " Domino Server already exist in the list");
        return;
    }
    insertServer(name);
    name_->clear();
}

void CDlgDominoServer::setIdle(bool idle) {
    for (QWidget* w : {static_cast<QWidget*>(name_), static_cast<QWidget*>(addServer_),
                       static_cast<QWidget*>(servers_), static_cast<QWidget*>(search_),
                       static_cast<QWidget*>(selectAll_), static_cast<QWidget*>(unselectAll_),
                       static_cast<QWidget*>(files_), static_cast<QWidget*>(add_),
                       static_cast<QWidget*>(finish_)})
        w->setEnabled(idle);
    stop_->setVisible(!idle);
    search_->setVisible(idle);
    status_->clear();
}

void CDlgDominoServer::startWork(const QString& status, std::function<void(Search&)> work,
                                 std::function<void(Search&)> ended) {
    if (frame_.runner().running()) {
        // Another worker has the reader (the dialog opens only on the source page, where none
        // runs): its flags are not ours to clear.
        setIdle(true);
        return;
    }
    // One Stop used to stay set for good: every later search then found nothing.
    frame_.reader().stopRequested = 0;
    frame_.target().setAbort(0);
    stopped_ = false;
    busy_ = true;
    status_->setText(status);
    animation_->setSpinning(true);
    auto search = std::make_shared<Search>();
    frame_.runner().start(
        [work = std::move(work), search] {
            notes::NotesThread thread;
            work(*search);
        },
        [this, ended = std::move(ended), search] {
            busy_ = false;
            animation_->setSpinning(false);
            frame_.reader().stopRequested = 0;
            frame_.target().setAbort(0);
            setIdle(true);
            ended(*search);
        });
}

void CDlgDominoServer::searchServers() {
    if (busy_) return;
    setIdle(false);
    if (!frame_.prompter().question(this,
                                    "The enumeration of server information can take several "
                                    "minutes\r\n\r\nDo you want to enumerate the server now?")) {
        setIdle(true);
        return;
    }
    notes::NotesReader& reader = frame_.reader();
    HoldGate& gate = frame_.runner().gate();
    startWork(
        "Please wait enumerating server",
        [&reader, &gate](Search& s) {
            // The server call itself cannot be interrupted: a Stop answered before it skips it.
            gate.checkpoint();
            if (reader.stopRequested) return;
            s.result = reader.findServers(s.names);
            s.error = reader.lastError;
        },
        [this](Search& s) { serversFound(s); });
}

void CDlgDominoServer::serversFound(const Search& search) {
    for (const std::string& name : search.names) {
        QString upper = QString::fromStdString(name).toUpper();
        if (!hasServer(upper)) insertServer(upper);
    }
    if (stopped_) return;
    // The reader's error text is only meaningful after a failure; a search that found nothing
    // set none and used to show whatever an earlier failure had left.
    if (search.result == 0)
        frame_.prompter().message(this, QString::fromStdString(search.error));
    else if (search.names.empty())
        frame_.prompter().message(this, "No Domino server found");
}

void CDlgDominoServer::listServerFiles() {
    if (busy_) return;
    files_->clearRows();
    const int row = servers_->markedRow();
    const QString server = row < 0 ? QString() : servers_->cell(row, 0);
    if (server.isEmpty()) return;
    setIdle(false);
    listedServer_ = server;
    notes::NotesReader& reader = frame_.reader();
    HoldGate& gate = frame_.runner().gate();
    startWork(
        "Please wait while finding NSF file in server",
        [&reader, &gate, name = server.toStdString()](Search& s) {
            HoldAtEachFile steps(gate);
            reader.progressWindow = &steps;
            s.result = reader.findServerFiles(name, s.names, s.fileNames, &s.unreadable);
            reader.progressWindow = nullptr;
            s.error = reader.lastError;
        },
        [this](Search& s) { filesFound(s); });
}

void CDlgDominoServer::filesFound(const Search& search) {
    for (const std::string& path : search.names) {
        files_->insertRow(0, {QString::fromStdString(path)}, QIcon(":/icons/nsf.svg"));
        files_->setChecked(0, true);
    }
    if (!search.unreadable.empty()) {
        QStringList names;
        for (const std::string& path : search.unreadable) names << QString::fromStdString(path);
        status_->setText("Could not read: " + names.join(", "));
    }
    // After a Stop the list holds the files seen so far, and there is nothing to report.
    if (!stopped_ && search.result == 0)
        frame_.prompter().message(this, QString::fromStdString(search.error));
}

void CDlgDominoServer::setAllChecked(bool checked) {
    for (int i = 0; i < files_->rowCount(); ++i) files_->setChecked(i, checked);
}

void CDlgDominoServer::addFiles() {
    QStringList paths;
    for (int i = 0; i < files_->rowCount(); ++i)
        if (files_->isChecked(i)) paths << files_->cell(i, 0);
    if (paths.isEmpty()) {
        frame_.prompter().message(this, "Please select file from the list");
        return;
    }
    // The files belong to the server they were listed for. The selection mark is no guide: the
    // arrow keys move it to another server without listing that server's files.
    page_.addDominoFiles(listedServer_, paths);
    frame_.prompter().message(
        this,
        "Selected Files are added, If you want to select files from other Domino Server then "
        "click on that Domino Server Name in the list or click on Finish button to proceed "
        "with the Migration process");
}

void CDlgDominoServer::stop() {
    if (busy_ && frame_.askStop(this)) stopped_ = true;
}

}  // namespace app
