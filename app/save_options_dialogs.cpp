/*
 * Builds the save dialogs in code and checks their input in accept overrides. File location and
 * Exchange Server stay open and show a message through the prompter while a check fails; Advance
 * Settings writes its box to QSettings on OK. Every button row comes from okCancel, which names
 * the buttons "ok" and "cancel" and connects them to accept and reject.
 */
#include "app/save_options_dialogs.h"

#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace app {

namespace {

// With cancel false only OK shows; Escape still reaches reject.
QDialogButtonBox* okCancel(QDialog* dialog, bool cancel = true) {
    auto* buttons = new QDialogButtonBox(
        QDialogButtonBox::Ok | (cancel ? QDialogButtonBox::Cancel : QDialogButtonBox::NoButton),
        dialog);
    buttons->button(QDialogButtonBox::Ok)->setObjectName("ok");
    if (cancel) buttons->button(QDialogButtonBox::Cancel)->setObjectName("cancel");
    // accepted calls the virtual accept, so the overrides below run their checks when OK is
    // pressed.
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return buttons;
}

QLineEdit* field(const char* name, QWidget* parent) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setMinimumWidth(280);
    return edit;
}

}  // namespace

CDlgSaveOptions::CDlgSaveOptions(QWidget* parent) : QDialog(parent) {
    setWindowTitle("Save Options");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel("Please select save option", this));
    pst_ = new QRadioButton("Save in PST", this);
    pst_->setObjectName("pst");
    exchange_ = new QRadioButton("Save in Exchange Server", this);
    exchange_->setObjectName("exchange");
    // Each new dialog starts on PST, so targetKind gives 1 unless Exchange is picked.
    pst_->setChecked(true);
    layout->addWidget(pst_);
    layout->addWidget(exchange_);
    layout->addWidget(okCancel(this));
}

// The first failing check wins: an empty folder and an empty name give only the folder message.
QString fileLocationError(const QString& folder, const QString& name) {
    if (folder.isEmpty()) return "Please enter folder path";
    // isDir is false both for a missing path and for a plain file.
    if (!QFileInfo(folder).isDir()) return "Please enter valid folder path";
    if (name.isEmpty()) return "Please Enter File Name";
    // Any one of the nine characters refuses the name.
    for (QChar c : QString("\\/:*?\"<>|"))
        if (name.contains(c))
            return "Please enter valid File Name \r\n(Make sure following character does not "
                   "exist \\/:*?\"<>|) ";
    // The name is taken as typed: the save adds ".pst" (a name ending in ".pst" gets two).
    QString path = folder + (folder.endsWith('/') ? "" : "/") + name + ".pst";
    // Folder "/tmp" and name "mail" give "/tmp/mail.pst"; "/tmp/" gets no second slash. An
    // existing file at that path is refused.
    if (QFileInfo::exists(path))
        return "The file already exists, Please provide a different file name";
    return {};
}

CDlgFileLocation::CDlgFileLocation(Prompter& prompter, QWidget* parent)
    : QDialog(parent), prompter_(prompter) {
    setWindowTitle("File location");
    auto* form = new QFormLayout;
    folder_ = field("folder", this);
    auto* browse = new QToolButton(this);
    browse->setText("...");
    browse->setObjectName("browse");
    // A cancelled chooser gives "", which keeps the path already typed.
    connect(browse, &QToolButton::clicked, this, [this] {
        QString chosen = prompter_.chooseFolder(this);
        if (!chosen.isEmpty()) folder_->setText(chosen);
    });
    auto* row = new QHBoxLayout;
    row->addWidget(folder_);
    row->addWidget(browse);
    form->addRow("PST Folder Path", row);
    name_ = field("name", this);
    form->addRow("PST File Name :", name_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(okCancel(this));
}

void CDlgFileLocation::accept() {
    // The current texts are checked; on an error the dialog stays open so they can be corrected.
    QString error = fileLocationError(folder(), fileName());
    if (!error.isEmpty()) {
        prompter_.message(this, error);
        return;
    }
    QDialog::accept();
}

CDlgExchangeServer::CDlgExchangeServer(Prompter& prompter, QWidget* parent)
    : QDialog(parent), prompter_(prompter) {
    setWindowTitle("Exchange Server Information");
    auto* form = new QFormLayout;
    server_ = field("server", this);
    user_ = field("user", this);
    password_ = field("password", this);
    password_->setEchoMode(QLineEdit::Password);
    form->addRow("Exchange Server Name or IP Address : ", server_);
    form->addRow("User Name", user_);
    form->addRow("Password : ", password_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(okCancel(this));
}

void CDlgExchangeServer::accept() {
    // Only an empty field is refused: blanks, a name or an IP address all pass.
    if (server().isEmpty()) {
        prompter_.message(this, "Please provide Exchange server name or ip address");
        return;
    }
    if (user().isEmpty()) {
        prompter_.message(this, "Please provide Exchange server user name");
        return;
    }
    // The password is not checked: an empty one passes.
    QDialog::accept();
}

CDlgSaveTextType::CDlgSaveTextType(QWidget* parent) : QDialog(parent) {
    setWindowTitle("Select Save Text Type");
    // These flags keep a title bar without a close box, so only OK or Escape ends the dialog.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(
        new QLabel("Please select save format , Rtf format can take more time in saving", this));
    // Entry i stands for body format i + 1.
    const char* texts[3] = {"Save emails  in text format - Fastest Speed",
                            "Save emails in rtf format - Low Quality - Medium Speed",
                            "Save emails in rtf format - Best Quality - Lowest Speed"};
    for (int i = 0; i < 3; ++i) {
        radios_[i] = new QRadioButton(texts[i], this);
        radios_[i]->setObjectName(QString("format%1").arg(i + 1));
        layout->addWidget(radios_[i]);
    }
    radios_[0]->setChecked(true);
    // No Cancel: the row offers OK alone.
    layout->addWidget(okCancel(this, false));
}

int CDlgSaveTextType::bodyFormat() const {
    // After Escape the choice is ignored and 1 is returned, whatever radio is checked.
    if (result() != QDialog::Accepted) return 1;
    // Format 2 is tested before 3; with neither checked the answer is 1.
    return radios_[1]->isChecked() ? 2 : radios_[2]->isChecked() ? 3 : 1;
}

CDlgAdvancesETTINGS::CDlgAdvancesETTINGS(QSettings& settings, QWidget* parent)
    : QDialog(parent), settings_(settings) {
    setWindowTitle("Advance Settings");
    auto* layout = new QVBoxLayout(this);
    box_ = new QCheckBox("Show \"View Folders\"", this);
    box_->setObjectName("check");
    // The box opens with the value last stored, not with a fixed default.
    box_->setChecked(check(settings));
    layout->addWidget(box_);
    layout->addWidget(okCancel(this));
}

bool CDlgAdvancesETTINGS::check(QSettings& settings) {
    // A missing key reads as 0, that is false.
    return settings.value("CDlgAdvancesETTINGS/Check", 0).toInt() != 0;
}

void CDlgAdvancesETTINGS::accept() {
    // Stored as 1 or 0 under the same key that check reads; sync writes it at once rather than at
    // destruction.
    settings_.setValue("CDlgAdvancesETTINGS/Check", box_->isChecked() ? 1 : 0);
    settings_.sync();
    QDialog::accept();
}

}  // namespace app
