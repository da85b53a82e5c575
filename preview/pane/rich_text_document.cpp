#include "preview/pane/rich_text_document.h"

#include <QTextBlockFormat>
#include <QTextTableFormat>
#include <algorithm>

namespace previewpane {

namespace {

// RTF measures in twips; the screen in pixels at 96 per inch (1440 twips).
qreal pixels(int twips) {
    return twips / 15.0;
}

Qt::Alignment alignmentOf(rtf::Alignment a) {
    switch (a) {
        case rtf::Alignment::Center:
            return Qt::AlignHCenter;
        case rtf::Alignment::Right:
            return Qt::AlignRight;
        case rtf::Alignment::Justified:
            return Qt::AlignJustify;
        default:
            return Qt::AlignLeft;
    }
}

}  // namespace

RichTextDocumentSink::RichTextDocumentSink(QTextDocument& document)
    : document_(document), cursor_(&document) {}

QTextCharFormat RichTextDocumentSink::charFormat(const rtf::CharFormat& f) const {
    QTextCharFormat out;
    if (auto it = fonts_.find(f.font); it != fonts_.end() && !it->second.isEmpty())
        out.setFontFamilies({it->second});
    out.setFontPointSize(std::clamp(f.fontSize, 2, 800) / 2.0);
    if (f.bold) out.setFontWeight(QFont::Bold);
    out.setFontItalic(f.italic);
    out.setFontUnderline(f.underline);
    out.setFontStrikeOut(f.strike);
    if (f.color > 0 && size_t(f.color) < colors_.size() && !colors_[size_t(f.color)].automatic) {
        const rtf::Color& c = colors_[size_t(f.color)];
        out.setForeground(QColor(c.red, c.green, c.blue));
    }
    if (auto it = links_.find(f.link); f.link > 0 && it != links_.end()) {
        out.setAnchor(true);
        out.setAnchorHref(it->second);
        // A link shows as one even where the writer gave its text no style of its own.
        out.setFontUnderline(true);
        if (!out.hasProperty(QTextFormat::ForegroundBrush)) out.setForeground(QColor(0, 0, 238));
    }
    return out;
}

void RichTextDocumentSink::text(std::string_view utf8, const rtf::CharFormat& format) {
    if (format.hidden || utf8.empty()) return;
    // Documents use a few formats many times over: each is made once.
    if (!(format == lastFormat_) || !haveLast_) {
        lastFormat_ = format;
        lastCharFormat_ = charFormat(format);
        haveLast_ = true;
    }
    runs_.push_back({QString::fromUtf8(utf8.data(), qsizetype(utf8.size())), lastCharFormat_});
}

void RichTextDocumentSink::lineBreak() {
    QTextCharFormat format = runs_.empty() ? QTextCharFormat() : runs_.back().format;
    runs_.push_back({QString(QChar::LineSeparator), format});
}

void RichTextDocumentSink::writeRuns() {
    for (const Run& run : runs_) cursor_.insertText(run.text, run.format);
    runs_.clear();
}

void RichTextDocumentSink::paragraphEnd(const rtf::ParagraphFormat& format) {
    if (format.inTable) {
        // A paragraph inside a cell: the cell's next paragraph starts on a block of its own.
        runs_.push_back({QString(QChar::ParagraphSeparator), {}});
        return;
    }
    leaveTable();
    writeRuns();
    QTextBlockFormat block;
    block.setAlignment(alignmentOf(format.alignment));
    block.setLeftMargin(pixels(std::clamp(format.leftIndent, 0, 30000)));
    block.setTextIndent(pixels(std::clamp(format.firstIndent, -30000, 30000)));
    // A new block takes its predecessor's format: most paragraphs need no change.
    if (cursor_.blockFormat() != block) cursor_.setBlockFormat(block);
    cursor_.insertBlock();
}

void RichTextDocumentSink::ensureTable() {
    if (table_) {
        if (rowEnded_) {
            table_->appendRows(1);
            ++row_;
            column_ = 0;
            rowEnded_ = false;
        }
        return;
    }
    QTextTableFormat format;
    format.setBorder(1);
    format.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
    format.setBorderCollapse(true);
    format.setCellPadding(3);
    format.setCellSpacing(0);
    table_ = cursor_.insertTable(1, 1, format);
    row_ = column_ = 0;
    rowEnded_ = false;
}

void RichTextDocumentSink::cellEnd() {
    ensureTable();
    if (column_ >= table_->columns()) table_->appendColumns(column_ + 1 - table_->columns());
    while (!runs_.empty() && runs_.back().text == QString(QChar::ParagraphSeparator))
        runs_.pop_back();
    cursor_ = table_->cellAt(row_, column_).lastCursorPosition();
    writeRuns();
    ++column_;
}

void RichTextDocumentSink::rowEnd() {
    if (!table_) return;
    if (!runs_.empty()) cellEnd();  // text after the last \cell belongs to one more cell
    rowEnded_ = true;
}

void RichTextDocumentSink::rowCells(const std::vector<int>& rightEdges) {
    if (!table_ || rightEdges.empty()) return;
    if (int(rightEdges.size()) > table_->columns())
        table_->appendColumns(int(rightEdges.size()) - table_->columns());
    QList<QTextLength> widths;
    int left = 0;
    for (int edge : rightEdges) {
        widths.append(
            QTextLength(QTextLength::FixedLength, pixels(std::clamp(edge - left, 15, 30000))));
        left = std::max(left, edge);
    }
    while (widths.size() < table_->columns()) widths.append(QTextLength());
    QTextTableFormat format = table_->format();
    format.setColumnWidthConstraints(widths);
    table_->setFormat(format);
}

void RichTextDocumentSink::leaveTable() {
    if (!table_) return;
    cursor_ = table_->lastCursorPosition();
    cursor_.movePosition(QTextCursor::NextBlock);
    table_ = nullptr;
    rowEnded_ = false;
}

void RichTextDocumentSink::fontTable(const std::vector<rtf::Font>& fonts) {
    haveLast_ = false;
    fonts_.clear();
    for (const rtf::Font& f : fonts) fonts_[f.number] = QString::fromStdString(f.name);
}

void RichTextDocumentSink::colorTable(const std::vector<rtf::Color>& colors) {
    colors_ = colors;
}

void RichTextDocumentSink::link(int id, std::string_view target) {
    haveLast_ = false;
    links_[id] = QString::fromUtf8(target.data(), qsizetype(target.size()));
}

void RichTextDocumentSink::finish() {
    if (runs_.empty()) return;
    if (table_ && !rowEnded_) {
        cellEnd();
        return;
    }
    leaveTable();
    writeRuns();
}

void setRtf(QTextDocument& document, std::string_view rtf) {
    document.clear();
    // A shown preview is never edited: recording every insertion for undo cost more than the
    // insertions themselves.
    const bool undo = document.isUndoRedoEnabled();
    document.setUndoRedoEnabled(false);
    // One edit block for the whole document: outside one, every change to a table (a table, a
    // row, a column, text in a cell) made the document scan all its frames from the start
    // again, which made a body with many tables quadratic in its size.
    QTextCursor block(&document);
    block.beginEditBlock();
    RichTextDocumentSink sink(document);
    const size_t end = rtf::read(rtf, sink);
    sink.finish();
    block.endEditBlock();
    document.setUndoRedoEnabled(undo);
    std::string_view rest = end < rtf.size() ? rtf.substr(end) : std::string_view();
    const size_t first = rest.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return;
    rest.remove_prefix(first);
    QString text = QString::fromUtf8(rest.data(), qsizetype(rest.size()));
    text.replace("\r\n", "\n").replace('\r', '\n');
    QTextCursor cursor(&document);
    cursor.movePosition(QTextCursor::End);
    if (!cursor.block().text().isEmpty()) cursor.insertBlock();
    cursor.insertText(text, QTextCharFormat());
}

}  // namespace previewpane
