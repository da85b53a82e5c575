// Cuts rich text to a character range of its plain text. The walk mirrors cd::plainText: blocks
// and table cells are separated by "\r\n", a line break is "\r\n", a rule is an empty line.
#include <limits>

#include "platform/base/text.h"
#include "platform/notes/export/rtf_export.h"

namespace notesexport {

using namespace cd;

namespace {

class Slicer {
public:
    Slicer(size_t start, size_t end) : start_(start), end_(end) {}

    std::vector<Block> blocks(const std::vector<Block>& in) {
        std::vector<Block> out;
        bool first = true;
        for (const Block& b : in) {
            if (const auto* t = std::get_if<Table>(&b.content)) {
                Table cut;
                for (const Row& row : t->rows) {
                    Row kept;
                    for (const Cell& cell : row) {
                        if (!first) pos_ += 2;
                        first = false;
                        size_t cellStart = pos_;
                        Cell c = blocks(cell);
                        if (touches(cellStart, pos_)) kept.push_back(std::move(c));
                    }
                    if (!kept.empty()) cut.rows.push_back(std::move(kept));
                }
                if (!cut.rows.empty()) out.push_back(Block{std::move(cut)});
                continue;
            }
            if (!first) pos_ += 2;
            first = false;
            if (const auto* p = std::get_if<Paragraph>(&b.content)) {
                size_t from = pos_;
                Paragraph cut = paragraph(*p);
                if (touches(from, pos_)) out.push_back(Block{std::move(cut)});
            } else if (touches(pos_, pos_)) {
                out.push_back(b);
            }
        }
        return out;
    }

private:
    // A piece of text at [from, to) belongs to the range when it overlaps it, or when the range
    // takes its end (the paragraph or cell break that follows it).
    bool touches(size_t from, size_t to) const { return std::max(from, start_) < std::min(to + 1, end_); }

    Paragraph paragraph(const Paragraph& p) {
        Paragraph out{p.align, {}};
        for (const Run& r : p.runs) {
            size_t from = pos_;
            size_t length = r.kind == Run::Kind::LineBreak ? 2 : base::utf8Length(r.text);
            pos_ += length;
            if (std::max(from, start_) >= std::min(pos_, end_)) continue;
            if (from >= start_ && pos_ <= end_) {
                out.runs.push_back(r);
            } else if (r.kind == Run::Kind::Text || r.kind == Run::Kind::Link) {
                Run cut = r;
                cut.text = substr(r.text, start_ > from ? start_ - from : 0,
                                  std::min(pos_, end_) - std::max(from, start_));
                out.runs.push_back(std::move(cut));
            } else {
                out.runs.push_back(r);  // a line break or an attachment is not cut in two
            }
        }
        return out;
    }

    // `count` characters of UTF-8 `s` from character `skip`.
    static std::string substr(const std::string& s, size_t skip, size_t count) {
        size_t pos = 0;
        for (; skip > 0 && pos < s.size(); --skip) base::nextCodePoint(s, pos);
        size_t from = pos;
        for (; count > 0 && pos < s.size(); --count) base::nextCodePoint(s, pos);
        return s.substr(from, pos - from);
    }

    size_t start_, end_;
    size_t pos_ = 0;
};

}  // namespace

namespace {

// The length in characters of cd::plainText(blocks), without building it.
size_t plainLength(const std::vector<Block>& blocks) {
    size_t n = 0;
    bool first = true;
    for (const Block& b : blocks) {
        if (const auto* t = std::get_if<Table>(&b.content)) {
            for (const Row& row : t->rows) {
                for (const Cell& cell : row) {
                    n += first ? 0 : 2;
                    first = false;
                    n += plainLength(cell);
                }
            }
            continue;
        }
        n += first ? 0 : 2;
        first = false;
        if (const auto* p = std::get_if<Paragraph>(&b.content))
            for (const Run& r : p->runs)
                n += r.kind == Run::Kind::LineBreak ? 2 : base::utf8Length(r.text);
    }
    return n;
}

}  // namespace

size_t plainTextLength(const RichText& text) { return plainLength(text.blocks); }

RichText sliceRichText(const RichText& text, size_t start, size_t end) {
    size_t length = plainTextLength(text);
    if (end >= length) end = std::numeric_limits<size_t>::max() - 1;
    RichText out;
    out.blocks = Slicer(start, end).blocks(text.blocks);
    return out;
}

}  // namespace notesexport
