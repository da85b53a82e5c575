#include "app/busy_indicator.h"

#include <QPainter>

namespace app {

namespace {
constexpr int kSpokes = 12;
constexpr int kStepMs = 80;  // a turn in about a second
}  // namespace

CBusyIndicator::CBusyIndicator(QWidget* parent) : QWidget(parent) {
    setFixedSize(32, 32);
    timer_.setInterval(kStepMs);
    connect(&timer_, &QTimer::timeout, this, [this] {
        step_ = (step_ + 1) % kSpokes;
        update();
    });
}

void CBusyIndicator::setSpinning(bool spinning) {
    spinning_ = spinning;
    updateTimer();
    update();
}

void CBusyIndicator::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    updateTimer();
}

void CBusyIndicator::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    updateTimer();
}

void CBusyIndicator::updateTimer() {
    // isVisible, not the event: a hidden parent hides this widget without a call of its own
    // setVisible, and hideEvent still comes.
    if (spinning_ && isVisible())
        timer_.start();
    else
        timer_.stop();
}

void CBusyIndicator::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (!spinning_ && !rest_.isNull()) {
        p.drawPixmap(rect(), rest_);
        return;
    }
    p.setRenderHint(QPainter::Antialiasing);
    const qreal side = qMin(width(), height());
    p.translate(width() / 2.0, height() / 2.0);
    QPen pen(palette().color(QPalette::Highlight));
    pen.setWidthF(side / 10);
    pen.setCapStyle(Qt::RoundCap);
    for (int i = 0; i < kSpokes; ++i) {
        // Behind the brightest spoke the others fade, a tail that shows the direction.
        const int behind = (step_ - i + kSpokes) % kSpokes;
        QColor colour = pen.color();
        colour.setAlphaF(spinning_ ? 1.0 - 0.8 * behind / (kSpokes - 1) : 0.5);
        pen.setColor(colour);
        p.setPen(pen);
        p.save();
        p.rotate(360.0 * i / kSpokes);
        p.drawLine(QPointF(0, -side * 0.22), QPointF(0, -side * 0.42));
        p.restore();
    }
}

}  // namespace app
