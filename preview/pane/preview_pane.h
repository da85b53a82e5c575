#pragma once
// CPreviewPane: the preview pane below the item list. A painted header strip (the kind's icon,
// subject, sender, date and a line), a strip of attachment names, and a rich-text box that
// shows the composed preview, the exported body file, a MIME mail's HTML, or a status message.
// Nothing shown here loads anything from the network.
#include <QListWidget>
#include <QTextBrowser>
#include <QWidget>
#include <string>
#include <vector>

namespace previewpane {

// The rich-text box: links are not followed and only embedded (data:) resources load, so a
// preview never reaches the network.
class CPreviewBox : public QTextBrowser {
public:
    explicit CPreviewBox(QWidget* parent = nullptr);
    QVariant loadResource(int type, const QUrl& name) override;
};

class CPreviewPane : public QWidget {
public:
    explicit CPreviewPane(QWidget* parent = nullptr);

    void setHeaderTexts(const std::string& text1, const std::string& sender,
                        const std::string& subject, const std::string& date,
                        const std::string& text5);
    void clearHeaderTexts() { setHeaderTexts("", "", "", "", ""); }
    void setPreviewString(const std::string& text) { previewString_ = text; }
    void setHtml(const std::string& html) { html_ = html; }
    void setKind(int code);
    // Shows status message `number` (0 to 6) in the box.
    void showMessage(int number);
    // Shows the exported body file when it exists, else the HTML, else the preview string (an
    // RTF document, or plain text), else message 5; and the attachments.
    void showPreview(const std::vector<std::string>& names, const std::vector<std::string>& sizes);

    int kind() const { return kind_; }
    QString subjectText() const { return subject_; }
    QString senderText() const { return sender_; }
    QString dateText() const { return date_; }
    bool hasAttachments() const { return hasAttachments_; }
    QListWidget* attachmentStrip() const { return strip_; }
    CPreviewBox* box() const { return box_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutPane();

    QString text1_, sender_, subject_, date_, text5_;
    int kind_ = -1;
    std::string previewString_, html_;
    std::vector<std::string> names_, sizes_;
    bool hasAttachments_ = false;
    QListWidget* strip_;
    CPreviewBox* box_;
};

}  // namespace previewpane
