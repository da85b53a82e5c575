/*
 * Builds the non-modal wait dialog: a spinning indicator beside a text, a progress bar from 0 to
 * 100 and a Stop button that calls the onStop callback, which the frame sets. It also builds the
 * about box and the completion message. Both come from one white dialog template, are run through
 * the Prompter and are deleted as soon as the run returns.
 */
#include "app/process_wait_dlg.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QVBoxLayout>

#include "app/prompter.h"

namespace app {

CProcessWaitDlg::CProcessWaitDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle("Please wait while current process finish....");
    // The dialog is not modal, so the main window keeps handling events; the frame refuses to
    // close while it is visible.
    setModal(false);
    auto* layout = new QVBoxLayout(this);
    text_ = new QLabel(this);
    text_->setObjectName("text");
    text_->setMinimumWidth(420);
    text_->setWordWrap(true);
    bar_ = new QProgressBar(this);
    bar_->setRange(0, 100);
    bar_->setObjectName("progress");
    auto* stop = new QPushButton("Stop", this);
    stop->setObjectName("stop");
    // While onStop is empty, a click on Stop does nothing.
    connect(stop, &QPushButton::clicked, this, [this] {
        if (onStop) onStop();
    });
    auto* row = new QHBoxLayout;
    // It turns while the dialog shows, and stops with it.
    indicator_ = new CBusyIndicator(this);
    indicator_->setObjectName("indicator");
    indicator_->setSpinning(true);
    row->addWidget(indicator_);
    row->addWidget(text_, 1);
    layout->addLayout(row);
    layout->addWidget(bar_);
    layout->addWidget(stop, 0, Qt::AlignRight);
}

namespace {

// The dialog is created with a parent but returned to the caller, who deletes it after running it.
QDialog* whiteDialog(QWidget* parent, const QString& title, const QString& text, bool link) {
    auto* dialog = new QDialog(parent);
    dialog->setWindowTitle(title);
    dialog->setAutoFillBackground(true);
    QPalette palette = dialog->palette();
    palette.setColor(QPalette::Window, Qt::white);
    dialog->setPalette(palette);
    auto* layout = new QVBoxLayout(dialog);
    auto* row = new QHBoxLayout;
    auto* icon = new QLabel(dialog);
    icon->setPixmap(QIcon(":/icons/logo.svg").pixmap(48, 48));
    row->addWidget(icon, 0, Qt::AlignTop);
    auto* label = new QLabel(text, dialog);
    label->setObjectName("text");
    // Only with link set is the text rich text whose anchors open in the system browser; otherwise
    // the label keeps its default text format.
    if (link) {
        label->setTextFormat(Qt::RichText);
        label->setOpenExternalLinks(true);
    }
    row->addWidget(label, 1);
    layout->addLayout(row);
    auto* ok = new QDialogButtonBox(QDialogButtonBox::Ok, dialog);
    ok->button(QDialogButtonBox::Ok)->setObjectName("ok");
    QObject::connect(ok, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    layout->addWidget(ok);
    return dialog;
}

}  // namespace

void showAboutBox(QWidget* parent, const QString& homePage, Prompter& prompter) {
    QString text = QString(
                       "Ostrim for Lotus Notes to Outlook ver 8.12.01<br>"
                       "Ostrim migration tools<br><a href=\"%1\">%1</a>")
                       .arg(homePage.toHtmlEscaped());
    QDialog* dialog = whiteDialog(parent, "About Ostrim for Lotus Notes to Outlook", text, true);
    dialog->setObjectName("about");
    prompter.runDialog(*dialog);
    delete dialog;
}

void showCompletionDialog(QWidget* parent, const QString& text, Prompter& prompter) {
    // Passing false for link means no anchor in the text is opened.
    QDialog* dialog = whiteDialog(parent, kAppTitle, text, false);
    dialog->setObjectName("completion");
    prompter.runDialog(*dialog);
    delete dialog;
}

}  // namespace app
