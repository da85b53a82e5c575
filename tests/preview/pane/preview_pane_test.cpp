// The preview pane: what it shows for each kind of preview, its layout and the attachment strip.
#include "preview/pane/preview_pane.h"

#include <gtest/gtest.h>

#include <QTextDocument>
#include <cstdio>
#include <fstream>

#include "preview/body_export.h"
#include "preview/preview_document.h"

using previewpane::CPreviewPane;

namespace {

struct Pane : ::testing::Test {
    void SetUp() override {
        // The fixed export file is removed before and after each test, so a body file from another
        // test never shows in the pane.
        std::remove(preview::bodyExportPath().c_str());
        pane.resize(600, 400);
    }
    void TearDown() override { std::remove(preview::bodyExportPath().c_str()); }
    CPreviewPane pane;
};

}  // namespace

TEST_F(Pane, ShowsWhatTheStringHolds) {
    struct Case {
        const char* name;
        int kind;
        std::string string;
        std::string html;
        std::string bodyFile;  // "": none
        const char* shows;
        const char* hides;
    };
    // A contact document from buildDocument. The pane must show it as a contact item and never as
    // RTF.
    const std::string contact =
        preview::buildDocument(notes::kContact, notes::ContactRecord{"Ann"}, "Body text");
    // In these cases, plain text that looks like RTF is shown exactly as written. When HTML is set
    // it is shown instead of the preview string, with its tags removed. An empty preview shows a
    // message.
    for (const Case& c : std::vector<Case>{
             {"contact document", preview::kPreviewContact, contact, "", "", "Contact Item",
              "\\rtf1"},
             {"mail plain text that looks like RTF", preview::kPreviewMail, "{\\rtf1 \\b not rtf}",
              "", "", "{\\rtf1 \\b not rtf}", ""},
             {"mail with a body file", preview::kPreviewMail, "plain", "",
              "{\\rtf1 from the {\\b file}\\par}", "from the file", "plain"},
             {"MIME mail as HTML", preview::kPreviewMail, "plain",
              "<p>Hello <b>HTML</b><img src=\"http://tracker.example/x.png\"></p>", "",
              "Hello HTML", "<b>"},
             {"nothing", preview::kPreviewMail, "", "", "", "Either User Abort preview", ""},
         }) {
        SCOPED_TRACE(c.name);
        std::remove(preview::bodyExportPath().c_str());
        // The body file is written only when a case has one. A mail with such a file shows the RTF
        // from the file as text, not the preview string.
        if (!c.bodyFile.empty()) std::ofstream(preview::bodyExportPath()) << c.bodyFile;
        pane.setKind(c.kind);
        pane.setPreviewString(c.string);
        pane.setHtml(c.html);
        pane.showPreview({}, {});
        // The check uses the box's plain text, so formatting does not affect it.
        const QString text = pane.box()->document()->toPlainText();
        EXPECT_TRUE(text.contains(c.shows)) << text.toStdString();
        if (*c.hides) {
            EXPECT_FALSE(text.contains(c.hides)) << text.toStdString();
        }
    }
}

TEST_F(Pane, AttachmentStripAndLayout) {
    pane.setKind(preview::kPreviewMail);
    pane.setPreviewString("text");
    // Names and sizes are paired by index. Each strip entry is the name followed by its size text.
    pane.showPreview({"plan.txt", "logo.png"}, {" Size :42 ", " Size :7 "});
    ASSERT_EQ(2, pane.attachmentStrip()->count());
    EXPECT_EQ("plan.txt  Size :42 ", pane.attachmentStrip()->item(0)->text().toStdString());
    EXPECT_EQ("logo.png  Size :7 ", pane.attachmentStrip()->item(1)->text().toStdString());
    EXPECT_TRUE(pane.hasAttachments());
    // With attachments, the strip takes the 40 pixels under the 70-pixel header and the box starts
    // at 110. Without them, the box runs from 70 to the bottom: 400 - 70 = 330.
    EXPECT_EQ(QRect(0, 70, 600, 40), pane.attachmentStrip()->geometry());
    EXPECT_EQ(110, pane.box()->geometry().top());

    pane.setKind(preview::kPreviewContact);
    pane.showPreview({}, {});
    EXPECT_FALSE(pane.hasAttachments());
    EXPECT_EQ(0, pane.attachmentStrip()->count());
    EXPECT_EQ(QRect(0, 70, 600, 330), pane.box()->geometry());
}

TEST_F(Pane, HeaderTextsAndMessages) {
    pane.setHeaderTexts("t1", "Ann", "A\tsubject", "01/02/2026", "t5");
    // The tab in the subject becomes a blank.
    EXPECT_EQ("A subject", pane.subjectText().toStdString());
    EXPECT_EQ("Ann", pane.senderText().toStdString());
    for (int n = 0; n <= 6; ++n) {
        SCOPED_TRACE(n);
        // Each message number from 0 to 6 must show the start of its text in the box.
        pane.showMessage(n);
        const QString text = pane.box()->document()->toPlainText();
        EXPECT_TRUE(
            text.contains(QString::fromUtf8(preview::messageText(n).substr(0, 20).data(), 20)))
            << text.toStdString();
    }
}

// Nothing in a preview reaches the network: remote images and style sheets are not loaded.
TEST(PreviewBox, LoadsNoRemoteResources) {
    previewpane::CPreviewBox box;
    for (const char* url : {"http://tracker.example/x.png", "https://a.example/s.css",
                            "file:///etc/passwd", "//cdn.example/x.png", "x.png"}) {
        SCOPED_TRACE(url);
        // loadResource returns an invalid result for every remote, file or relative URL. Only the
        // inline data URL below loads.
        EXPECT_FALSE(box.loadResource(QTextDocument::ImageResource, QUrl(url)).isValid());
    }
    EXPECT_TRUE(box.loadResource(QTextDocument::ImageResource,
                                 QUrl("data:image/"
                                      "png;base64,"
                                      "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8"
                                      "z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg=="))
                    .isValid());
}
