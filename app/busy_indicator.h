#pragma once
// A painted busy indicator: twelve spokes around a circle, the brightest one stepping round on a
// timer while the work runs. The timer runs only while the widget is shown and spinning; at rest
// it shows its rest picture, or else the spokes drawn alike.
#include <QPixmap>
#include <QTimer>
#include <QWidget>

namespace app {

class CBusyIndicator : public QWidget {
public:
    explicit CBusyIndicator(QWidget* parent = nullptr);
    void setSpinning(bool spinning);
    void setRestPicture(const QPixmap& picture) { rest_ = picture; }
    bool spinning() const { return spinning_; }
    bool animating() const { return timer_.isActive(); }
    int step() const { return step_; }  // the brightest spoke, 0 to 11

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void updateTimer();

    QTimer timer_;
    QPixmap rest_;
    bool spinning_ = false;
    int step_ = 0;
};

}  // namespace app
