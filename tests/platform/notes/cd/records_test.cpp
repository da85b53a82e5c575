// Decoding of records built by hand from the Notes C API reference layouts, and of records that
// do not frame.
#include <gtest/gtest.h>

#include "platform/notes/cd/richtext.h"
#include "platform/notes/cd/richtext_json.h"

using namespace cd;
using Bytes = base::Bytes;

namespace {

// Joins the byte strings in order into one segment.
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// CDPARAGRAPH: BSIG 0x81, length 2.
const Bytes kParagraph = {0x81, 0x02};
// CDPABREFERENCE: BSIG 0x83, length 4, PABID.
Bytes pabReference(uint8_t id) { return {0x83, 0x04, id, 0x00}; }

// CDTEXT: WSIG 0xFF85, WORD length (header + FONTID + text, pad byte not counted), FONTID as
// Face, Attrib, Color, PointSize, then the text; a pad byte after an odd length.
Bytes cdText(std::string_view text, uint8_t face = 1, uint8_t attrib = 0, uint8_t color = 0,
             uint8_t size = 10) {
    // The 8 bytes are the 4-byte header and the 4-byte FONTID. For "Hello" the length is 13, and
    // align(2) then adds one pad byte for 14 bytes in all.
    size_t length = 8 + text.size();
    Bytes b;
    base::ByteWriter w(b);
    w.u16(0xFF85);
    w.u16(uint16_t(length));
    for (uint8_t v : {face, attrib, color, size}) w.u8(v);
    w.chars(text);
    w.align(2);
    return b;
}

// CDPABDEFINITION: WSIG 0xFF82, length 70; PABID, JustifyMode, then 62 bytes of spacing,
// margins, tabs and flags.
Bytes pabDefinition(uint8_t id, uint8_t justify) {
    // 0x82, 0xFF is WSIG 0xFF82 in little-endian order. Length 70 is at offset 2, the PABID at
    // offset 4 and JustifyMode at offset 6. The other bytes are zero.
    Bytes b = {0x82, 0xFF, 70, 0, id, 0, justify, 0};
    b.resize(70, 0);
    return b;
}

// damaged is optional, so cases that do not care about it can leave it out.
nlohmann::json decodeJson(const Bytes& seg, const Bytes& fonts = {}, bool* damaged = nullptr) {
    DecodedRichText d = decode({base::ByteView(seg)}, fonts);
    if (damaged) *damaged = d.damaged;
    return richTextToJson(d.text);
}

}  // namespace

TEST(CdRecords, ReadsHandBuiltParagraphsAndText) {
    struct Case {
        const char* name;
        Bytes segment;
        Bytes fonts;
        const char* json;
    };
    // CDFONTTABLE: WSIG 0xFF8B, length 6 + 34 per CDFACE, Fonts; CDFACE: Face, Family, Name[32].
    Bytes fonts = {0x8B, 0xFF, 40, 0, 1, 0, 5, 0x20, 'G', 'e', 'o', 'r', 'g', 'i', 'a'};
    // The zero padding fills out the Name field so that the record matches its declared 40 bytes.
    fonts.resize(40, 0);
    for (const Case& c : std::initializer_list<Case>{
             {"a text run in a paragraph",
              cat({kParagraph, pabReference(1), cdText("Hello")}), {},
              R"([{"par":[{"text":"Hello"}]}])"},
             {"bold italic underline strikeout, 12 point, palette red (NOTES_COLOR_RED = 2)",
              cat({kParagraph, cdText("styled", 1, 0x0F, 2, 12)}), {},
              R"([{"par":[{"text":"styled","bold":true,"italic":true,"underline":true,"strike":true,"color":"#FF0000","size":12}]}])"},
             {"a face from the font table and a standard face (FONT_FACE_TYPEWRITER = 4)",
              cat({kParagraph, cdText("serif", 5), cdText("mono", 4)}), fonts,
              R"([{"par":[{"text":"serif","face":"Georgia"},{"text":"mono","face":"Courier New"}]}])"},
             {"paragraph definitions give the alignment (JUSTIFY_CENTER = 3, JUSTIFY_RIGHT = 1)",
              cat({pabDefinition(7, 3), pabDefinition(8, 1), kParagraph, pabReference(7),
                   cdText("mid"), kParagraph, pabReference(8), cdText("end"), kParagraph,
                   pabReference(9), cdText("unknown id")}),
              {},
              R"([{"par":[{"text":"mid"}],"align":"center"},{"par":[{"text":"end"}],"align":"right"},{"par":[{"text":"unknown id"}]}])"},
             {"a NUL inside the text is a line break",
              cat({kParagraph, cdText(std::string_view("one\0two", 7))}), {},
              R"([{"par":[{"text":"one"},{"br":true},{"text":"two"}]}])"},
             {"an exact colour in a CDCOLOR (BSIG 0xD2, COLOR_VALUE with ISRGB) before the text",
              cat({kParagraph, {0xD2, 0x08, 0x01, 0x00, 0x12, 0x34, 0x56, 0x00},
                   cdText("rgb", 1, 0, 4), cdText("palette only", 1, 0, 4)}),
              {},
              R"([{"par":[{"text":"rgb","color":"#123456"},{"text":"palette only","color":"#0000FF"}]}])"},
             {"LMBCS group 1 (0x82 = e acute) and a Unicode group 0x14 character",
              cat({kParagraph, cdText("caf\x82 \x14\x4E\x2D")}), {},
              R"([{"par":[{"text":"café 中"}]}])"},
             {"text before any paragraph record still lands in a paragraph", cdText("stray"), {},
              R"([{"par":[{"text":"stray"}]}])"},
         }) {
        SCOPED_TRACE(c.name);
        // Starting at true proves that decode clears the flag rather than leaving it untouched.
        bool damaged = true;
        EXPECT_EQ(nlohmann::json::parse(c.json), decodeJson(c.segment, c.fonts, &damaged));
        EXPECT_FALSE(damaged);
    }
}

TEST(CdRecords, ReadsHandBuiltHotspotsTablesAndRules) {
    // CDHOTSPOTBEGIN: WSIG 0xFFA9, Type, Flags, DataLength, data; CDHOTSPOTEND: BSIG 0xAA.
    Bytes url = {0xA9, 0xFF, 4 + 8 + 10, 0, 11, 0, 0x00, 0x10, 0, 0, 10, 0};
    for (char ch : std::string_view("http://x/\0", 10)) url.push_back(uint8_t(ch));
    // Type 4 with 12 data bytes. The second string, "doc.txt", becomes the attachment name even
    // though the data has no final NUL.
    Bytes file = {0xA9, 0xFF, 4 + 8 + 12, 0, 4, 0, 0, 0, 0, 0, 12, 0};
    for (char ch : std::string_view("ATT1\0doc.txt\0", 12)) file.push_back(uint8_t(ch));
    const Bytes hotspotEnd = {0xAA, 0x02};
    // CDTABLEBEGIN: BSIG 0xA3, length 14; CDTABLECELL: BSIG 0xA4, length 18, Row, Column, ...;
    // CDTABLEEND: BSIG 0xA5, length 6.
    Bytes tableBegin = {0xA3, 14};
    tableBegin.resize(14, 0);
    // A cell's Row is at offset 2 and its Column at offset 3 of the 18-byte record.
    auto cell = [](uint8_t row, uint8_t col) {
        Bytes b = {0xA4, 18, row, col};
        b.resize(18, 0);
        return b;
    };
    const Bytes tableEnd = {0xA5, 6, 0, 0, 0, 0};
    // CDHRULE: WSIG 0xFFC9, length 16.
    Bytes rule = {0xC9, 0xFF, 16, 0};
    rule.resize(16, 0);

    // The caption inside the file hotspot is not kept, because the expected run list is only the
    // link, the space and the attachment. cell(1, 0) has no paragraph, so row 2 ends up with a
    // single empty cell.
    Bytes seg = cat({kParagraph, url, cdText("link"), hotspotEnd, cdText(" "), file,
                     cdText("icon caption"), hotspotEnd, tableBegin, cell(0, 0), kParagraph,
                     cdText("a"), cell(0, 1), kParagraph, cdText("b"), cell(1, 0), tableEnd,
                     kParagraph, pabReference(1), rule, kParagraph, cdText("after")});
    bool damaged = true;
    EXPECT_EQ(nlohmann::json::parse(R"([
        {"par":[{"link":"http://x/","text":"link"},{"text":" "},{"attachment":"doc.txt"}]},
        {"table":[[[{"par":[{"text":"a"}]}],[{"par":[{"text":"b"}]}]],[[]]]},
        {"hr":true},
        {"par":[{"text":"after"}]}])"),
              decodeJson(seg, {}, &damaged));
    EXPECT_FALSE(damaged);
}

TEST(CdRecords, SkipsRecordsItDoesNotKnow) {
    // The second byte tells which header is used. In a BSIG it is the length byte, here 6.
    const Bytes byteRecord = {0xD4, 0x06, 1, 2, 3, 4};                  // BSIG, reserved signature
    // 0xFF marks a WSIG with a WORD length. A length of 7 is odd, so a pad byte follows for 8
    // bytes in all.
    const Bytes wordRecord = {0xC3, 0xFF, 0x07, 0x00, 9, 9, 9, 0x00};   // WSIG, odd length + pad
    // 0x00 marks an LSIG with a DWORD length, here 10 bytes including the 6-byte header.
    const Bytes longRecord = {0x97, 0x00, 0x0A, 0, 0, 0, 1, 2, 3, 4};  // LSIG (CDCOLORTABLE)
    Bytes seg = cat({kParagraph, byteRecord, cdText("one"), wordRecord, cdText("two"), longRecord});
    bool damaged = true;
    EXPECT_EQ(nlohmann::json::parse(R"([{"par":[{"text":"one"},{"text":"two"}]}])"),
              decodeJson(seg, {}, &damaged));
    EXPECT_FALSE(damaged);
}

TEST(CdRecords, StopsAtRecordsThatDoNotFrame) {
    const Bytes good = cat({kParagraph, cdText("kept")});
    struct Case {
        const char* name;
        Bytes tail;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"one byte that is not a pad byte", {0x81}},
             {"a WORD header cut short", {0x85, 0xFF, 0x0C}},
             {"a DWORD header cut short", {0x97, 0x00, 0x10, 0x00}},
             {"a length running past the segment", {0x85, 0xFF, 0x40, 0x00, 1, 0, 0, 10, 'a', 'b'}},
             {"an absurd DWORD length", {0x97, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0}},
             {"a WORD length shorter than its header", {0x85, 0xFF, 0x02, 0x00}},
             {"a BYTE length shorter than its header", {0x81, 0x01}},
             {"a CDTEXT shorter than its FONTID", {0x85, 0xFF, 0x06, 0x00, 1, 0}},
             {"a CDPABDEFINITION shorter than its fixed part", {0x82, 0xFF, 0x08, 0x00, 1, 0, 3, 0}},
             {"a CDTABLECELL shorter than its fixed part", {0xA4, 0x04, 0, 0}},
             {"a CDHOTSPOTBEGIN shorter than its fixed part", {0xA9, 0xFF, 0x06, 0x00, 4, 0}},
         }) {
        SCOPED_TRACE(c.name);
        // Starting at false proves that decode sets the flag.
        bool damaged = false;
        // Decoding stops at the first record that does not frame, so the trailing "lost" text must
        // never appear.
        Bytes seg = cat({good, c.tail, cdText("lost")});
        // Truncated headers and a lone byte can only occur at the very end of the data, so "lost"
        // is left off for them.
        if (std::string_view(c.name).find("cut short") != std::string_view::npos ||
            std::string_view(c.name).find("one byte") != std::string_view::npos)
            seg = cat({good, c.tail});  // these only happen at the very end of the data
        EXPECT_EQ(nlohmann::json::parse(R"([{"par":[{"text":"kept"}]}])"), decodeJson(seg, {}, &damaged));
        EXPECT_TRUE(damaged);
    }
}

TEST(CdRecords, DamageInOneSegmentKeepsWhatCameBefore) {
    Bytes first = cat({kParagraph, cdText("first")});
    // This CDTEXT claims 0x30 bytes but has only its 4-byte header. Decoding stops there, so the
    // good paragraph in the third segment is lost too.
    Bytes second = {0x85, 0xFF, 0x30, 0x00};
    Bytes third = cat({kParagraph, cdText("third")});
    DecodedRichText d = decode({base::ByteView(first), base::ByteView(second), base::ByteView(third)}, {});
    EXPECT_TRUE(d.damaged);
    EXPECT_EQ(nlohmann::json::parse(R"([{"par":[{"text":"first"}]}])"), richTextToJson(d.text));
}

TEST(CdRecords, HotspotDataLengthIsHeldToTheRecord) {
    // DataLength claims 200 bytes; only 4 are there.
    Bytes url = {0xA9, 0xFF, 16, 0, 11, 0, 0, 0, 0, 0, 200, 0, 'h', 't', 't', 'p'};
    Bytes seg = cat({kParagraph, url, cdText("x"), {0xAA, 0x02}});
    EXPECT_EQ(nlohmann::json::parse(R"([{"par":[{"link":"http","text":"x"}]}])"), decodeJson(seg));
}

TEST(CdRecords, WritesTheLayoutsOfTheReference) {
    cd::RichText text = richTextFromJson(nlohmann::json::parse(
        R"([{"par":[{"text":"Hi!","bold":true,"size":12}],"align":"center"},{"hr":true}])"));
    EncodedRichText e = encode(text);
    ASSERT_EQ(1u, e.segments.size());
    // Width 0x02D0 = 720 twips at offset 8, height 7 at offset 10, the rest zero.
    Bytes rule = {0xC9, 0xFF, 16, 0, 0, 0, 0, 0, 0xD0, 0x02, 7, 0, 0, 0, 0, 0};  // 720 x 7 twips
    // Definition 1 is left (justify 0) and definition 2 is center (3). The centered paragraph
    // refers to 2 and the rule's paragraph to 1. The text record is face 1, attribute 0x01 for
    // bold and 12 point.
    Bytes expected = cat({pabDefinition(1, 0), pabDefinition(2, 3),
                          kParagraph, pabReference(2), cdText("Hi!", 1, 0x01, 0, 12),
                          kParagraph, pabReference(1), rule});
    // The definitions also carry one tab stop every half inch (Tabs = 1, Tab[0] = 720 twips).
    for (size_t at : {size_t(0), size_t(70)}) {
        // Tabs is at offset 20 and Tab[0] at offsets 22 and 23, where 720 is 0xD0, 0x02 in
        // little-endian order. The same offsets are patched in each 70-byte definition.
        expected[at + 20] = 1;
        expected[at + 22] = 0xD0;
        expected[at + 23] = 0x02;
    }
    EXPECT_EQ(expected, e.segments[0]);
    EXPECT_TRUE(e.fontTable.empty());
}

TEST(CdRecords, NestingOfTablesIsBounded) {
    Bytes tableBegin = {0xA3, 14};
    tableBegin.resize(14, 0);
    Bytes cell = {0xA4, 18};
    cell.resize(18, 0);
    Bytes seg;
    // 1000 table starts, each followed by a cell, with no table ends.
    for (int i = 0; i < 1000; ++i) seg = cat({seg, tableBegin, cell});
    seg = cat({seg, kParagraph, cdText("deep")});
    DecodedRichText d = decode({base::ByteView(seg)}, {});
    EXPECT_FALSE(d.damaged);
    size_t depth = 0;
    const std::vector<cd::Block>* blocks = &d.text.blocks;
    // Follows the last block of the last cell of the last row down to count how many tables are
    // nested.
    while (!blocks->empty() && std::holds_alternative<cd::Table>(blocks->back().content)) {
        ++depth;
        blocks = &std::get<cd::Table>(blocks->back().content).rows.back().back();
    }
    // Nesting stops at 32 tables without flagging damage, and the deeper text still lands inside
    // the innermost cell.
    EXPECT_EQ(32u, depth);
    EXPECT_EQ("deep", plainText(d.text).substr(plainText(d.text).size() - 4));
}

TEST(CdRecords, AFontTableThatDoesNotFrameIsIgnored) {
    // Face 5 has to come from the font table, which every case below leaves unusable.
    Bytes seg = cat({kParagraph, cdText("x", 5)});
    Bytes face = {5, 0, 'G', 'e', 'o'};
    face.resize(34, 0);
    struct Case {
        const char* name;
        Bytes fonts;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"empty", {}},
             {"one byte", {0x8B}},
             {"a DWORD length of zero", cat({{0x8B, 0x00, 0, 0, 0, 0, 1, 0}, face})},
             {"a WORD length shorter than the header", cat({{0x8B, 0xFF, 2, 0, 1, 0}, face})},
             {"a count of more faces than there are", cat({{0x8B, 0xFF, 40, 0, 9, 0}, face})},
             {"a length past the end", cat({{0x8B, 0xFF, 200, 0, 1, 0}, face})},
             {"another record", cat({{0x85, 0xFF, 40, 0, 1, 0}, face})},
         }) {
        SCOPED_TRACE(c.name);
        DecodedRichText d = decode({base::ByteView(seg)}, c.fonts);
        EXPECT_FALSE(d.damaged);
        // Only the block count is checked: the paragraph must decode undamaged whatever happens to
        // the face lookup.
        ASSERT_EQ(1u, d.text.blocks.size());
    }
}
