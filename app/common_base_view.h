#pragma once
// CQuillCommonBaseView: the common frame of the wizard's pages. It paints the step panel on the
// left 200 pixels, the panel picture and the bottom band, and owns the five buttons Next, Back,
// Exit, Stop and Preview; a page overrides the operations it uses.
#include <QPushButton>
#include <QWidget>

namespace app {

class CMainFrame;

class CQuillCommonBaseView : public QWidget {
public:
    CQuillCommonBaseView(CMainFrame& frame, int step, QWidget* parent = nullptr);

    virtual void onNext() {}
    virtual void onBack() {}
    // Exit closes the main window (with its question) on every page.
    virtual void onExit();
    virtual void onStop() {}
    virtual void onPreview() {}
    virtual void onActivated() {}

    QPushButton* nextButton() const { return next_; }
    QPushButton* backButton() const { return back_; }
    QPushButton* exitButton() const { return exit_; }
    QPushButton* stopButton() const { return stop_; }
    QPushButton* previewButton() const { return preview_; }

    // Shows and hides the buttons and puts them in their places.
    void showButtons(bool next, bool back, bool exit, bool stop, bool preview);

    // The step texts of the panel.
    static QStringList stepTitles();
    static QStringList stepDescriptions();

protected:
    // Places the page's own controls for a page of width w and height h.
    virtual void layoutPage(int w, int h) { (void)w, (void)h; }
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    // Tab goes through the page's own controls, then the frame's buttons from left to right:
    // Exit, Back, Preview, Stop, Next.
    void chainTabOrder();
    // The page's controls in Tab order; by default in the order they were made.
    virtual QList<QWidget*> tabControls() const;
    void paintEvent(QPaintEvent* event) override;
    void layoutButtons();
    QFont descriptionFont(const QString& text, int height) const;

    CMainFrame& frame_;
    int step_;

private:
    QPushButton* button(const char* text, const char* name);
    QPushButton* next_;
    QPushButton* back_;
    QPushButton* exit_;
    QPushButton* stop_;
    QPushButton* preview_;
};

}  // namespace app
