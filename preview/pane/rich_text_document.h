#pragma once
// RTF shown on screen: a sink of the RTF reader that builds a QTextDocument with the document's
// fonts, sizes, bold, italic, underline, strikeout, colours, paragraph alignment, line and
// paragraph breaks, tables (rows, cells, widths) and hyperlinks.
#include <QString>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextTable>
#include <map>
#include <string_view>
#include <vector>

#include "platform/rtf/reader.h"

namespace previewpane {

class RichTextDocumentSink : public rtf::RtfSink {
public:
    // Builds into `document`, which should be empty.
    explicit RichTextDocumentSink(QTextDocument& document);

    void text(std::string_view utf8, const rtf::CharFormat& format) override;
    void paragraphEnd(const rtf::ParagraphFormat& format) override;
    void lineBreak() override;
    void cellEnd() override;
    void rowEnd() override;
    void fontTable(const std::vector<rtf::Font>& fonts) override;
    void colorTable(const std::vector<rtf::Color>& colors) override;
    void link(int id, std::string_view target) override;
    void rowCells(const std::vector<int>& rightEdges) override;

    // Writes what is still pending (text after the last paragraph end).
    void finish();

private:
    struct Run {
        QString text;
        QTextCharFormat format;
    };
    QTextCharFormat charFormat(const rtf::CharFormat& format) const;
    void writeRuns();
    void ensureTable();
    void leaveTable();

    QTextDocument& document_;
    QTextCursor cursor_;
    std::vector<Run> runs_;  // the paragraph being read
    rtf::CharFormat lastFormat_;
    QTextCharFormat lastCharFormat_;
    bool haveLast_ = false;
    std::map<int, QString> fonts_;
    std::vector<rtf::Color> colors_;
    std::map<int, QString> links_;
    std::vector<int> edges_;
    QTextTable* table_ = nullptr;
    int row_ = 0, column_ = 0;
    bool rowEnded_ = false;
};

// Fills `document` with `rtf`. Text after the document's closing brace (a plain body that
// follows it) is added as plain paragraphs. Malformed RTF shows what could be read.
void setRtf(QTextDocument& document, std::string_view rtf);

}  // namespace previewpane
