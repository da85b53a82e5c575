// The two exporters: one renderer, with the best exporter's extras switched on by quality.
#include <cstdio>
#include <unordered_map>

#include "platform/base/text.h"
#include "platform/notes/export/rtf_export.h"
#include "platform/notes/export/rtf_writer.h"

namespace notesexport {

using namespace cd;

namespace {

// The text area of a page with one-inch margins on Letter paper, in twips.
constexpr long kTableWidth = 9360;

// Renderer writes the body into its own string first and the header after it, then appends the
// body to the header. w_ points at the body writer only during run(), and every private method
// writes through it. In Best mode, collectStyles fills faces_ and colors_ before any body is
// written.
class Renderer {
public:
    explicit Renderer(Quality q) : best_(q == Quality::Best) {}

    std::string run(const RichText& text) {
        std::string body;
        body.reserve(text.blocks.size() * 64);
        RtfWriter w(body);
        w_ = &w;
        // collectStyles visits runs in the same order as blocks(), so faces and colours are
        // numbered by first appearance. The later faceIndex and colorIndex calls in styleWords
        // only find numbers that already exist.
        if (best_) collectStyles(text.blocks);
        blocks(text.blocks);

        std::string out;
        out.reserve(body.size() + 256);
        RtfWriter h(out);
        h.begin();
        h.word("\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1");
        h.begin();
        h.word("\\fonttbl");
        // Entry 0 is the Arial that faces_ starts with; every later entry is a face gathered from
        // the runs. Default mode never adds faces, so its table has Arial alone.
        for (size_t i = 0; i < faces_.size(); ++i) {
            h.begin();
            h.word("\\f", long(i));
            h.word(i == 0 ? "\\fswiss\\fcharset0" : "\\fnil\\fcharset0");
            std::string name = faces_[i];
            // A semicolon ends a font-table entry, so one inside a face name would cut the name
            // short.
            for (char& c : name)
                if (c == ';') c = ',';
            h.text(name);
            out += ';';
            h.end();
        }
        h.end();
        if (best_ && !colors_.empty()) {
            h.begin();
            h.word("\\colortbl");
            out += ';';  // colour 0: the reader's automatic colour
            // Each colour is 0xRRGGBB split into bytes: 0x336699 gives \red51\green102\blue153.
            // Its position here, counted after the empty entry 0, matches the number that
            // colorIndex gave it.
            for (uint32_t c : colors_) {
                h.word("\\red", long(c >> 16 & 0xFF));
                h.word("\\green", long(c >> 8 & 0xFF));
                h.word("\\blue", long(c & 0xFF));
                out += ';';
            }
            h.end();
        }
        h.word("\\viewkind4");
        h.newline();
        out += body;
        // Closes the outermost group opened at the start of the header; the body leaves every
        // group it opens closed.
        out += "}\r\n";
        return out;
    }

private:
    // --- tables of the best exporter ---
    void collectStyles(const std::vector<Block>& bs) {
        for (const Block& b : bs) {
            if (const auto* p = std::get_if<Paragraph>(&b.content)) {
                for (const Run& r : p->runs) {
                    faceIndex(r.style.face);
                    if (r.style.color) colorIndex(*r.style.color);
                }
            } else if (const auto* t = std::get_if<Table>(&b.content)) {
                for (const Row& row : t->rows)
                    for (const Cell& cell : row) collectStyles(cell);
            }
        }
    }
    // An empty face maps to font 0. lastFace_ skips the hash lookup for consecutive runs in the
    // same face. A new face takes the next free number: "Times", then "Courier", then "Times"
    // again give 1, 2 and 1.
    long faceIndex(const std::string& face) {
        if (face.empty()) return 0;
        if (face == lastFace_) return lastFaceId_;
        auto [it, added] = faceIds_.emplace(face, long(faces_.size()));
        if (added) faces_.push_back(face);
        lastFace_ = face;
        return lastFaceId_ = it->second;
    }
    // Numbers start at 1 because entry 0 of the colour table is the reader's automatic colour; the
    // first colour seen, say 0xFF0000, becomes \cf1.
    long colorIndex(uint32_t rgb) {
        auto [it, added] = colorIds_.emplace(rgb, long(colors_.size() + 1));
        if (added) colors_.push_back(rgb);
        return it->second;
    }

    // --- blocks ---
    void blocks(const std::vector<Block>& bs) {
        // A rule is any block that is neither a paragraph nor a table. It becomes an empty
        // paragraph, bordered only in Best mode.
        for (const Block& b : bs) {
            if (const auto* p = std::get_if<Paragraph>(&b.content)) {
                paragraphStart(p->align, false);
                runs(p->runs);
                w_->word("\\par");
                w_->newline();
            } else if (const auto* t = std::get_if<Table>(&b.content)) {
                if (best_) {
                    table(*t);
                } else {
                    tabbedRows(*t);
                }
            } else {
                rule(false);
                w_->word("\\par");
                w_->newline();
            }
        }
    }

    // \pard\plain resets paragraph and character formatting, so nothing carries over from the
    // block before. \f0\fs20 is font 0 at 10 points (RTF counts half-points), the size that
    // plain() treats as the default. Left alignment needs no word.
    void paragraphStart(Align align, bool inTable) {
        w_->word("\\pard\\plain");
        if (inTable) w_->word("\\intbl");
        if (best_ && align == Align::Center) w_->word("\\qc");
        if (best_ && align == Align::Right) w_->word("\\qr");
        w_->word("\\f0\\fs20");
    }

    void rule(bool inTable) {
        w_->word("\\pard\\plain");
        if (inTable) w_->word("\\intbl");
        // A paragraph with a bottom border and no text: how RTF draws a rule across the page.
        if (best_) w_->word("\\brdrb\\brdrs\\brdrw10\\brsp20");
    }

    // Each row a line, its cells separated by tabs; what a cell holds runs on in one line.
    void tabbedRows(const Table& t) {
        for (const Row& row : t.rows) {
            paragraphStart(Align::Left, false);
            for (size_t i = 0; i < row.size(); ++i) {
                // A tab goes before every cell except the first, so a row of three cells has two
                // tabs.
                if (i) w_->word("\\tab");
                inlineBlocks(row[i]);
            }
            w_->word("\\par");
            w_->newline();
        }
    }

    // Flattens blocks into one line of text, one space between paragraphs and between the cells of
    // nested tables: a cell holding paragraphs "a" and "b" gives "a b". Rules add nothing. first
    // is local to each call, so a nested cell's content starts with no space of its own.
    void inlineBlocks(const std::vector<Block>& bs) {
        bool first = true;
        for (const Block& b : bs) {
            if (const auto* p = std::get_if<Paragraph>(&b.content)) {
                if (!first) w_->text(" ");
                first = false;
                runs(p->runs);
            } else if (const auto* t = std::get_if<Table>(&b.content)) {
                for (const Row& row : t->rows) {
                    for (const Cell& cell : row) {
                        if (!first) w_->text(" ");
                        first = false;
                        inlineBlocks(cell);
                    }
                }
            }
        }
    }

    void table(const Table& t) {
        for (const Row& row : t.rows) {
            w_->word("\\trowd\\trgaph108\\trleft0");
            // All cells of a row share the text width equally: three cells get 3120 twips each,
            // with right edges (\cellx) at 3120, 6240 and 9360. Each row is defined afresh, so
            // rows may have different cell counts.
            long width = kTableWidth / long(row.size());
            for (size_t i = 0; i < row.size(); ++i) {
                w_->word("\\clbrdrt\\brdrs\\brdrw10\\clbrdrl\\brdrs\\brdrw10"
                         "\\clbrdrb\\brdrs\\brdrw10\\clbrdrr\\brdrs\\brdrw10");
                w_->word("\\cellx", width * long(i + 1));
            }
            w_->newline();
            for (const Cell& cell : row) {
                cellContent(cell);
                w_->word("\\cell");
                w_->newline();
            }
            w_->word("\\row");
            w_->newline();
        }
        // Clears the \intbl state of the last cell paragraph, so that what follows is outside the
        // table.
        w_->word("\\pard");
        w_->newline();
    }

    // The paragraphs of a cell; a table inside a cell becomes tab-separated lines there, since
    // nested RTF tables are beyond many readers.
    void cellContent(const Cell& cell) {
        // An empty cell still opens an \intbl paragraph, so the \cell written after it ends a
        // paragraph inside the table.
        if (cell.empty()) {
            paragraphStart(Align::Left, true);
            return;
        }
        bool first = true;
        // \par goes between items only; the caller's \cell ends the last paragraph of the cell.
        auto next = [&] {
            if (!first) {
                w_->word("\\par");
                w_->newline();
            }
            first = false;
        };
        for (const Block& b : cell) {
            if (const auto* p = std::get_if<Paragraph>(&b.content)) {
                next();
                paragraphStart(p->align, true);
                runs(p->runs);
            } else if (const auto* t = std::get_if<Table>(&b.content)) {
                // Each row of a nested table becomes one paragraph of the cell, with its cells
                // separated by tabs.
                for (const Row& row : t->rows) {
                    next();
                    paragraphStart(Align::Left, true);
                    for (size_t i = 0; i < row.size(); ++i) {
                        if (i) w_->word("\\tab");
                        inlineBlocks(row[i]);
                    }
                }
            } else {
                next();
                rule(true);
            }
        }
    }

    // --- runs ---
    bool plain(const TextStyle& s) const {
        // Strike, colour and face count only in Best mode, the only mode that writes them, so
        // Default mode leaves such runs ungrouped.
        return !s.bold && !s.italic && !s.underline && s.size == 10 &&
               (!best_ || (!s.strike && !s.color && s.face.empty()));
    }

    void styleWords(const TextStyle& s) {
        if (s.bold) w_->word("\\b");
        if (s.italic) w_->word("\\i");
        if (s.underline) w_->word("\\ul");
        // Size is in points and \fs in half-points: 12 points gives \fs24.
        if (s.size != 10) w_->word("\\fs", long(s.size) * 2);
        if (!best_) return;
        if (s.strike) w_->word("\\strike");
        if (s.color) w_->word("\\cf", colorIndex(*s.color));
        if (!s.face.empty()) w_->word("\\f", faceIndex(s.face));
    }

    // Styled text goes in a group, so its formatting ends at the closing brace and the next run
    // starts plain again.
    void styledText(const TextStyle& s, const std::string& text) {
        if (plain(s)) {
            w_->text(text);
            return;
        }
        w_->begin();
        styleWords(s);
        w_->text(text);
        w_->end();
    }

    // In Default mode a link becomes its styled text alone, and an attachment becomes only its
    // styled name.
    void runs(const std::vector<Run>& rs) {
        for (const Run& r : rs) {
            switch (r.kind) {
                case Run::Kind::Text:
                    styledText(r.style, r.text);
                    break;
                case Run::Kind::LineBreak:
                    w_->word("\\line");
                    break;
                case Run::Kind::Link:
                    if (best_) {
                        link(r);
                    } else {
                        styledText(r.style, r.text);
                    }
                    break;
                case Run::Kind::Attachment:
                    if (best_) {
                        // An ignorable destination that names the file for readers that know
                        // it, then the name for all others.
                        w_->begin();
                        w_->word("\\*\\notesattachment");
                        w_->text(r.text);
                        w_->end();
                    }
                    styledText(r.style, r.text);
                    break;
            }
        }
    }

    // A quote in the target becomes %22 so that it cannot end the quoted HYPERLINK argument, and
    // bytes below 0x20 are dropped. The visible text sits in \fldrslt inside its own group, with
    // the run's style words.
    void link(const Run& r) {
        std::string target;
        for (char c : r.target) {
            if (c == '"') {
                target += "%22";
            } else if (uint8_t(c) >= 0x20) {
                target += c;
            }
        }
        w_->begin();
        w_->word("\\field");
        w_->begin();
        w_->word("\\*\\fldinst");
        w_->begin();
        w_->text("HYPERLINK \"" + target + "\"");
        w_->end();
        w_->end();
        w_->begin();
        w_->word("\\fldrslt");
        w_->begin();
        styleWords(r.style);
        w_->text(r.text);
        w_->end();
        w_->end();
        w_->end();
    }

    bool best_;
    RtfWriter* w_ = nullptr;
    // Font 0 is what an empty face maps to and what \deff0 names.
    std::vector<std::string> faces_{"Arial"};
    std::unordered_map<std::string, long> faceIds_;
    std::string lastFace_;
    long lastFaceId_ = 0;
    std::vector<uint32_t> colors_;
    std::unordered_map<uint32_t, long> colorIds_;
};

}  // namespace

// Returns "" when start is after end or after the end of the text. A start equal to the length
// still renders a document, empty but with its header. A range that covers everything (start 0,
// end at or past the length, say 0 to 99 for a length of 10) skips slicing.
std::string exportRtf(const RichText& text, size_t start, size_t end, Quality quality) {
    if (start > end) return "";
    size_t length = plainTextLength(text);
    if (start > length) return "";
    if (start == 0 && end >= length) return Renderer(quality).run(text);
    return Renderer(quality).run(sliceRichText(text, start, end));
}

uint32_t exportRtfFile(const RichText& text, size_t start, size_t end, Quality quality,
                       const std::string& path) {
    std::string rtf = exportRtf(text, start, end, quality);
    // An empty string can only mean a bad range, since run() always returns at least the header.
    if (rtf.empty()) return ExportBadRange;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return ExportCannotWrite;
    // The fflush and fclose calls come before && ok, so both still run after a failed write. Any
    // failure removes the partly written file.
    bool ok = std::fwrite(rtf.data(), 1, rtf.size(), f) == rtf.size();
    ok = std::fflush(f) == 0 && ok;
    ok = std::fclose(f) == 0 && ok;
    if (!ok) std::remove(path.c_str());
    return ok ? ExportOk : ExportCannotWrite;
}

}  // namespace notesexport
