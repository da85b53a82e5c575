#pragma once
// The small modal dialogs that collect the conversion's target and the one program setting:
// Save Options, File location, Exchange Server Information, Select Save Text Type and Advance
// Settings. Their controls carry object names, so that tests can fill them in.
#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QRadioButton>
#include <QSettings>

#include "app/prompter.h"

namespace app {

// "Save Options": PST file (1) or Exchange Server (2). "Save in PST" is selected at each open.
class CDlgSaveOptions : public QDialog {
public:
    explicit CDlgSaveOptions(QWidget* parent = nullptr);
    int targetKind() const { return pst_->isChecked() ? 1 : 2; }

private:
    QRadioButton* pst_;
    QRadioButton* exchange_;
};

// The File location checks, in order; "" when the folder and name are accepted.
QString fileLocationError(const QString& folder, const QString& name);

// "File location": the folder and name of the new PST file (the name without ".pst").
class CDlgFileLocation : public QDialog {
public:
    CDlgFileLocation(Prompter& prompter, QWidget* parent = nullptr);
    QString folder() const { return folder_->text(); }
    QString fileName() const { return name_->text(); }
    void accept() override;

private:
    Prompter& prompter_;
    QLineEdit* folder_;
    QLineEdit* name_;
};

// "Exchange Server Information": server, user and a masked password. The password lives in
// this dialog and in the answer it gives, never in settings or logs.
class CDlgExchangeServer : public QDialog {
public:
    CDlgExchangeServer(Prompter& prompter, QWidget* parent = nullptr);
    QString server() const { return server_->text(); }
    QString user() const { return user_->text(); }
    QString password() const { return password_->text(); }
    void accept() override;

private:
    Prompter& prompter_;
    QLineEdit* server_;
    QLineEdit* user_;
    QLineEdit* password_;
};

// "Select Save Text Type": the body format 1, 2 or 3. No Cancel and no close box; Escape
// gives 1.
class CDlgSaveTextType : public QDialog {
public:
    explicit CDlgSaveTextType(QWidget* parent = nullptr);
    int bodyFormat() const;

private:
    QRadioButton* radios_[3];
};

// "Advance Settings": Show "View Folders", kept as "CDlgAdvancesETTINGS"/"Check".
class CDlgAdvancesETTINGS : public QDialog {
public:
    CDlgAdvancesETTINGS(QSettings& settings, QWidget* parent = nullptr);
    void accept() override;
    static bool check(QSettings& settings);

private:
    QSettings& settings_;
    QCheckBox* box_;
};

}  // namespace app
