#pragma once
// The modeless process wait dialog: shown during long listings, with a text, a progress bar
// and a Stop button that reaches the current page's Stop. While it shows, a close is ignored.
#include <QDialog>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <functional>

#include "app/busy_indicator.h"

namespace app {

class CProcessWaitDlg : public QDialog {
public:
    explicit CProcessWaitDlg(QWidget* parent = nullptr);
    void setText(const QString& text) { text_->setText(text); }
    void setProgress(int percent) { bar_->setValue(percent); }
    QString text() const { return text_->text(); }
    int progress() const { return bar_->value(); }
    CBusyIndicator* indicator() const { return indicator_; }
    std::function<void()> onStop;

protected:
    void reject() override {}  // Escape does not hide it: the work goes on

private:
    QLabel* text_;
    QProgressBar* bar_;
    CBusyIndicator* indicator_;
};

// The About box: the product line, the maker's lines, and a link to the home page.
void showAboutBox(QWidget* parent, const QString& homePage, class Prompter& prompter);

// The completion dialog of a save: white, an icon, the text and OK.
void showCompletionDialog(QWidget* parent, const QString& text, class Prompter& prompter);

}  // namespace app
