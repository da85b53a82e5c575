#pragma once
// The prompter: every message box, question, chooser and modal dialog of the wizard goes
// through it, so that tests can answer them. Message boxes carry OK only, questions Yes and No;
// both are titled "Ostrim for Lotus Notes to Outlook".
#include <QDialog>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QWidget>

namespace app {

inline const char* const kAppTitle = "Ostrim for Lotus Notes to Outlook";

// "NSF File(*.nsf)|*.nsf||" as a Qt filter that matches ".nsf" in any case.
QString nsfFileFilter();

class Prompter {
public:
    virtual ~Prompter() = default;
    virtual void message(QWidget* parent, const QString& text) = 0;
    // True only for Yes.
    virtual bool question(QWidget* parent, const QString& text) = 0;
    // Runs a modal dialog; its QDialog::exec result.
    virtual int runDialog(QDialog& dialog) = 0;
    // Choosers: "" or an empty list when cancelled.
    virtual QString openFile(QWidget* parent) = 0;
    virtual QStringList openFiles(QWidget* parent) = 0;
    virtual QString chooseFolder(QWidget* parent) = 0;
    // Opens a help page or the home page in the system's browser; false when that failed.
    virtual bool openUrl(const QUrl& url) = 0;
};

// The prompter of a person at the desktop: QMessageBox, exec and QFileDialog.
class DesktopPrompter : public Prompter {
public:
    void message(QWidget* parent, const QString& text) override;
    bool question(QWidget* parent, const QString& text) override;
    int runDialog(QDialog& dialog) override { return dialog.exec(); }
    QString openFile(QWidget* parent) override;
    QStringList openFiles(QWidget* parent) override;
    QString chooseFolder(QWidget* parent) override;
    bool openUrl(const QUrl& url) override;
};

}  // namespace app
