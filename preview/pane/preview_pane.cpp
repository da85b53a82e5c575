#include "preview/pane/preview_pane.h"

#include <QFile>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <filesystem>

#include "preview/body_export.h"
#include "preview/pane/rich_text_document.h"
#include "preview/preview_document.h"

namespace previewpane {

namespace {

constexpr int kHeaderHeight = 70;
constexpr int kStripHeight = 40;

QIcon kindIcon(int code) {
    switch (code) {
        case preview::kPreviewMail:
            return QIcon(":/icons/mail.svg");
        case preview::kPreviewCalendar:
            return QIcon(":/icons/calendar.svg");
        case preview::kPreviewTask:
            return QIcon(":/icons/todo.svg");
        case preview::kPreviewContact:
            return QIcon(":/icons/contact.svg");
        case preview::kPreviewJournal:
            return QIcon(":/icons/journal.svg");
        default:
            return QIcon();
    }
}

bool isRtf(const std::string& text) {
    return text.starts_with("{\\rtf");
}

// Builds the document apart from the box and then hands it over: built in place, every insertion
// relaid the box's document out, and a large body took seconds instead of a fraction of one.
void showRtf(QTextBrowser& box, std::string_view rtf) {
    auto* document = new QTextDocument(&box);
    setRtf(*document, rtf);
    // The box deletes the document it made itself; the ones handed over are the box's children.
    QTextDocument* old = box.document();
    const bool handedOver = old && old->parent() == &box;
    box.setDocument(document);
    if (handedOver) delete old;
}

}  // namespace

CPreviewBox::CPreviewBox(QWidget* parent) : QTextBrowser(parent) {
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setReadOnly(true);
}

// Only data: URLs, whose content is in the mail itself, load; a remote image or style sheet
// would tell its sender that the mail was read.
QVariant CPreviewBox::loadResource(int type, const QUrl& name) {
    if (name.scheme() != "data") return {};
    const QByteArray url = name.toString(QUrl::FullyEncoded).toLatin1();
    const qsizetype comma = url.indexOf(',');
    if (comma < 0) return {};
    const QByteArray header = url.mid(5, comma - 5);
    QByteArray data = QByteArray::fromPercentEncoding(url.mid(comma + 1));
    if (header.endsWith(";base64")) data = QByteArray::fromBase64(data);
    if (type == QTextDocument::ImageResource) {
        QImage image = QImage::fromData(data);
        return image.isNull() ? QVariant() : QVariant(image);
    }
    return data;
}

CPreviewPane::CPreviewPane(QWidget* parent) : QWidget(parent) {
    setObjectName("previewPane");
    setAutoFillBackground(false);
    strip_ = new QListWidget(this);
    strip_->setObjectName("attachmentStrip");
    strip_->setViewMode(QListView::ListMode);
    strip_->setFlow(QListView::LeftToRight);
    strip_->setWrapping(true);
    strip_->setSelectionMode(QAbstractItemView::SingleSelection);
    strip_->setGeometry(10, 10, 400, 200);
    box_ = new CPreviewBox(this);
    box_->setObjectName("previewBox");
    layoutPane();
}

void CPreviewPane::setHeaderTexts(const std::string& text1, const std::string& sender,
                                  const std::string& subject, const std::string& date,
                                  const std::string& text5) {
    text1_ = QString::fromStdString(text1);
    sender_ = QString::fromStdString(sender);
    subject_ = QString::fromStdString(subject);
    subject_.replace('\t', ' ');
    date_ = QString::fromStdString(date);
    text5_ = QString::fromStdString(text5);
    update(0, 0, width(), kHeaderHeight);
}

void CPreviewPane::setKind(int code) {
    kind_ = code;
    update(0, 0, width(), kHeaderHeight);
}

void CPreviewPane::showMessage(int number) {
    box_->show();
    showRtf(*box_, preview::buildMessage(number));
}

void CPreviewPane::showPreview(const std::vector<std::string>& names,
                               const std::vector<std::string>& sizes) {
    names_ = names;
    sizes_ = sizes;
    std::string path;
    try {
        path = preview::bodyExportPath();
    } catch (const std::exception&) {
    }
    QFile file(QString::fromStdString(path));
    if (!path.empty() && file.open(QIODevice::ReadOnly)) {
        // The exported body wins over the preview string: it is this mail's rich text.
        const QByteArray bytes = file.readAll();
        showRtf(*box_, std::string_view(bytes.constData(), size_t(bytes.size())));
    } else if (!html_.empty()) {
        box_->setHtml(QString::fromStdString(html_));
    } else if (previewString_.empty()) {
        showMessage(5);
    } else if (kind_ != preview::kPreviewMail && isRtf(previewString_)) {
        showRtf(*box_, previewString_);
    } else {
        // A mail's plain text is shown as the text it is, not read as RTF.
        box_->setPlainText(QString::fromStdString(previewString_));
    }
    strip_->clear();
    hasAttachments_ = !names_.empty();
    for (size_t i = 0; i < names_.size(); ++i) {
        QString text = QString::fromStdString(names_[i]);
        if (i < sizes_.size()) text += " " + QString::fromStdString(sizes_[i]);
        strip_->addItem(new QListWidgetItem(QIcon(":/icons/attachment.svg"), text));
    }
    layoutPane();
    update();
}

void CPreviewPane::layoutPane() {
    const int w = width(), h = height();
    if (hasAttachments_) {
        strip_->setGeometry(0, kHeaderHeight, w, kStripHeight);
        strip_->show();
        box_->setGeometry(0, kHeaderHeight + kStripHeight, w,
                          std::max(0, h - kHeaderHeight - kStripHeight));
    } else {
        strip_->setGeometry(0, 0, 0, 0);
        strip_->hide();
        box_->setGeometry(0, kHeaderHeight, w, std::max(0, h - kHeaderHeight));
    }
}

void CPreviewPane::resizeEvent(QResizeEvent*) {
    layoutPane();
}

void CPreviewPane::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    p.setBackgroundMode(Qt::TransparentMode);
    QFont bold = font();
    bold.setBold(true);
    p.setFont(bold);
    p.setPen(Qt::black);
    const QFontMetrics metrics(bold);
    p.drawText(80, 20 + metrics.ascent() / 2,
               metrics.elidedText(subject_, Qt::ElideRight, std::max(0, width() - 240)));
    p.setFont(font());
    // At 150 pixels from the right edge, or further left when the date is wider.
    const int dateX =
        std::min(width() - 150, width() - QFontMetrics(font()).horizontalAdvance(date_) - 8);
    p.drawText(std::max(80, dateX), 50 + metrics.ascent() / 2, date_);
    p.setPen(QColor(226, 98, 0));
    p.drawText(80, 40 + metrics.ascent() / 2, sender_);
    p.setPen(QPen(QColor(172, 192, 205), 1));
    p.drawLine(30, 68, width(), 68);
    if (kind_ >= 0 && kind_ <= 4) p.drawPixmap(20, 10, kindIcon(kind_).pixmap(48, 48));
}

}  // namespace previewpane
