// RTF on screen: the QTextDocument that the preview box shows, checked run by run.
#include "preview/pane/rich_text_document.h"

#include <gtest/gtest.h>

#include <QTextBlock>
#include <QTextFragment>
#include <QTextTable>
#include <sstream>

#include "notes/notes_reader.h"
#include "platform/rtf/plain_text.h"
#include "preview/body_export.h"

using previewpane::setRtf;

namespace {

// The format of the first fragment whose text contains `text`; false when there is none.
bool formatOf(const QTextDocument& doc, const QString& text, QTextCharFormat& format) {
    // Fragments are runs of one character format, so a match inside a fragment finds the run that
    // holds the word. A searched text that spans two formats matches no fragment and gives false.
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it)
            if (it.fragment().text().contains(text)) {
                format = it.fragment().charFormat();
                return true;
            }
    return false;
}

// Returns the first block whose text contains the given text, or an invalid QTextBlock when none
// does; callers check isValid() or compare its text, which is empty for an invalid block.
QTextBlock blockWith(const QTextDocument& doc, const QString& text) {
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
        if (b.text().contains(text)) return b;
    return {};
}

// Looks only at the direct child frames of the root frame, so a table inside another frame or cell
// is not found; gives nullptr when there is no table.
QTextTable* firstTable(QTextDocument& doc) {
    for (QTextFrame* f : doc.rootFrame()->childFrames())
        if (auto* t = qobject_cast<QTextTable*>(f)) return t;
    return nullptr;
}

}  // namespace

// Each word of the sample sits in a group with one control word, and each case looks up that
// word's fragment and checks its format. The colour table starts with an empty entry, so \cf1 is
// 192,0,0 and \cf2 is 0,128,0. \fs counts half-points, so \fs36 is 18 points.
TEST(RichTextDocument, CharacterFormats) {
    const std::string rtf =
        "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss Arial;}{\\f1\\froman Georgia;}}"
        "{\\colortbl ;\\red192\\green0\\blue0;\\red0\\green128\\blue0;}"
        "\\pard plain {\\b bold} {\\i italic} {\\ul under} {\\strike struck} "
        "{\\f1\\fs36 big} {\\cf1 red}{\\cf2\\b greenbold} {\\v hidden}\\par}";
    // A word of the sample and the predicate its fragment's format must meet.
    struct Case {
        const char* text;
        std::function<bool(const QTextCharFormat&)> holds;
    };
    QTextDocument doc;
    setRtf(doc, rtf);
    // Text in a \v group must not reach the document's text at all.
    EXPECT_FALSE(doc.toPlainText().contains("hidden")) << doc.toPlainText().toStdString();
    // The word plain comes before any group, so its case checks that the default format is neither
    // bold nor italic.
    for (const Case& c : std::vector<Case>{
             {"plain", [](auto& f) { return f.fontWeight() != QFont::Bold && !f.fontItalic(); }},
             {"bold", [](auto& f) { return f.fontWeight() == QFont::Bold; }},
             {"italic", [](auto& f) { return f.fontItalic(); }},
             {"under", [](auto& f) { return f.fontUnderline(); }},
             {"struck", [](auto& f) { return f.fontStrikeOut(); }},
             {"big",
              [](auto& f) {
                  // Font f1 is Georgia in the font table; the families list must hold exactly that
                  // one name.
                  return f.fontPointSize() == 18 &&
                         f.fontFamilies().toStringList() == QStringList{"Georgia"};
              }},
             {"red", [](auto& f) { return f.foreground().color() == QColor(192, 0, 0); }},
             {"greenbold",
              [](auto& f) {
                  // \cf2 and \b in one group must both apply to the same run.
                  return f.foreground().color() == QColor(0, 128, 0) &&
                         f.fontWeight() == QFont::Bold;
              }},
         }) {
        SCOPED_TRACE(c.text);
        QTextCharFormat f;
        // An ASSERT here ends the whole test, not just this case, when a word has no fragment of
        // its own.
        ASSERT_TRUE(formatOf(doc, c.text, f));
        EXPECT_TRUE(c.holds(f));
    }
}

// \ansicpg1252 sets the code page for \' bytes, and \fcharset204 on f1 switches that font's bytes
// to the Cyrillic code page, which the expected text shows as two Cyrillic letters.
TEST(RichTextDocument, ParagraphsBreaksAndText) {
    QTextDocument doc;
    setRtf(doc,
           "{\\rtf1\\ansi\\ansicpg1252{\\fonttbl{\\f0 Arial;}{\\f1\\fcharset204 Arial Cyr;}}"
           "\\pard\\qc centred\\par\\pard\\qr right\\par\\pard one\\line two\\par "
           "euro \\u8364?, \\'e4, {\\f1 \\'c0\\'e1}, \\u-10179?\\u-8704? end\\par}");
    // Alignment is masked to its horizontal bits, so other flags in the block format do not affect
    // the comparison.
    EXPECT_EQ(Qt::AlignHCenter,
              blockWith(doc, "centred").blockFormat().alignment() & Qt::AlignHorizontal_Mask);
    EXPECT_EQ(Qt::AlignRight,
              blockWith(doc, "right").blockFormat().alignment() & Qt::AlignHorizontal_Mask);
    // \line breaks the line inside the paragraph: Qt keeps it in one block as
    // QChar::LineSeparator, while \par starts a new block.
    EXPECT_EQ(QString("one") + QChar::LineSeparator + "two", blockWith(doc, "one").text());
    EXPECT_EQ(QString::fromUtf8("euro \u20ac, \u00e4, \u0410\u0431, \U0001F600 end"),
              blockWith(doc, "euro").text());
}

// Two rows of two cells with right edges at 1500 and 4500 twips, then a HYPERLINK field whose
// result text must carry the link while the text after the field does not.
TEST(RichTextDocument, TablesWithWidthsAndLinks) {
    QTextDocument doc;
    setRtf(doc,
           "{\\rtf1\\ansi before\\par"
           "\\trowd\\cellx1500\\cellx4500\\pard\\intbl A1\\cell B1\\cell\\row"
           "\\trowd\\cellx1500\\cellx4500\\pard\\intbl A2\\cell {\\b B2}\\cell\\row"
           "\\pard after {\\field{\\*\\fldinst{HYPERLINK \"https://example.com/a?b=c\"}}"
           "{\\fldrslt{\\ul the site}}} done\\par}");
    QTextTable* table = firstTable(doc);
    ASSERT_NE(nullptr, table);
    EXPECT_EQ(2, table->rows());
    EXPECT_EQ(2, table->columns());
    const char* texts[2][2] = {{"A1", "B1"}, {"A2", "B2"}};
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 2; ++c) {
            // Selecting from the cell's first position to the end of its block reads the cell's
            // first paragraph only.
            QTextCursor cell = table->cellAt(r, c).firstCursorPosition();
            cell.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
            EXPECT_EQ(texts[r][c], cell.selectedText().toStdString()) << r << "," << c;
        }
    // Widths are the differences of the \cellx edges, 1500 and 4500 - 1500 = 3000 twips; at
    // fifteen twips a unit they give 100 and 200.
    const QList<QTextLength> widths = table->format().columnWidthConstraints();
    ASSERT_EQ(2, widths.size());
    EXPECT_EQ(100, widths[0].rawValue());
    EXPECT_EQ(200, widths[1].rawValue());
    // The paragraph after the table must still reach the document.
    EXPECT_TRUE(blockWith(doc, "after").isValid());
    QTextCharFormat link;
    ASSERT_TRUE(formatOf(doc, "the site", link));
    // The field result is an anchor whose href is the quoted target of the instruction, with its
    // query string intact.
    EXPECT_TRUE(link.isAnchor());
    EXPECT_EQ("https://example.com/a?b=c", link.anchorHref().toStdString());
    QTextCharFormat plain;
    ASSERT_TRUE(formatOf(doc, "done", plain));
    // done follows the field's group, so the anchor must end where the field ends.
    EXPECT_FALSE(plain.isAnchor());
}

// Many tables in one body, between paragraphs: each keeps its own rows and cells, and the
// text around them stays in place.
TEST(RichTextDocument, ManyTablesKeepTheirCells) {
    // Table t has 1 + t % 3 rows, so the twelve tables cycle through one, two and three rows; each
    // cell's text names its table, its row and a or b for its column.
    std::string rtf = "{\\rtf1\\ansi ";
    for (int t = 0; t < 12; ++t) {
        const std::string n = std::to_string(t);
        rtf += "\\pard para " + n + "\\par";
        for (int r = 0; r < 1 + t % 3; ++r)
            rtf += "\\trowd\\cellx1500\\cellx3000\\pard\\intbl t" + n + "r" + std::to_string(r) +
                   "a\\cell t" + n + "r" + std::to_string(r) + "b\\cell\\row";
    }
    rtf += "\\pard last\\par}";
    QTextDocument doc;
    setRtf(doc, rtf);
    std::vector<QTextTable*> tables;
    // Tables are collected from the root frame's direct children in document order, the order in
    // which the RTF gave them.
    for (QTextFrame* f : doc.rootFrame()->childFrames())
        if (auto* t = qobject_cast<QTextTable*>(f)) tables.push_back(t);
    ASSERT_EQ(12u, tables.size());
    for (int t = 0; t < 12; ++t) {
        SCOPED_TRACE(t);
        QTextTable* table = tables[size_t(t)];
        ASSERT_EQ(1 + t % 3, table->rows());
        ASSERT_EQ(2, table->columns());
        for (int r = 0; r < table->rows(); ++r)
            for (int c = 0; c < 2; ++c) {
                QTextCursor cell = table->cellAt(r, c).firstCursorPosition();
                cell.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
                EXPECT_EQ("t" + std::to_string(t) + "r" + std::to_string(r) + (c ? "b" : "a"),
                          cell.selectedText().toStdString());
            }
        // The paragraph before the table ends right where the table starts.
        const QTextBlock before = blockWith(doc, QString("para %1").arg(t));
        ASSERT_TRUE(before.isValid());
        // A block's length counts its separator, so this is the table's frame start, one before
        // its first cell position: no other block sits between the paragraph and its table.
        EXPECT_EQ(before.position() + before.length(), table->firstPosition() - 1);
    }
    const QTextBlock last = blockWith(doc, "last");
    ASSERT_TRUE(last.isValid());
    // The closing paragraph must come after the last table rather than inside it.
    EXPECT_GT(last.position(), tables.back()->lastPosition());
}

// Text after the document's closing brace (a plain body appended to a preview document) shows
// as paragraphs of its own.
TEST(RichTextDocument, TextAfterTheDocumentShowsAsPlainParagraphs) {
    QTextDocument doc;
    // Everything after the closing brace is taken as plain text: braces and \par stay literal, and
    // each \r\n starts a new paragraph.
    setRtf(doc, "{\\rtf1 head\\par}\r\nbody {line}\r\nsecond \\par line");
    EXPECT_TRUE(blockWith(doc, "head").isValid());
    EXPECT_EQ("body {line}", blockWith(doc, "body").text().toStdString());
    EXPECT_EQ("second \\par line", blockWith(doc, "second").text().toStdString());
}

// Malformed documents show what could be read, and never crash or hang.
TEST(RichTextDocument, MalformedRtf) {
    // Each case names an input and a text the result must contain; cases whose text is empty only
    // require that setRtf returns.
    struct Case {
        const char* name;
        std::string rtf;
        const char* shows;
    };
    // A hundred thousand groups that are never closed.
    std::string deep = "{\\rtf1 ";
    for (int i = 0; i < 100000; ++i) deep += "{\\b ";
    deep += "deep";
    std::string cells = "{\\rtf1 ";
    // Two thousand \cell words in one row, with no \trowd or \cellx before them.
    for (int i = 0; i < 2000; ++i) cells += "\\intbl x\\cell ";
    cells += "\\row}";
    for (const Case& c : std::vector<Case>{
             {"truncated", "{\\rtf1\\ansi{\\fonttbl{\\f0 Ari", ""},
             {"cut in a word", "{\\rtf1 visible \\b", "visible"},
             {"unbalanced close", "{\\rtf1 one}} two}}}", "one"},
             {"unbalanced open", "{\\rtf1 {{{{ inside", "inside"},
             {"deep nesting", deep, "deep"},
             {"huge numbers",
              "{\\rtf1\\fs99999999999\\cf99999999\\f-99999999999\\u99999999999?\\li-2147483648"
              "\\fi2147483647\\trowd\\cellx-5\\cellx99999999999\\intbl big\\cell\\row}",
              "big"},
             {"row without cells", "{\\rtf1 \\row text\\par}", "text"},
             {"cell without table", "{\\rtf1 lone\\cell\\row after\\par}", "after"},
             {"thousands of cells", cells, "x"},
             {"field without result", "{\\rtf1 {\\field{\\*\\fldinst HYPERLINK}} end}", "end"},
             {"binary", "{\\rtf1 \\bin999999 abc", ""},
             {"no rtf at all", "just text", ""},
         }) {
        SCOPED_TRACE(c.name);
        QTextDocument doc;
        setRtf(doc, c.rtf);
        EXPECT_TRUE(doc.toPlainText().contains(c.shows)) << doc.toPlainText().toStdString();
    }
}

// The exporters' RTF of every bundled sample body shows every word of the body's text.
TEST(RichTextDocument, SampleBodiesFromBothExporters) {
    // Opens the bundled sample database through a reader session and lists every item of the
    // ($All) folder.
    notes::NotesReader reader;
    ASSERT_EQ(1, reader.startSession(OSTRIM_BINARY_DIR "/samples/notes.json")) << reader.lastError;
    ASSERT_EQ(1, reader.openDatabase(OSTRIM_BINARY_DIR "/samples/demo.nsf", ""))
        << reader.lastError;
    std::vector<notes::PreviewRow> rows;
    ASSERT_EQ(1, reader.listFolderItems("($All)\\", rows));
    int shown = 0;
    for (const notes::PreviewRow& row : rows) {
        // Each item is exported with body format 2 and then with format 3; exports that give no
        // RTF are skipped.
        for (int format : {2, 3}) {
            SCOPED_TRACE(row.columns[1] + " format " + std::to_string(format));
            LNDocument document;
            reader.database.GetDocument(row.noteId, &document);
            document.Open(0);
            reader.bodyFormat = format;
            preview::BodyTriple body;
            preview::exportBody(reader, document, body, 0);
            if (!body.rtfAvailable) continue;
            QTextDocument doc;
            setRtf(doc, body.rtfText);
            const QString text = doc.toPlainText();
            // The project's own RTF-to-text reading is the reference: every whitespace-separated
            // word of it must appear in what Qt shows.
            std::istringstream words(rtf::plainText(body.rtfText));
            for (std::string word; words >> word;)
                ASSERT_TRUE(text.contains(QString::fromStdString(word))) << word;
            ++shown;
        }
    }
    // At least eight item and format pairs must have produced RTF, so the loop cannot pass by
    // skipping everything.
    EXPECT_GE(shown, 8);
    reader.closeAll();
}
