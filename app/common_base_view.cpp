/*
 * Gives every wizard page a shared frame: a left step panel painted with three titles and
 * descriptions coloured by the page's step, five buttons along the bottom, and a Tab order that
 * runs through the page's own controls before those buttons. Button clicks go to virtual handlers
 * that a page overrides; only Exit has a body here, and it closes the main frame. A page calls
 * showButtons to choose which buttons appear, and each resize places the buttons and then calls
 * layoutPage for the page's controls. Each show rebuilds the Tab chain, so controls a page adds
 * after construction join it.
 */
#include "app/common_base_view.h"

#include <QIcon>
#include <QPainter>

#include "app/main_frame.h"

namespace app {

// The buttons are made here, before any control of a derived page, so they come first in creation
// order. Preview starts hidden and the other four start visible until a page calls showButtons.
CQuillCommonBaseView::CQuillCommonBaseView(CMainFrame& frame, int step, QWidget* parent)
    : QWidget(parent), frame_(frame), step_(step) {
    next_ = button("Next", "next");
    back_ = button("Back", "back");
    exit_ = button("Exit", "exit");
    stop_ = button("Stop", "stop");
    preview_ = button("Preview", "preview");
    preview_->hide();
    connect(next_, &QPushButton::clicked, this, [this] { onNext(); });
    connect(back_, &QPushButton::clicked, this, [this] { onBack(); });
    connect(exit_, &QPushButton::clicked, this, [this] { onExit(); });
    connect(stop_, &QPushButton::clicked, this, [this] { onStop(); });
    connect(preview_, &QPushButton::clicked, this, [this] { onPreview(); });
    setMinimumSize(760, 520);
}

void CQuillCommonBaseView::onExit() {
    frame_.close();
}

// Every button is 100 by 30 and parented to this view; layoutButtons sets its position later.
QPushButton* CQuillCommonBaseView::button(const char* text, const char* name) {
    auto* b = new QPushButton(text, this);
    b->setObjectName(name);
    b->resize(100, 30);
    return b;
}

// The paint loop reads indices 0 to 2 of this list and of stepDescriptions, so both must keep
// three entries.
QStringList CQuillCommonBaseView::stepTitles() {
    return {"Step 1", "Step 2", "Step 3"};
}

QStringList CQuillCommonBaseView::stepDescriptions() {
    return {"Please select NSF file(s) or Domino file(s) to convert ",
            "Preview Emails of NSF database (in case of single NSF file selection only )",
            "Select and Save folder in .PST file or Exchange Server"};
}

void CQuillCommonBaseView::showButtons(bool next, bool back, bool exit, bool stop, bool preview) {
    next_->setVisible(next);
    back_->setVisible(back);
    exit_->setVisible(exit);
    stop_->setVisible(stop);
    preview_->setVisible(preview);
    layoutButtons();
}

// Next and Stop share the rightmost slot and Back and Preview share the next one, so a page shows
// at most one of each pair. For a width of 760: Next or Stop at x 640, Back or Preview at 520, and
// Exit at 400, or at 520 when both Back and Preview are hidden.
void CQuillCommonBaseView::layoutButtons() {
    const int w = width(), y = height() - 50;
    next_->move(w - 120, y);
    stop_->move(w - 120, y);
    back_->move(w - 240, y);
    preview_->move(w - 240, y);
    // Exit moves up only when nothing else takes x = w - 240: with Back hidden alone it would
    // land on Preview.
    bool free = back_->isHidden() && preview_->isHidden();
    exit_->move(free ? w - 240 : w - 360, y);
}

// The chain is rebuilt on every show, so it also covers controls made after the constructor.
void CQuillCommonBaseView::showEvent(QShowEvent*) {
    chainTabOrder();
}

// Only direct children are looked at, in children() order, which is creation order. Top-level
// windows, widgets without Tab focus and the five frame buttons are left out.
QList<QWidget*> CQuillCommonBaseView::tabControls() const {
    const QList<QWidget*> buttons = {exit_, back_, preview_, stop_, next_};
    QList<QWidget*> controls;
    for (QObject* child : children()) {
        auto* w = qobject_cast<QWidget*>(child);
        if (w && !w->isWindow() && (w->focusPolicy() & Qt::TabFocus) && !buttons.contains(w))
            controls.append(w);
    }
    return controls;
}

void CQuillCommonBaseView::chainTabOrder() {
    // The frame's buttons are made before the page's controls; by creation order Tab would
    // reach Next first.
    QList<QWidget*> chain = tabControls();
    chain += {exit_, back_, preview_, stop_, next_};
    // Each call links one pair. For a page with controls a and b the links run a→b, b→Exit,
    // Exit→Back and so on up to Stop→Next.
    for (qsizetype i = 0; i + 1 < chain.size(); ++i) setTabOrder(chain[i], chain[i + 1]);
}

// The buttons are placed before layoutPage runs, so a page sees them already in their new places.
void CQuillCommonBaseView::resizeEvent(QResizeEvent*) {
    layoutButtons();
    layoutPage(width(), height());
}

QFont CQuillCommonBaseView::descriptionFont(const QString& text, int height) const {
    // The description band is 130 pixels wide: the font shrinks until the wrapped text fits,
    // rather than running into the next step's title.
    QFont f = font();
    // The loop starts at the current size and steps down by half a point, stopping at the first
    // size that fits. When none fits it stops above 5 and returns the last size it tried. A font
    // set in pixels reports a negative point size, so the loop never runs and the font comes back
    // unchanged.
    for (qreal size = f.pointSizeF(); size > 5; size -= 0.5) {
        f.setPointSizeF(size);
        QRect need = QFontMetrics(f).boundingRect(QRect(0, 0, 130, 1000),
                                                  Qt::AlignLeft | Qt::TextWordWrap, text);
        if (need.height() <= height && need.width() <= 130) break;
    }
    return f;
}

void CQuillCommonBaseView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The white panel covers x 0 to 199, and the divider is drawn on its last column.
    p.fillRect(0, 0, 200, height(), Qt::white);
    p.setPen(QColor(200, 210, 218));
    p.drawLine(199, 0, 199, height());
    const QStringList titles = stepTitles(), texts = stepDescriptions();
    // The static icons are loaded once, on the first paint, and shared by every page.
    static const QIcon done(":/icons/step_done.svg"), current(":/icons/step_current.svg");
    QFont bold = font();
    bold.setBold(true);
    for (int i = 0; i < 3; ++i) {
        // The steps start at y 20, 90 and 160.
        const int top = 20 + 70 * i;
        // The current step is drawn red, earlier steps green and later steps grey.
        QColor title = i == step_  ? QColor(255, 0, 0)
                       : i < step_ ? QColor(0, 91, 0)
                                   : QColor(136, 136, 136);
        QColor text = i == step_  ? QColor(0, 0, 255)
                      : i < step_ ? QColor(0, 0, 0)
                                  : QColor(136, 136, 136);
        p.setFont(bold);
        p.setPen(title);
        p.drawText(QRect(50, top, 130, 20), Qt::AlignLeft | Qt::AlignVCenter, titles[i]);
        // The band is 60 pixels high, but the next step's title starts 50 pixels down.
        p.setFont(descriptionFont(texts[i], i < 2 ? 50 : 60));
        p.setPen(text);
        p.drawText(QRect(50, top + 20, 130, 60), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                   texts[i]);
        // With step_ 1, step 0 gets the done icon, step 1 the current icon and step 2 none.
        if (i <= step_) (i == step_ ? current : done).paint(&p, QRect(20, top - 1, 16, 16));
    }
    static const QIcon panel(":/icons/panel.svg");
    panel.paint(&p, QRect(10, height() - 10 - 64, 64, 64));
    p.fillRect(200, height() - 10, width() - 200, 10, QColor(251, 211, 10));
}

}  // namespace app
