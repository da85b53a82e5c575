// Reads composite records back into the rich-text model.
#include <unordered_map>

#include "platform/notes/cd/lmbcs.h"
#include "platform/notes/cd/records.h"
#include "platform/notes/cd/richtext.h"

namespace cd {

using namespace detail;

namespace {

// Faces 0-4 are Notes' standard faces, which need no font table entry.
const char* standardFaceName(uint8_t face) {
    switch (face) {
        case FaceRoman: return "Times New Roman";
        case FaceUnicode: return "Arial Unicode MS";
        case FaceUserInterface: return "Arial";
        case FaceTypewriter: return "Courier New";
        default: return "";
    }
}

// Deeper tables than this are flattened into the enclosing one; it bounds the recursion of
// everything that walks the model.
constexpr size_t kMaxTableDepth = 32;

// One record framed inside its segment.
struct Frame {
    // The record's signature byte, on which record() dispatches.
    uint8_t sig;
    base::ByteView body;  // after the header
};

// Builds a RichText from CD records. segment() frames each record and hands it to record(), which
// updates paragraph, table and hotspot state; text is buffered and turned into runs by
// flushText(). Buffered text, pending colour, open tables and hotspots carry over between
// segment() calls, so segments must come in order, with finish() called once at the end.
class Decoder {
public:
    // The font table is read before any segment so that styleOf() can resolve face numbers.
    explicit Decoder(base::ByteView fontTable) { readFontTable(fontTable); }

    // Decodes one segment; false when a record could not be framed.
    bool segment(base::ByteView data) {
        size_t pos = 0;
        while (pos < data.size()) {
            size_t left = data.size() - pos;
            // A lone pad byte may close a segment whose last record has an odd length.
            if (left == 1 && data[pos] == 0) break;
            if (left < kBsigSize) return false;
            uint8_t sig = data[pos];
            uint8_t lengthByte = data[pos + 1];
            size_t headerSize, length;
            // A length byte of 0xFF selects a 16-bit length, 0 a 32-bit length after the two
            // header bytes, and any other value is the length itself; every length counts its
            // header.
            if (lengthByte == 0xFF) {
                if (left < kWsigSize) return false;
                headerSize = kWsigSize;
                length = base::le16(&data[pos + 2]);
            } else if (lengthByte == 0) {
                if (left < kLsigSize) return false;
                headerSize = kLsigSize;
                length = base::le32(&data[pos + 2]);
            } else {
                headerSize = kBsigSize;
                length = lengthByte;
            }
            // A length shorter than its header or past the segment's end cannot be framed, and the
            // rest of the segment is given up.
            if (length < headerSize || length > left) return false;
            if (!record({sig, data.subspan(pos + headerSize, length - headerSize)})) return false;
            // Records are padded to even length: a record of length 5 moves pos on by 6.
            pos += length + (length & 1);
        }
        return true;
    }

    RichText finish() {
        // Text still buffered when the input ends would otherwise be lost.
        flushText();
        return std::move(out_);
    }

private:
    // --- font table ---
    // A font table that does not frame is ignored: its faces read as the default face.
    void readFontTable(base::ByteView data) {
        // Only a font-table record at the very start is read; anything else leaves faces_ empty.
        if (data.size() < kBsigSize || data[0] != SigFontTable) return;
        size_t headerSize = data[1] == 0xFF ? kWsigSize : data[1] == 0 ? kLsigSize : kBsigSize;
        if (data.size() < headerSize) return;
        size_t length = headerSize == kWsigSize   ? base::le16(&data[2])
                        : headerSize == kLsigSize ? base::le32(&data[2])
                                                  : data[1];
        if (length < headerSize + kFontTableBody) return;
        // The reader is clipped to both the declared length and the bytes present, so an overlong
        // length just yields fewer faces.
        base::ByteReader r(data.first(std::min(length, data.size())));
        r.skip(headerSize);
        size_t count = r.u16();
        // A count larger than the entries present stops at the data's end.
        for (size_t i = 0; i < count && r.remaining() >= kFaceSize; ++i) {
            uint8_t face = r.u8();
            r.u8();
            base::ByteView name = r.bytes(kMaxFaceSize);
            size_t n = 0;
            while (n < name.size() && name[n] != 0) ++n;
            // The name field is NUL-padded and cut at the first NUL; a repeated face number
            // replaces the earlier name.
            faces_[face] = fromLmbcs(name.first(n));
        }
    }

    // --- model building ---
    std::vector<Block>& blocks() {
        // Outside a table, blocks go to the document; inside one, they go to the innermost table's
        // current cell, and content before any CDTABLECELL opens an implicit first row and cell.
        if (tables_.empty()) return out_.blocks;
        TableFrame& t = tables_.back();
        if (!t.cell) {
            t.table->rows.emplace_back();
            t.table->rows.back().emplace_back();
            t.cell = &t.table->rows.back().back();
        }
        return *t.cell;
    }
    Paragraph& paragraph() {
        // para_ points into a block vector, so each case here that appends a block sets para_ to
        // null afterwards and the next paragraph() call creates a fresh one.
        if (!para_) {
            std::vector<Block>& b = blocks();
            b.push_back(Block{Paragraph{}});
            para_ = &std::get<Paragraph>(b.back().content);
        }
        return *para_;
    }

    // The font word holds the face in byte 0, attributes in byte 1, a palette index in byte 2 and
    // the point size in byte 3. An RGB colour from a preceding colour record overrides the
    // palette; index 0 leaves the colour unset, and size 0 reads as 10.
    TextStyle styleOf(uint32_t font, const std::optional<uint32_t>& rgb) const {
        TextStyle s;
        uint8_t face = uint8_t(font);
        uint8_t attrib = uint8_t(font >> 8);
        uint8_t color = uint8_t(font >> 16);
        s.bold = attrib & IsBold;
        s.italic = attrib & IsItalic;
        s.underline = attrib & IsUnderline;
        s.strike = attrib & IsStrikeout;
        if (rgb) {
            s.color = rgb;
        } else if (color != 0) {
            s.color = kNotesPalette[color & 0x0F];
        }
        s.size = uint8_t(font >> 24) ? uint8_t(font >> 24) : 10;
        // A face missing from the font table leaves the style's face unset.
        if (face >= StaticFontFaces) {
            auto it = faces_.find(face);
            if (it != faces_.end()) s.face = it->second;
        } else {
            s.face = standardFaceName(face);
        }
        return s;
    }

    // --- records ---
    bool record(const Frame& f) {
        // Structural records and hotspot boundaries first flush the buffered text, so that the
        // text lands in the paragraph and hotspot where it was written.
        switch (f.sig) {
            case SigParagraph:
            case SigHorizontalRule:
            case SigTableBegin:
            case SigTableCell:
            case SigTableEnd:
                flushText();
                hotspot_ = Hotspot::None;  // a hotspot never spans paragraphs
                break;
            case SigPabReference:
            case SigHotspotBegin:
            case SigV4HotspotBegin:
            case SigV5HotspotBegin:
            case SigHotspotEnd:
            case SigV4HotspotEnd:
            case SigV5HotspotEnd:
                flushText();
                break;
            default:
                // Text, colours, paragraph definitions (repeated at the start of every segment)
                // and unknown records leave a text that continues over several records open.
                break;
        }
        base::ByteReader r(f.body);
        switch (f.sig) {
            case SigParagraph:
                // Every paragraph record creates a new paragraph at once, so an empty paragraph
                // still appears in the model.
                para_ = nullptr;
                paragraph();
                return true;
            case SigPabDefinition: {
                // A body shorter than its fixed part fails the whole segment.
                if (f.body.size() < kPabDefinitionBody) return false;
                uint16_t id = r.u16();
                uint16_t justify = r.u16();
                // Definitions are kept by ID for later references; any justification other than
                // centre or right becomes Left, and a repeated ID replaces the earlier one.
                pabs_[id] = justify == JustifyCenter  ? Align::Center
                            : justify == JustifyRight ? Align::Right
                                                      : Align::Left;
                return true;
            }
            case SigPabReference: {
                if (f.body.size() < kPabReferenceBody) return false;
                auto it = pabs_.find(r.u16());
                // A reference to an undefined ID aligns left.
                paragraph().align = it == pabs_.end() ? Align::Left : it->second;
                return true;
            }
            case SigColor: {
                if (f.body.size() < kColorBody) return false;
                uint16_t flags = r.u16();
                uint32_t red = r.u8(), green = r.u8(), blue = r.u8();
                // Only RGB colours are kept, and text() consumes this one with the very next text
                // record.
                if (flags & kColorValueIsRgb) pendingColor_ = red << 16 | green << 8 | blue;
                return true;
            }
            case SigText: {
                if (f.body.size() < kTextBody) return false;
                uint32_t font = r.u32();
                text(font, f.body.subspan(kTextBody));
                return true;
            }
            case SigHotspotBegin:
            case SigV4HotspotBegin:
            case SigV5HotspotBegin:
                return hotspotBegin(f);
            case SigHotspotEnd:
            case SigV4HotspotEnd:
            case SigV5HotspotEnd:
                hotspot_ = Hotspot::None;
                return true;
            case SigHorizontalRule: {
                if (f.body.size() < kHorizontalRuleBody) return false;
                std::vector<Block>& b = blocks();
                // The rule sits in a paragraph of its own; that paragraph is the rule.
                if (para_ && para_->runs.empty() && !b.empty() &&
                    std::get_if<Paragraph>(&b.back().content) == para_) {
                    b.pop_back();
                }
                b.push_back(Block{HorizontalRule{}});
                para_ = nullptr;
                return true;
            }
            case SigTableBegin: {
                if (f.body.size() < kTableBeginBody) return false;
                // At the depth limit the begin record is ignored, so later cell records go to the
                // innermost table that was kept.
                if (tables_.size() >= kMaxTableDepth) return true;
                std::vector<Block>& b = blocks();
                b.push_back(Block{Table{}});
                tables_.push_back({&std::get<Table>(b.back().content), nullptr, -1});
                para_ = nullptr;
                return true;
            }
            case SigTableCell: {
                if (f.body.size() < kTableCellBody) return false;
                // Cell records outside any table are ignored.
                if (tables_.empty()) return true;
                TableFrame& t = tables_.back();
                int row = r.u8();
                // Cells with the same row number share a row: row numbers 0, 0, 1 give two cells
                // in the first row and one in the second.
                if (t.table->rows.empty() || row != t.lastRow) t.table->rows.emplace_back();
                t.lastRow = row;
                t.table->rows.back().emplace_back();
                t.cell = &t.table->rows.back().back();
                para_ = nullptr;
                return true;
            }
            case SigTableEnd:
                if (f.body.size() < kTableEndBody) return false;
                if (!tables_.empty()) tables_.pop_back();
                para_ = nullptr;
                return true;
            default:
                return true;  // a record this reader does not know
        }
    }

    bool hotspotBegin(const Frame& f) {
        if (f.body.size() < kHotspotBeginBody) return false;
        base::ByteReader r(f.body);
        uint16_t type = r.u16();
        // The four bytes after the type are skipped, and the data length is clipped to what
        // remains in the body.
        r.u32();
        size_t dataLength = r.u16();
        dataLength = std::min(dataLength, r.remaining());
        base::ByteView data = r.bytes(dataLength);
        // Reads LMBCS up to a NUL or the data's end, and steps past the NUL if there is one.
        auto cString = [&](size_t& pos) {
            size_t start = pos;
            while (pos < data.size() && data[pos] != 0) ++pos;
            std::string s = fromLmbcs(data.subspan(start, pos - start));
            if (pos < data.size()) ++pos;
            return s;
        };
        Run run;
        size_t pos = 0;
        // A link takes its target here and its label later from flushText(); a file hotspot holds
        // an internal name and then a display name, and an empty display name falls back to the
        // internal one.
        if (type == kHotspotTypeHotlink) {
            run.kind = Run::Kind::Link;
            run.target = cString(pos);
            hotspot_ = Hotspot::Link;
        } else if (type == kHotspotTypeFile) {
            run.kind = Run::Kind::Attachment;
            std::string internal = cString(pos);
            run.text = cString(pos);
            if (run.text.empty()) run.text = internal;
            hotspot_ = Hotspot::File;
        } else {
            hotspot_ = Hotspot::Other;  // its text reads as ordinary text
            return true;
        }
        Paragraph& p = paragraph();
        p.runs.push_back(std::move(run));
        // flushText() finds the hotspot run by this index and checks it against the paragraph's
        // run count before use.
        hotspotRun_ = p.runs.size() - 1;
        hotspotStyled_ = false;
        return true;
    }

    // CDTEXT records are gathered while they continue one another (see kTextPieceThreshold)
    // and turned into runs once the run is complete.
    void text(uint32_t font, base::ByteView bytes) {
        // The pending colour belongs to this record alone, whether or not the record continues the
        // buffered text.
        std::optional<uint32_t> color = pendingColor_;
        pendingColor_.reset();
        // A record joins the buffered text only if the previous piece reached kTextPieceThreshold
        // bytes and font and colour match; otherwise the buffered text becomes runs first.
        if (textOpen_ && !(textContinues_ && font == textFont_ && color == textColor_)) flushText();
        if (!textOpen_) {
            textOpen_ = true;
            textFont_ = font;
            textColor_ = color;
            textBytes_.clear();
        }
        textBytes_.insert(textBytes_.end(), bytes.begin(), bytes.end());
        // A piece below the threshold ends the text, so consecutive short records with the same
        // style still give separate runs.
        textContinues_ = bytes.size() >= kTextPieceThreshold;
        if (!textContinues_) flushText();
    }

    void flushText() {
        pendingColor_.reset();
        if (!textOpen_) return;
        textOpen_ = false;
        textContinues_ = false;
        TextStyle style = styleOf(textFont_, textColor_);
        std::string s = fromLmbcs(textBytes_);
        Paragraph& p = paragraph();
        // Inside a link or file hotspot, no new runs are made: the hotspot run takes the style of
        // its first text, a link appends the text to its label, and a file hotspot drops the text.
        if (hotspot_ == Hotspot::Link || hotspot_ == Hotspot::File) {
            if (hotspotRun_ < p.runs.size()) {
                Run& run = p.runs[hotspotRun_];
                if (!hotspotStyled_) run.style = style, hotspotStyled_ = true;
                if (hotspot_ == Hotspot::Link) run.text += s;
            }
            return;
        }
        // Empty text still yields a run that carries its style.
        if (s.empty()) {
            p.runs.push_back(Run{Run::Kind::Text, "", "", style});
            return;
        }
        // A NUL inside the text is a line break.
        size_t start = 0;
        // "ab\0\0c" gives Text "ab", LineBreak, LineBreak, Text "c"; a trailing NUL ends with a
        // LineBreak and no empty text run.
        while (start <= s.size()) {
            size_t nul = s.find('\0', start);
            size_t end = nul == std::string::npos ? s.size() : nul;
            if (end > start) p.runs.push_back(Run{Run::Kind::Text, s.substr(start, end - start), "", style});
            if (nul == std::string::npos) break;
            p.runs.push_back(Run{Run::Kind::LineBreak, "", "", style});
            start = nul + 1;
        }
    }

    struct TableFrame {
        Table* table;
        Cell* cell;  // the cell that takes content, null before the first CDTABLECELL
        // The row number of the previous cell record, -1 before the first.
        int lastRow;
    };
    enum class Hotspot { None, Link, File, Other };

    RichText out_;
    // Face numbers from the font table mapped to face names.
    std::unordered_map<uint8_t, std::string> faces_;
    // Paragraph definition IDs mapped to their alignment.
    std::unordered_map<uint16_t, Align> pabs_;
    std::vector<TableFrame> tables_;
    Paragraph* para_ = nullptr;
    std::optional<uint32_t> pendingColor_;
    Hotspot hotspot_ = Hotspot::None;
    size_t hotspotRun_ = 0;
    bool hotspotStyled_ = false;
    bool textOpen_ = false;
    bool textContinues_ = false;
    uint32_t textFont_ = 0;
    std::optional<uint32_t> textColor_;
    // LMBCS bytes gathered across continuing text records and decoded together in flushText().
    base::Bytes textBytes_;
};

}  // namespace

// One Decoder takes every segment in order, so state crosses segment boundaries. The first segment
// that fails to frame marks the result damaged and stops decoding, but what was decoded before it
// is still returned.
DecodedRichText decode(const std::vector<base::ByteView>& segments, base::ByteView fontTable) {
    Decoder d(fontTable);
    DecodedRichText result;
    for (base::ByteView s : segments) {
        bool framed;
        try {
            framed = d.segment(s);
        } catch (const base::FormatError&) {
            framed = false;  // every structure is size-checked before it is read; this is a guard
        }
        if (!framed) {
            result.damaged = true;
            break;
        }
    }
    result.text = d.finish();
    return result;
}

}  // namespace cd
