/*
 * Implements the desktop prompter with Qt's standard dialogs: OK-only message boxes and Yes/No
 * questions titled kAppTitle, file choosers that share one filter accepting ".nsf" in any letter
 * case, a folder chooser, and the system's URL handler.
 */
#include "app/prompter.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>

namespace app {

QString nsfFileFilter() {
    // QFileDialog matches patterns case-sensitively on Linux: list every spelling of "nsf".
    QStringList patterns;
    // The three bits of mask choose which letters are upper-cased, so the eight masks give every
    // spelling; mask 5 (bits 0 and 2) gives "NsF".
    for (int mask = 0; mask < 8; ++mask) {
        QString ext = "nsf";
        for (int i = 0; i < 3; ++i)
            if (mask & (1 << i)) ext[i] = ext[i].toUpper();
        patterns << "*." + ext;
    }
    return "NSF File(" + patterns.join(' ') + ")";
}

void DesktopPrompter::message(QWidget* parent, const QString& text) {
    QMessageBox::information(parent, kAppTitle, text, QMessageBox::Ok);
}

bool DesktopPrompter::question(QWidget* parent, const QString& text) {
    // No is the default button, so Enter alone answers No; any answer but Yes gives false.
    return QMessageBox::question(parent, kAppTitle, text, QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No) == QMessageBox::Yes;
}

QString DesktopPrompter::openFile(QWidget* parent) {
    return QFileDialog::getOpenFileName(parent, QString(), QString(), nsfFileFilter());
}

QStringList DesktopPrompter::openFiles(QWidget* parent) {
    // ReadOnly keeps the chooser from renaming, deleting or creating files.
    return QFileDialog::getOpenFileNames(parent, QString(), QString(), nsfFileFilter(), nullptr,
                                         QFileDialog::ReadOnly);
}

QString DesktopPrompter::chooseFolder(QWidget* parent) {
    return QFileDialog::getExistingDirectory(parent);
}

}  // namespace app

namespace app {

bool DesktopPrompter::openUrl(const QUrl& url) {
    // Qt's own result is passed on: false when no handler opened the URL.
    return QDesktopServices::openUrl(url);
}

}  // namespace app
