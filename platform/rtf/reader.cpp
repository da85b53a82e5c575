#include "platform/rtf/reader.h"

#include <algorithm>
#include <map>
#include <unordered_map>

#include "platform/base/text.h"
#include "platform/rtf/code_page.h"
#include "platform/rtf/tokenizer.h"

namespace rtf {

namespace {

// Where the current group's content goes. Set on the group's own state, so nested groups inherit
// it: everything under a Skip group is skipped.
enum class Destination {
    Text,        // body text
    Skip,        // not body text, nor anything nested in it
    Object,      // \object: skipped except for its \result
    FontTable,   // \fonttbl
    ColorTable,  // \colortbl
    FieldInstruction,  // \fldinst: collected, then read for a HYPERLINK target
};

// What a known control word does; actions() maps each RTF word to one of these.
enum class Word {
    Skip, FontTable, ColorTable, Object, Result, FieldResult, FieldInstruction, RowDefaults,
    CellEdge,
    Par, Line, Cell, Row, Sect, Page,
    Char,  // a character of its own: `Action::text`
    Bold, Italic, Underline, UnderlineNone, Strike, Hidden, Plain, FontSize, Font, Color,
    Pard, InTable, AlignLeft, AlignCenter, AlignRight, AlignJustify, LeftIndent, FirstIndent,
    Ansi, Mac, Pc, Pca, AnsiCodePage, DefaultFont, UnicodeSkip, Unicode,
    FontCharset, FontCodePage, Red, Green, Blue,
};

// text is set only for Word::Char: the UTF-8 that the word stands for.
struct Action {
    Word word;
    const char* text = nullptr;
};

// Built once, on first use. The keys are views of string literals, so they stay valid for the
// program's lifetime. Control words not in the table are ignored by controlWord.
const std::unordered_map<std::string_view, Action>& actions() {
    static const std::unordered_map<std::string_view, Action> table = [] {
        std::unordered_map<std::string_view, Action> t;
        // Destinations whose text is not part of the body. Most writers mark newer ones with
        // \*, which skips them anyway; these are the ones that come without it.
        for (const char* w :
             {"stylesheet", "info", "pict", "header", "headerl", "headerr", "headerf", "footer",
              "footerl", "footerr", "footerf", "footnote", "xe", "tc", "txe", "rxe",
              "pn", "pntxta", "pntxtb", "listtable", "listoverridetable", "revtbl", "filetbl",
              "nonshppict", "shp", "shpinst", "shprslt", "template", "private", "docvar",
              "bkmkstart", "bkmkend", "atnid", "atnauthor", "annotation", "atrfstart", "atrfend",
              "objdata", "objclass", "datafield", "fldtype", "generator", "rsidtbl",
              "latentstyles", "themedata", "colorschememapping", "datastore", "xmlnstbl",
              "mmathPr", "userprops", "defchp", "defpap", "pgdsctbl"})
            t.emplace(w, Action{Word::Skip});
        t.emplace("fonttbl", Action{Word::FontTable});
        t.emplace("colortbl", Action{Word::ColorTable});
        t.emplace("object", Action{Word::Object});
        t.emplace("result", Action{Word::Result});
        t.emplace("fldrslt", Action{Word::FieldResult});
        t.emplace("fldinst", Action{Word::FieldInstruction});
        t.emplace("trowd", Action{Word::RowDefaults});
        t.emplace("cellx", Action{Word::CellEdge});

        t.emplace("par", Action{Word::Par});
        t.emplace("line", Action{Word::Line});
        t.emplace("cell", Action{Word::Cell});
        // Nested table cells and rows are reported the same as top-level ones.
        t.emplace("nestcell", Action{Word::Cell});
        t.emplace("row", Action{Word::Row});
        t.emplace("nestrow", Action{Word::Row});
        t.emplace("sect", Action{Word::Sect});
        t.emplace("page", Action{Word::Page});

        struct Special { const char* word; const char* text; };
        for (const Special& s : std::initializer_list<Special>{
                 {"tab", "\t"},
                 {"emdash", "\xE2\x80\x94"},
                 {"endash", "\xE2\x80\x93"},
                 {"emspace", "\xE2\x80\x83"},
                 {"enspace", "\xE2\x80\x82"},
                 {"qmspace", "\xE2\x80\x85"},
                 {"bullet", "\xE2\x80\xA2"},
                 {"lquote", "\xE2\x80\x98"},
                 {"rquote", "\xE2\x80\x99"},
                 {"ldblquote", "\xE2\x80\x9C"},
                 {"rdblquote", "\xE2\x80\x9D"},
                 {"zwj", "\xE2\x80\x8D"},
                 {"zwnj", "\xE2\x80\x8C"},
                 {"ltrmark", "\xE2\x80\x8E"},
                 {"rtlmark", "\xE2\x80\x8F"},
             })
            t.emplace(s.word, Action{Word::Char, s.text});

        t.emplace("b", Action{Word::Bold});
        t.emplace("i", Action{Word::Italic});
        // Every underline style sets the one underline flag; the style itself is not kept.
        for (const char* w : {"ul", "uld", "uldash", "uldashd", "uldashdd", "uldb", "ulhwave",
                              "ulldash", "ulth", "ulthd", "ulthdash", "ulthdashd", "ulthdashdd",
                              "ulthldash", "ululdbwave", "ulw", "ulwave"})
            t.emplace(w, Action{Word::Underline});
        t.emplace("ulnone", Action{Word::UnderlineNone});
        t.emplace("strike", Action{Word::Strike});
        t.emplace("striked", Action{Word::Strike});
        t.emplace("v", Action{Word::Hidden});
        t.emplace("plain", Action{Word::Plain});
        t.emplace("fs", Action{Word::FontSize});
        t.emplace("f", Action{Word::Font});
        t.emplace("cf", Action{Word::Color});

        t.emplace("pard", Action{Word::Pard});
        t.emplace("intbl", Action{Word::InTable});
        t.emplace("ql", Action{Word::AlignLeft});
        t.emplace("qc", Action{Word::AlignCenter});
        t.emplace("qr", Action{Word::AlignRight});
        t.emplace("qj", Action{Word::AlignJustify});
        t.emplace("li", Action{Word::LeftIndent});
        t.emplace("fi", Action{Word::FirstIndent});

        t.emplace("ansi", Action{Word::Ansi});
        t.emplace("mac", Action{Word::Mac});
        t.emplace("pc", Action{Word::Pc});
        t.emplace("pca", Action{Word::Pca});
        t.emplace("ansicpg", Action{Word::AnsiCodePage});
        t.emplace("deff", Action{Word::DefaultFont});
        t.emplace("uc", Action{Word::UnicodeSkip});
        t.emplace("u", Action{Word::Unicode});
        t.emplace("fcharset", Action{Word::FontCharset});
        t.emplace("cpg", Action{Word::FontCodePage});
        t.emplace("red", Action{Word::Red});
        t.emplace("green", Action{Word::Green});
        t.emplace("blue", Action{Word::Blue});
        return t;
    }();
    return table;
}

struct GroupState {
    Destination destination = Destination::Text;
    CharFormat format;
    ParagraphFormat paragraph;
    int unicodeSkip = 1;  // \ucN: fallback characters that follow each \uN
};

class Reader {
public:
    // The bottom entry stands for "outside any group", and the document's outer "{" pushes a
    // second one. closeGroup relies on this when it reports that the outermost group has closed.
    explicit Reader(RtfSink& sink) : sink_(sink) { stack_.emplace_back(); }

    size_t run(std::string_view rtf);

private:
    GroupState& state() { return stack_.back(); }

    void openGroup();
    bool closeGroup();  // false once the outermost group has closed
    void controlWord(const Token& t);
    void controlSymbol(char c);
    void textBytes(std::string_view bytes);

    void fontTableText(std::string_view bytes);
    void fieldInstructionEnded();
    void colorTableText(std::string_view bytes);
    void unicode(int32_t value);
    void emit(std::string_view utf8);
    void flush();
    int codePage() const;

    RtfSink& sink_;
    std::vector<GroupState> stack_;
    size_t overflow_ = 0;        // groups opened beyond kMaxGroupDepth
    bool ignorable_ = false;     // \* seen: the next control word starts a skipped destination
    int fallbackLeft_ = 0;       // characters still to skip after a \uN
    char16_t highSurrogate_ = 0;  // first half of a \uN pair

    // Document settings.
    int documentCodePage_ = 1252;
    // -1 until \deff; \plain uses it as the reset font.
    int defaultFont_ = -1;
    std::vector<Font> fonts_;
    // Maps a \fN number to its index in fonts_. A number given twice points at the later entry.
    std::map<int, size_t> fontIndex_;
    std::string fontName_;  // bytes of the name being read
    int fontCodePageAtStart_ = 0;
    std::vector<Color> colors_;
    Color color_;
    std::string instruction_;  // text of the \fldinst being read
    // The last hyperlink id handed out; the first link gets 1.
    int links_ = 0;
    // Right edges from \cellx since the last \trowd, at most 256 of them.
    std::vector<int> cellEdges_;

    // Text bytes not yet decoded, with the format and code page they were read under.
    std::string bytes_;
    CharFormat bytesFormat_;
    int bytesCodePage_ = 0;
    CodePageDecoder decoder_;
    // Reused output buffer for flush, so each run does not allocate a new string.
    std::string decoded_;
};

size_t Reader::run(std::string_view rtf) {
    Tokenizer tokens(rtf);
    for (;;) {
        const Token t = tokens.next();
        // A \* applies only to the control word right after it. Text, braces, hex bytes and binary
        // data in between cancel it.
        if (t.type != TokenType::ControlWord && t.type != TokenType::ControlSymbol) {
            ignorable_ = false;
        }
        switch (t.type) {
        // End without the outer group closing: whatever is buffered is reported and the whole
        // input counts as read.
        case TokenType::End: flush(); return rtf.size();
        case TokenType::GroupStart: openGroup(); break;
        case TokenType::GroupEnd:
            // The outermost group has closed: the returned offset is just after its "}", and
            // anything after it is not read.
            if (!closeGroup()) return tokens.position();
            break;
        case TokenType::ControlWord: controlWord(t); break;
        case TokenType::ControlSymbol: controlSymbol(t.word[0]); break;
        case TokenType::Text: textBytes(t.word); break;
        case TokenType::HexByte:
            // A \'hh byte joins the same buffer as literal text. Multibyte code pages therefore
            // decode lead and trail bytes together: \'82\'a0 in Shift-JIS becomes one character,
            // not two broken ones.
            textBytes(std::string_view(reinterpret_cast<const char*>(&t.byte), 1));
            break;
        case TokenType::Binary:
            if (fallbackLeft_ > 0) --fallbackLeft_;
            break;
        }
    }
}

void Reader::openGroup() {
    flush();
    fallbackLeft_ = 0;
    // Once kMaxGroupDepth groups are open, a further "{" only counts in overflow_. Text inside it
    // keeps the deepest pushed state.
    if (stack_.size() > kMaxGroupDepth) {
        ++overflow_;
        return;
    }
    stack_.push_back(stack_.back());
}

bool Reader::closeGroup() {
    flush();
    fallbackLeft_ = 0;
    // Braces that pushed no state are matched first, so the stack stays balanced with the pushes
    // that happened.
    if (overflow_ > 0) {
        --overflow_;
        return true;
    }
    if (stack_.size() <= 1) return false;  // a closing brace with no group open
    const Destination closing = state().destination;
    stack_.pop_back();
    // Reported only when the group leaves the table. In {\fonttbl{\f0 Arial;}{\f1 Times;}},
    // closing {\f0 ...} returns to a FontTable parent and reports nothing. Closing \fonttbl
    // returns to Text and reports both fonts.
    if (closing == Destination::FontTable && state().destination != Destination::FontTable) {
        sink_.fontTable(fonts_);
    } else if (closing == Destination::ColorTable &&
               state().destination != Destination::ColorTable) {
        sink_.colorTable(colors_);
    } else if (closing == Destination::FieldInstruction &&
               state().destination != Destination::FieldInstruction) {
        // The link id is set on the state now on top, the enclosing \field group. The \fldrslt
        // group read next copies it, so its text carries the link.
        fieldInstructionEnded();
    }
    return stack_.size() > 1;
}

void Reader::controlWord(const Token& t) {
    GroupState& s = state();
    const auto it = actions().find(t.word);
    // After \*, only \fldinst in body text is read. Any other word, known or unknown, turns the
    // current group into Skip, e.g. {\*\generator ...}.
    if (ignorable_) {
        ignorable_ = false;
        // \* marks a destination a reader may skip; of those, only field instructions matter.
        if (it == actions().end() || it->second.word != Word::FieldInstruction ||
            s.destination != Destination::Text) {
            flush();
            s.destination = Destination::Skip;
            return;
        }
    }
    if (s.destination == Destination::Skip) return;
    // Inside \object every word is ignored except \result. \result turns the current group back
    // into body text, so the object's result is read as ordinary text.
    if (s.destination == Destination::Object) {
        if (it != actions().end() && it->second.word == Word::Result) {
            s.destination = Destination::Text;
        }
        return;
    }
    if (fallbackLeft_ > 0) {
        --fallbackLeft_;
        return;
    }
    if (it == actions().end()) return;
    const Action& a = it->second;
    const int32_t p = t.parameter;
    // A word without a number, or with a nonzero one, turns a flag on: \b and \b1 set bold, \b0
    // clears it.
    const bool on = !t.hasParameter || p != 0;

    if (s.destination == Destination::FontTable) {
        switch (a.word) {
        case Word::Font:
            // The fake ';' names the previous entry if its own ';' never came and its name is
            // still empty.
            fontTableText(";");  // an entry without its ';' ends at the next \f
            fontCodePageAtStart_ = 0;
            fontIndex_[p] = fonts_.size();
            fonts_.push_back(Font{p, {}, 0, 0});
            break;
        case Word::FontCharset:
            // \fcharset and \cpg apply to the entry most recently started by \f; before any \f
            // they are dropped.
            if (!fonts_.empty()) fonts_.back().charset = p;
            break;
        case Word::FontCodePage:
            if (!fonts_.empty()) fonts_.back().codePage = p;
            break;
        default: break;
        }
        return;
    }
    // Inside a field instruction only text is collected; its control words play no part.
    if (s.destination == Destination::FieldInstruction) return;
    if (s.destination == Destination::ColorTable) {
        // Components are clamped to a byte: \red300 gives 255 and \red-5 gives 0.
        const uint8_t v = uint8_t(std::clamp(p, 0, 255));
        switch (a.word) {
        case Word::Red: color_.red = v, color_.automatic = false; break;
        case Word::Green: color_.green = v, color_.automatic = false; break;
        case Word::Blue: color_.blue = v, color_.automatic = false; break;
        default: break;
        }
        return;
    }

    switch (a.word) {
    case Word::Skip: flush(); s.destination = Destination::Skip; break;
    case Word::FontTable:
        flush();
        s.destination = Destination::FontTable;
        // A second \fonttbl or \colortbl replaces the earlier table rather than adding to it.
        fonts_.clear();
        fontIndex_.clear();
        fontName_.clear();
        break;
    case Word::ColorTable:
        flush();
        s.destination = Destination::ColorTable;
        colors_.clear();
        color_ = Color{};
        break;
    case Word::Object: flush(); s.destination = Destination::Object; break;
    case Word::Result:
    // Both are reached only while reading body text, which already sends their content to the
    // sink.
    case Word::FieldResult: break;  // already in text
    case Word::FieldInstruction:
        flush();
        s.destination = Destination::FieldInstruction;
        instruction_.clear();
        break;
    case Word::RowDefaults: cellEdges_.clear(); break;
    case Word::CellEdge:
        // The edges of the latest \trowd are what rowCells reports at the next \row.
        if (cellEdges_.size() < 256) cellEdges_.push_back(p);
        break;

    case Word::Par:
    // A section end is reported as a paragraph end and a page break as a line break.
    case Word::Sect: flush(); sink_.paragraphEnd(s.paragraph); break;
    case Word::Line:
    case Word::Page: flush(); sink_.lineBreak(); break;
    case Word::Cell: flush(); sink_.cellEnd(); break;
    case Word::Row:
        flush();
        sink_.rowCells(cellEdges_);
        sink_.rowEnd();
        break;
    case Word::Char: emit(a.text); break;

    case Word::Bold: s.format.bold = on; break;
    case Word::Italic: s.format.italic = on; break;
    case Word::Underline: s.format.underline = on; break;
    case Word::UnderlineNone: s.format.underline = false; break;
    case Word::Strike: s.format.strike = on; break;
    case Word::Hidden: s.format.hidden = on; break;
    case Word::Plain:
        // \plain resets every character property, then restores the \deff font rather than leaving
        // -1.
        s.format = CharFormat{};
        s.format.font = defaultFont_;
        break;
    // \fs with no number goes back to 24 half-points.
    case Word::FontSize: s.format.fontSize = t.hasParameter ? p : 24; break;
    case Word::Font: s.format.font = p; break;
    case Word::Color: s.format.color = p; break;

    case Word::Pard: s.paragraph = ParagraphFormat{}; break;
    case Word::InTable: s.paragraph.inTable = true; break;
    case Word::AlignLeft: s.paragraph.alignment = Alignment::Left; break;
    case Word::AlignCenter: s.paragraph.alignment = Alignment::Center; break;
    case Word::AlignRight: s.paragraph.alignment = Alignment::Right; break;
    case Word::AlignJustify: s.paragraph.alignment = Alignment::Justified; break;
    case Word::LeftIndent: s.paragraph.leftIndent = p; break;
    case Word::FirstIndent: s.paragraph.firstIndent = p; break;

    case Word::Ansi: documentCodePage_ = 1252; break;
    case Word::Mac: documentCodePage_ = 10000; break;
    case Word::Pc: documentCodePage_ = 437; break;
    case Word::Pca: documentCodePage_ = 850; break;
    case Word::AnsiCodePage:
        // \ansicpg0, a negative value or \ansicpg alone leave the code page as it was.
        if (t.hasParameter && p > 0) documentCodePage_ = p;
        break;
    case Word::DefaultFont:
        defaultFont_ = p;
        // \deff also gives text a font when no \fN has been seen yet in this group.
        if (s.format.font < 0) s.format.font = p;
        break;
    case Word::UnicodeSkip: s.unicodeSkip = std::clamp(p, 0, 16); break;
    case Word::Unicode:
        if (t.hasParameter) unicode(p);
        break;
    default: break;
    }
}

void Reader::controlSymbol(char c) {
    if (c == '*') {
        ignorable_ = true;
        return;
    }
    // A control symbol other than \* also ends the effect of a preceding \*.
    ignorable_ = false;
    if (state().destination != Destination::Text) return;
    if (fallbackLeft_ > 0) {
        --fallbackLeft_;
        return;
    }
    switch (c) {
    case '~': emit("\xC2\xA0"); break;          // no-break space
    case '_': emit("\xE2\x80\x91"); break;      // non-breaking hyphen
    case '\r':
    // A backslash followed by a line end acts as \par.
    case '\n': flush(); sink_.paragraphEnd(state().paragraph); break;
    default: break;  // \- optional hyphen, \: index entry and the like show nothing
    }
}

void Reader::textBytes(std::string_view bytes) {
    const Destination d = state().destination;
    if (d == Destination::Skip || d == Destination::Object) return;
    if (fallbackLeft_ > 0) {
        const size_t n = std::min(bytes.size(), size_t(fallbackLeft_));
        fallbackLeft_ -= int(n);
        bytes.remove_prefix(n);
        if (bytes.empty()) return;
    }
    if (d == Destination::FontTable) return fontTableText(bytes);
    if (d == Destination::FieldInstruction) {
        // A field instruction keeps at most 4096 bytes; the rest is dropped.
        if (instruction_.size() < 4096) instruction_.append(bytes);
        return;
    }
    if (d == Destination::ColorTable) return colorTableText(bytes);

    // Text after an unpaired high surrogate: flush reports it as a placeholder character before
    // the text.
    if (highSurrogate_) flush();
    const int cp = codePage();
    // A new run starts when the code page or the format changes. Otherwise bytes keep gathering,
    // so each run decodes as one piece under one format.
    if (!bytes_.empty() && (bytesCodePage_ != cp || !(bytesFormat_ == state().format))) flush();
    if (bytes_.empty()) {
        bytesCodePage_ = cp;
        bytesFormat_ = state().format;
    }
    bytes_.append(bytes);
}

void Reader::fontTableText(std::string_view bytes) {
    for (char c : bytes) {
        // A ';' ends an entry. Only the first non-empty name of an entry is kept, so a second ';'
        // in the same entry adds nothing.
        if (c != ';') {
            fontName_ += c;
            continue;
        }
        if (!fonts_.empty() && fonts_.back().name.empty() && !fontName_.empty()) {
            Font& f = fonts_.back();
            // The name is decoded by the font's \cpg, else its charset's code page. A
            // document-dependent charset or the Symbol charset uses the document's code page.
            int cp = f.codePage ? f.codePage : codePageOfCharset(f.charset);
            if (cp == 0 || cp == kSymbolCodePage) cp = documentCodePage_;
            std::string name;
            decoder_.decode(fontName_, cp, name);
            // Leading spaces are dropped, and a name of spaces only becomes empty.
            const size_t start = name.find_first_not_of(' ');
            f.name = start == std::string::npos ? "" : name.substr(start);
        }
        fontName_.clear();
    }
}

// HYPERLINK "target" (Word's form, with switches such as \\l or \\o before or after the
// target); the text of the field's result, read next in the enclosing \field group, links there.
void Reader::fieldInstructionEnded() {
    std::string_view in = instruction_;
    const size_t start = in.find_first_not_of(" \t\r\n");
    // The word must come first after whitespace and match case exactly; any other field sets no
    // link.
    if (start == std::string_view::npos || in.substr(start, 9) != "HYPERLINK") return;
    in.remove_prefix(start + 9);
    std::string target;
    // A quoted target runs to the next quote, or to the end if none follows: HYPERLINK "x y" gives
    // x y. An unquoted one is the first word: HYPERLINK  target more gives target.
    if (const size_t open = in.find('"'); open != std::string_view::npos) {
        const size_t close = in.find('"', open + 1);
        target = in.substr(open + 1, close == std::string_view::npos ? close : close - open - 1);
    } else {
        const size_t from = in.find_first_not_of(' ');
        if (from == std::string_view::npos) return;
        target = in.substr(from, in.find(' ', from) - from);
    }
    if (target.empty()) return;
    std::string utf8;
    decoder_.decode(target, documentCodePage_, utf8);
    state().format.link = ++links_;
    sink_.link(links_, utf8);
}

void Reader::colorTableText(std::string_view bytes) {
    for (char c : bytes) {
        if (c != ';') continue;
        // Each ';' stores the components gathered since the previous one. In
        // {\colortbl;\red255\green0\blue0;}, entry 0 is automatic and entry 1 is red.
        colors_.push_back(color_);
        color_ = Color{};
    }
}

void Reader::unicode(int32_t value) {
    // \uN is a signed 16-bit value: characters above U+7FFF come negative.
    const char16_t unit = char16_t(value < 0 ? value + 65536 : value);
    fallbackLeft_ = state().unicodeSkip;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
        // An earlier unpaired high surrogate and any buffered text are reported first, so the new
        // high surrogate waits alone.
        flush();
        highSurrogate_ = unit;
        return;
    }
    if (unit >= 0xDC00 && unit <= 0xDFFF) {
        if (highSurrogate_) {
            const char32_t cp =
                0x10000 + ((char32_t(highSurrogate_) - 0xD800) << 10) + (unit - 0xDC00);
            highSurrogate_ = 0;
            std::string utf8;
            base::appendUtf8(utf8, cp);
            emit(utf8);
        } else {
            emit("\xEF\xBF\xBD");
        }
        return;
    }
    std::string utf8;
    // A pending high surrogate before a BMP unit is reported as a placeholder by emit's flush,
    // ahead of this character.
    base::appendUtf8(utf8, unit);
    emit(utf8);
}

void Reader::emit(std::string_view utf8) {
    // Buffered bytes go out first so events keep document order. Outside body text nothing reaches
    // the sink.
    flush();
    if (state().destination == Destination::Text) sink_.text(utf8, state().format);
}

void Reader::flush() {
    // A high surrogate with no low half after it becomes one placeholder character, but only in
    // body text.
    if (highSurrogate_) {
        highSurrogate_ = 0;
        if (state().destination == Destination::Text) sink_.text("\xEF\xBF\xBD", state().format);
    }
    if (bytes_.empty()) return;
    decoded_.clear();
    // Decoded under the code page recorded when the run began, not the current one.
    decoder_.decode(bytes_, bytesCodePage_, decoded_);
    bytes_.clear();
    // Control characters other than tab are not text (a stray NUL or form feed in the source).
    decoded_.erase(std::remove_if(decoded_.begin(), decoded_.end(),
                                  [](char c) { return uint8_t(c) < 0x20 && c != '\t'; }),
                   decoded_.end());
    // A run made only of control characters reports nothing.
    if (!decoded_.empty()) sink_.text(decoded_, bytesFormat_);
}

int Reader::codePage() const {
    // Decodes by the current font's \cpg, else its charset's code page: \f1 with \fcharset204
    // gives 1251. An unknown font number, or a charset that depends on the document, falls to the
    // document's code page.
    const auto it = fontIndex_.find(stack_.back().format.font);
    if (it != fontIndex_.end()) {
        const Font& f = fonts_[it->second];
        if (f.codePage) return f.codePage;
        if (const int cp = codePageOfCharset(f.charset)) return cp;
    }
    return documentCodePage_;
}

}  // namespace

// A new Reader for every call, so no state carries from one document to the next.
size_t read(std::string_view rtf, RtfSink& sink) { return Reader(sink).run(rtf); }

}  // namespace rtf
