/*
 * Builds the main view: a coloured band with the title and a clickable logo, a column of four side
 * buttons, and a stacked widget that holds the three pages. The order in which the pages are added
 * fixes their indices: 0 is the welcome page, 1 the folder tree and 2 the save page. The frame and
 * selectPage depend on these indices. The locate and convert buttons call the welcome page, help
 * and about call the frame, and selectPage enables the first two only on page 0.
 */
#include "app/main_view.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

#include "app/folder_tree_view.h"
#include "app/main_frame.h"
#include "app/save_view.h"
#include "app/welcome_view.h"

namespace app {

namespace {

// The logo area at the top right: a click opens the maker's home page.
class LogoArea : public QLabel {
public:
    LogoArea(std::function<void()> clicked, QWidget* parent)
        : QLabel(parent), clicked_(std::move(clicked)) {
        setObjectName("logo");
        setCursor(Qt::PointingHandCursor);
        setToolTip("Click to visit software homepage");
    }

protected:
    // Only a left-button release runs the callback; other buttons are ignored.
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton) clicked_();
    }

private:
    std::function<void()> clicked_;
};

}  // namespace

COstrimEmlConverterGuiView::COstrimEmlConverterGuiView(CMainFrame& frame, QWidget* parent)
    : QWidget(parent), frame_(frame) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // The band at the top: product name on the left, the logo on the right.
    auto* band = new QWidget(this);
    band->setObjectName("band");
    band->setAutoFillBackground(true);
    QPalette palette = band->palette();
    // The band's palette passes to its children, so the title label draws its text in white on the
    // band colour.
    palette.setColor(QPalette::Window, QColor(31, 95, 153));
    palette.setColor(QPalette::WindowText, Qt::white);
    band->setPalette(palette);
    band->setFixedHeight(56);
    auto* bandLayout = new QHBoxLayout(band);
    bandLayout->setContentsMargins(16, 4, 16, 4);
    auto* title = new QLabel("Ostrim for Lotus Notes to Outlook", band);
    QFont big = title->font();
    // The title is 1.5 times the default size, e.g. 9 points becomes 13.5.
    big.setPointSizeF(big.pointSizeF() * 1.5);
    big.setBold(true);
    title->setFont(big);
    bandLayout->addWidget(title);
    bandLayout->addStretch();
    // The frame is captured by reference; it owns this view and so outlives the logo.
    auto* logo = new LogoArea([&frame] { frame.showHomePage(); }, band);
    // A 44-pixel logo fits the 48 pixels left by the 56-pixel band less its 4 and 4 margins.
    logo->setPixmap(QIcon(":/icons/logo.svg").pixmap(44, 44));
    bandLayout->addWidget(logo);
    outer->addWidget(band);

    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto* side = new QVBoxLayout;
    side->setContentsMargins(6, 10, 6, 10);
    side->setSpacing(8);
    locate_ = sideButton("locate", "Click to locate .NSF File", "sideLocate");
    convert_ = sideButton("convert", "Convert NSF to PST", "sideConvert");
    QToolButton* help =
        sideButton("help", "Ostrim for Lotus Notes to Outlook Help file", "sideHelp");
    QToolButton* about =
        sideButton("about", "About Ostrim for Lotus Notes to Outlook", "sideAbout");
    for (QToolButton* b : {locate_, convert_, help, about}) side->addWidget(b);
    side->addStretch();
    row->addLayout(side);

    // The addWidget order below sets the page indices 0, 1 and 2 that selectPage and page() use.
    pages_ = new QStackedWidget(this);
    welcome_ = new C1QuillWelcomeView(frame, pages_);
    folderTree_ = new C2QuillFolderTreeView(frame, pages_);
    save_ = new C3QuillSaveNsfToPst(frame, pages_);
    pages_->addWidget(welcome_);
    pages_->addWidget(folderTree_);
    pages_->addWidget(save_);
    // Stretch factor 1 gives the pages all the width the side column leaves.
    row->addWidget(pages_, 1);
    outer->addLayout(row, 1);

    connect(locate_, &QToolButton::clicked, this, [this] { welcome_->addFilesRequest(); });
    // Convert starts the same step as Export on the welcome page.
    connect(convert_, &QToolButton::clicked, this, [this] { welcome_->onNext(); });
    connect(help, &QToolButton::clicked, this, [&frame] { frame.showHelp(); });
    connect(about, &QToolButton::clicked, this, [&frame] { frame.showAbout(); });
}

QToolButton* COstrimEmlConverterGuiView::sideButton(const char* icon, const char* tip,
                                                    const char* name) {
    auto* b = new QToolButton(this);
    b->setObjectName(name);
    b->setIcon(QIcon(QString(":/icons/%1.svg").arg(icon)));
    b->setIconSize(QSize(32, 32));
    b->setToolTip(tip);
    b->setAutoRaise(true);
    return b;
}

CQuillCommonBaseView* COstrimEmlConverterGuiView::page(int n) const {
    // For an index outside 0..2 the stacked widget returns null, and the cast keeps it null.
    return static_cast<CQuillCommonBaseView*>(pages_->widget(n));
}

void COstrimEmlConverterGuiView::selectPage(int n) {
    // Out-of-range indices are ignored, so page(n) below always finds a page.
    if (n < 0 || n > 2) return;
    pages_->setCurrentIndex(n);
    locate_->setEnabled(n == 0);
    convert_->setEnabled(n == 0);
    // The activation is sent even when page n was shown already, so a page can refresh each time
    // it is selected.
    page(n)->onActivated();
}

}  // namespace app
