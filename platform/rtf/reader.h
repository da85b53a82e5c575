#pragma once
// The RTF reader: walks the tokens with a stack of group states, leaves out the destinations
// that are not body text (font and colour tables, style sheet, document information, pictures,
// objects, headers and footers, field instructions, ...), decodes text by the document's and
// the font's code page and \uN, and reports what it reads to a sink. Plain text is one sink
// (plain_text.h); a rich document for a preview is another that can be added beside it.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace rtf {

// Character formatting in effect for a piece of text.
struct CharFormat {
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strike = false;
    bool hidden = false;  // \v: text that is not shown
    int fontSize = 24;    // half-points (\fsN)
    int font = -1;        // \fN, an index into the font table; -1 before any
    int color = 0;        // \cfN, an index into the colour table; 0 is the automatic colour
    int link = 0;         // the hyperlink field this text is the result of (RtfSink::link), or 0

    bool operator==(const CharFormat&) const = default;
};

enum class Alignment { Left, Center, Right, Justified };

struct ParagraphFormat {
    Alignment alignment = Alignment::Left;
    bool inTable = false;  // \intbl
    int leftIndent = 0;    // twips (\liN)
    int firstIndent = 0;   // twips (\fiN)
};

struct Font {
    int number = 0;
    std::string name;  // UTF-8, without the closing ';'
    int charset = 0;   // \fcharsetN
    int codePage = 0;  // \cpgN, or from the charset; 0: the document's
};

struct Color {
    uint8_t red = 0, green = 0, blue = 0;
    bool automatic = true;  // an entry with no components: the reader's default colour
};

// What the reader reports, in document order. Text is valid UTF-8 without control characters
// other than tab; paragraph, line, cell and row ends arrive as their own events.
class RtfSink {
public:
    virtual ~RtfSink() = default;
    virtual void text(std::string_view utf8, const CharFormat& format) = 0;
    virtual void paragraphEnd(const ParagraphFormat&) {}
    virtual void lineBreak() {}
    virtual void cellEnd() {}
    virtual void rowEnd() {}
    // When the font table or the colour table ends; later \fN and \cfN refer to them.
    virtual void fontTable(const std::vector<Font>&) {}
    virtual void colorTable(const std::vector<Color>&) {}
    // A HYPERLINK field: text whose CharFormat::link is `id` links to `target`. Reported before
    // the field's result text; ids count from 1.
    virtual void link(int /*id*/, std::string_view /*target*/) {}
    // The cell right edges (\cellxN, twips from the left margin) of the row that ends next;
    // reported just before its rowEnd.
    virtual void rowCells(const std::vector<int>& /*rightEdges*/) {}
};

// Most nested groups the reader follows; deeper braces are counted but add no state.
constexpr size_t kMaxGroupDepth = 256;

// Reads `rtf` up to the end of its outermost group (anything after it is not part of the
// document). Malformed input (unbalanced braces, cut-off control words, huge \bin lengths,
// deep nesting) is read as far as it makes sense and never fails. Returns the offset just
// after the outermost group's closing brace, or the size of `rtf` when it never closes.
size_t read(std::string_view rtf, RtfSink& sink);

}  // namespace rtf
