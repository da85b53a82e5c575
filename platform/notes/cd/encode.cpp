// Writes the rich-text model as composite records and cuts them into segments.
#include <algorithm>
#include <map>
#include <stdexcept>

#include "platform/base/text.h"
#include "platform/notes/cd/lmbcs.h"
#include "platform/notes/cd/records.h"
#include "platform/notes/cd/richtext.h"

namespace cd {

using namespace detail;

namespace {

// Where a record may start a new segment.
enum class Break : uint8_t {
    Never,      // stays with the record before it (a CDTEXT after its CDCOLOR)
    Run,        // a run boundary inside a paragraph
    Paragraph,  // the start of a paragraph or table part: the preferred place
};

struct Record {
    size_t offset;  // into the record stream, header included, padding excluded
    size_t size;    // padded size
    size_t headerSize;
    Break brk;
};

// A hotspot's data sits in one WSIG record; these caps keep it well inside one (LMBCS takes at
// most three bytes for each UTF-8 byte). Longer URLs and file names are cut.
constexpr size_t kMaxLinkBytes = 10000;
constexpr size_t kMaxNameBytes = 4000;

// The longest prefix of `s` of at most `n` bytes that ends at a character boundary.
std::string_view prefix(std::string_view s, size_t n) {
    if (s.size() <= n) return s;
    while (n > 0 && (uint8_t(s[n]) & 0xC0) == 0x80) --n;
    return s.substr(0, n);
}

uint16_t justifyOf(Align a) {
    switch (a) {
        case Align::Center: return JustifyCenter;
        case Align::Right: return JustifyRight;
        case Align::Left: break;
    }
    return JustifyLeft;
}

// PAB IDs: one paragraph definition per alignment.
uint16_t pabIdOf(Align a) { return uint16_t(int(a) + 1); }

uint8_t nearestPaletteIndex(uint32_t rgb) {
    uint8_t best = 0;
    long bestDistance = -1;
    for (uint8_t i = 0; i < 16; ++i) {
        long d = 0;
        for (int shift : {16, 8, 0}) {
            long c = long((rgb >> shift) & 0xFF) - long((kNotesPalette[i] >> shift) & 0xFF);
            d += c * c;
        }
        if (bestDistance < 0 || d < bestDistance) best = i, bestDistance = d;
    }
    return best;
}

class Encoder {
public:
    EncodedRichText run(const RichText& text) {
        for (const Block& b : text.blocks) block(b);
        EncodedRichText out;
        cutSegments(out);
        out.fontTable = fontTable();
        return out;
    }

private:
    // --- record writing ---
    size_t begin(uint8_t sig, size_t headerSize, Break brk) {
        size_t at = stream_.size();
        stream_.resize(at + headerSize);
        stream_[at] = sig;
        records_.push_back({at, 0, headerSize, brk});
        return at;
    }
    // Fills in the length of the record that starts at `at` and pads it to an even size.
    void end(size_t at) {
        size_t length = stream_.size() - at;
        if (records_.back().headerSize == kBsigSize) {
            if (length > 0xFE) throw std::logic_error("BSIG record too long");
            stream_[at + 1] = uint8_t(length);
        } else {
            if (length > 0xFFFF) throw std::logic_error("WSIG record too long");
            stream_[at + 1] = 0xFF;
            base::putLe16(&stream_[at + 2], uint16_t(length));
        }
        if (length & 1) stream_.push_back(0);
        records_.back().size = stream_.size() - at;
    }
    size_t bsig(uint8_t sig, Break brk) { return begin(sig, kBsigSize, brk); }
    size_t wsig(uint8_t sig, Break brk) { return begin(sig, kWsigSize, brk); }
    base::ByteWriter body() { return base::ByteWriter(stream_); }

    // --- blocks ---
    void block(const Block& b) {
        if (const auto* p = std::get_if<Paragraph>(&b.content)) {
            paragraph(*p);
        } else if (const auto* t = std::get_if<Table>(&b.content)) {
            table(*t);
        } else {
            paragraphStart(Align::Left);
            size_t at = wsig(SigHorizontalRule, Break::Never);
            auto w = body();
            w.u32(0);
            w.u16(kDefaultHruleWidth);
            w.u16(kDefaultHruleHeight);
            w.u16(0);  // NOTES_COLOR_BLACK
            w.u16(0);
            end(at);
        }
    }

    void paragraphStart(Align align) {
        usedAligns_[size_t(align)] = true;
        end(bsig(SigParagraph, Break::Paragraph));
        size_t at = bsig(SigPabReference, Break::Never);
        body().u16(pabIdOf(align));
        end(at);
    }

    void paragraph(const Paragraph& p) {
        paragraphStart(p.align);
        for (const Run& r : p.runs) runRecord(r);
    }

    void table(const Table& t) {
        size_t at = bsig(SigTableBegin, Break::Paragraph);
        body().zeros(kTableBeginBody);
        end(at);
        for (size_t row = 0; row < t.rows.size(); ++row) {
            for (size_t col = 0; col < t.rows[row].size(); ++col) {
                at = bsig(SigTableCell, Break::Paragraph);
                auto w = body();
                // Row and Column are bytes; readers only compare consecutive rows, so the
                // wrap-around of tables over 256 rows keeps rows apart.
                w.u8(uint8_t(row));
                w.u8(uint8_t(col));
                w.u16(0);
                w.u16(0);
                w.u16(0);
                w.u8(0);
                w.u8(0);
                w.u16(0);
                w.u8(1);  // RowSpan
                w.u8(1);  // ColumnSpan
                w.u16(0);
                end(at);
                for (const Block& b : t.rows[row][col]) block(b);
            }
        }
        at = bsig(SigTableEnd, Break::Run);
        body().u32(0);
        end(at);
    }

    // --- runs ---
    uint32_t fontId(const TextStyle& s) {
        uint8_t face = FaceSwiss;
        if (!s.face.empty()) {
            auto it = faces_.find(s.face);
            if (it != faces_.end()) {
                face = it->second;
            } else if (faceOrder_.size() < 256 - StaticFontFaces) {
                face = uint8_t(StaticFontFaces + faceOrder_.size());
                faces_.emplace(s.face, face);
                faceOrder_.push_back(s.face);
            }
        }
        uint8_t attrib = (s.bold ? IsBold : 0) | (s.italic ? IsItalic : 0) |
                         (s.underline ? IsUnderline : 0) | (s.strike ? IsStrikeout : 0);
        uint8_t color = s.color ? nearestPaletteIndex(*s.color) : 0;
        uint8_t size = uint8_t(std::clamp(s.size, 1, 255));
        return uint32_t(face) | uint32_t(attrib) << 8 | uint32_t(color) << 16 | uint32_t(size) << 24;
    }

    // FONTID's colour byte names one of 16 palette colours. A run with a colour of its own is
    // preceded by a CDCOLOR whose COLOR_VALUE carries the exact RGB; the FONTID keeps the
    // nearest palette colour for readers that ignore the CDCOLOR.
    void colorRecord(const TextStyle& s, Break brk) {
        if (!s.color) return;
        size_t at = bsig(SigColor, brk);
        auto w = body();
        w.u16(kColorValueIsRgb);
        w.u8(uint8_t(*s.color >> 16));
        w.u8(uint8_t(*s.color >> 8));
        w.u8(uint8_t(*s.color));
        w.u8(0);
        end(at);
    }

    void textRecord(const TextStyle& s, uint32_t font, const uint8_t* data, size_t size,
                    Break brk) {
        if (s.color) {
            colorRecord(s, brk);
            brk = Break::Never;
        }
        size_t at = wsig(SigText, brk);
        auto w = body();
        w.u32(font);
        w.bytes(base::ByteView(data, size));
        end(at);
    }

    // Writes the text as one CDTEXT, or as several when it is long: pieces are cut at character
    // boundaries once they reach kTextPieceThreshold bytes, and a piece that reaches it is always
    // followed by another (empty if the text ends there).
    void textRuns(const TextStyle& s, std::string_view text, Break brk) {
        uint32_t font = fontId(s);
        piece_.clear();
        size_t pos = 0;
        constexpr size_t kSlice = 1024;
        while (pos < text.size()) {
            size_t end = std::min(text.size(), pos + kSlice);
            while (end < text.size() && (uint8_t(text[end]) & 0xC0) == 0x80) ++end;
            appendLmbcs(piece_, text.substr(pos, end - pos));
            pos = end;
            if (piece_.size() >= kTextPieceThreshold) {
                textRecord(s, font, piece_.data(), piece_.size(), brk);
                brk = Break::Run;
                piece_.clear();
            }
        }
        textRecord(s, font, piece_.data(), piece_.size(), brk);
    }

    void hotspot(uint16_t type, uint32_t flags, const base::Bytes& data) {
        size_t at = wsig(SigHotspotBegin, Break::Run);
        auto w = body();
        w.u16(type);
        w.u32(flags);
        w.u16(uint16_t(data.size()));
        w.bytes(data);
        end(at);
    }

    void runRecord(const Run& r) {
        switch (r.kind) {
            case Run::Kind::Text:
                textRuns(r.style, r.text, Break::Run);
                break;
            case Run::Kind::LineBreak: {
                // A line break inside a paragraph is a NUL in the text of a CDTEXT.
                static const uint8_t nul = 0;
                textRecord(r.style, fontId(r.style), &nul, 1, Break::Run);
                break;
            }
            case Run::Kind::Link: {
                base::Bytes data;
                appendLmbcs(data, prefix(r.target, kMaxLinkBytes));
                data.push_back(0);
                hotspot(kHotspotTypeHotlink, kHotspotFlagInotes, data);
                textRuns(r.style, r.text, Break::Never);
                end(bsig(SigHotspotEnd, Break::Never));
                break;
            }
            case Run::Kind::Attachment: {
                // The data holds the attachment's internal name and its original name; the file
                // object is stored under the original name, so both are that name.
                base::Bytes data;
                appendLmbcs(data, prefix(r.text, kMaxNameBytes));
                data.push_back(0);
                appendLmbcs(data, prefix(r.text, kMaxNameBytes));
                data.push_back(0);
                hotspot(kHotspotTypeFile, 0, data);
                textRuns(r.style, r.text, Break::Never);
                end(bsig(SigHotspotEnd, Break::Never));
                break;
            }
        }
    }

    // --- segments ---
    base::Bytes definitions() const {
        base::Bytes out;
        base::ByteWriter w(out);
        for (Align a : {Align::Left, Align::Center, Align::Right}) {
            if (!usedAligns_[size_t(a)]) continue;
            w.u16(kWordLength | SigPabDefinition);
            w.u16(uint16_t(kWsigSize + kPabDefinitionBody));
            w.u16(pabIdOf(a));
            w.u16(justifyOf(a));
            w.u16(0);    // LineSpacing: single
            w.u16(0);    // ParagraphSpacingBefore
            w.u16(0);    // ParagraphSpacingAfter
            w.u16(0);    // LeftMargin
            w.u16(0);    // RightMargin: 0 = one inch from the right edge
            w.u16(0);    // FirstLineLeftMargin
            w.u16(1);    // Tabs
            w.u16(720);  // Tab[0]: every half inch
            w.zeros((kMaxTabs - 1) * 2);
            w.u16(0);  // Flags
            w.u32(0);  // TabTypes
            w.u16(0);  // Flags2
        }
        return out;
    }

    // Each segment starts with the paragraph definitions, so that every item can be read on its
    // own, and then takes whole paragraphs while they fit. A paragraph larger than a segment is
    // cut between its runs.
    void cutSegments(EncodedRichText& out) {
        const base::Bytes defs = definitions();
        base::Bytes seg = defs;
        auto flush = [&] {
            out.segments.push_back(std::move(seg));
            seg = defs;
        };
        auto append = [&](size_t first, size_t last) {
            size_t from = records_[first].offset;
            size_t to = records_[last - 1].offset + records_[last - 1].size;
            seg.insert(seg.end(), stream_.begin() + from, stream_.begin() + to);
        };
        auto sizeOf = [&](size_t first, size_t last) {
            return records_[last - 1].offset + records_[last - 1].size - records_[first].offset;
        };
        size_t i = 0;
        while (i < records_.size()) {
            size_t j = i + 1;
            while (j < records_.size() && records_[j].brk != Break::Paragraph) ++j;
            if (seg.size() + sizeOf(i, j) < kSegmentLimit) {
                append(i, j);
                i = j;
                continue;
            }
            if (seg.size() > defs.size()) flush();
            if (seg.size() + sizeOf(i, j) < kSegmentLimit) {
                append(i, j);
                i = j;
                continue;
            }
            // Too large for a segment of its own: go record group by record group.
            while (i < j) {
                size_t k = i + 1;
                while (k < j && records_[k].brk == Break::Never) ++k;
                if (seg.size() + sizeOf(i, k) >= kSegmentLimit && seg.size() > defs.size()) flush();
                append(i, k);
                i = k;
            }
        }
        if (seg.size() > defs.size() || out.segments.empty()) out.segments.push_back(std::move(seg));
    }

    base::Bytes fontTable() const {
        base::Bytes out;
        if (faceOrder_.empty()) return out;
        base::ByteWriter w(out);
        size_t length = kWsigSize + kFontTableBody + faceOrder_.size() * kFaceSize;
        w.u16(kWordLength | SigFontTable);
        w.u16(uint16_t(length));
        w.u16(uint16_t(faceOrder_.size()));
        for (size_t i = 0; i < faceOrder_.size(); ++i) {
            w.u8(uint8_t(StaticFontFaces + i));
            w.u8(0);  // Family: FF_DONTCARE, DEFAULT_PITCH
            // Name is NUL-terminated within MAXFACESIZE bytes; a longer name is cut at a
            // character boundary.
            base::Bytes name;
            const std::string& face = faceOrder_[i];
            for (size_t pos = 0; pos < face.size();) {
                size_t next = pos;
                base::nextCodePoint(face, next);
                base::Bytes ch;
                appendLmbcs(ch, std::string_view(face).substr(pos, next - pos));
                if (name.size() + ch.size() > kMaxFaceSize - 1) break;
                name.insert(name.end(), ch.begin(), ch.end());
                pos = next;
            }
            w.bytes(name);
            w.zeros(kMaxFaceSize - name.size());
        }
        return out;
    }

    base::Bytes stream_;
    std::vector<Record> records_;
    base::Bytes piece_;
    bool usedAligns_[3] = {false, false, false};
    std::map<std::string, uint8_t> faces_;
    std::vector<std::string> faceOrder_;
};

}  // namespace

EncodedRichText encode(const RichText& text) { return Encoder().run(text); }

}  // namespace cd
