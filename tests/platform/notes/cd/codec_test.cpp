// Round trips through the composite-record codec, segmentation and damaged input.
#include <gtest/gtest.h>

#include <random>

#include "platform/notes/cd/records.h"
#include "platform/notes/cd/richtext.h"
#include "samples.h"

using namespace cd;

namespace {

// The views borrow the bytes of e, so e must outlive them. In roundTrip it does, because e lives
// until decode returns.
std::vector<base::ByteView> views(const EncodedRichText& e) {
    return std::vector<base::ByteView>(e.segments.begin(), e.segments.end());
}

DecodedRichText roundTrip(const RichText& text) {
    EncodedRichText e = encode(text);
    return decode(views(e), e.fontTable);
}

RichText oneParagraph(std::vector<Run> runs) {
    return RichText{{Block{Paragraph{Align::Left, std::move(runs)}}}};
}

Run text(std::string s, TextStyle style = {}) { return Run{Run::Kind::Text, std::move(s), "", style}; }

}  // namespace

TEST(CdCodec, RoundTripsEveryElement) {
    const nlohmann::json all = cd::testing::everyElementJson();
    // Each block alone, then all of them together, so that a failure names its element.
    for (size_t i = 0; i <= all.size(); ++i) {
        nlohmann::json blocks = i < all.size() ? nlohmann::json::array({all[i]}) : all;
        SCOPED_TRACE(blocks.dump());
        RichText in = richTextFromJson(blocks);
        DecodedRichText out = roundTrip(in);
        EXPECT_FALSE(out.damaged);
        // Comparing the JSON gives a readable difference on failure. The operator== check also
        // covers fields that the JSON leaves out.
        EXPECT_EQ(richTextToJson(in), richTextToJson(out.text));
        EXPECT_TRUE(in == out.text);
    }
}

// Even an empty body yields exactly one segment, which is empty, and no font table.
TEST(CdCodec, EmptyTextEncodesAsOneEmptySegment) {
    EncodedRichText e = encode(RichText{});
    ASSERT_EQ(1u, e.segments.size());
    EXPECT_TRUE(e.segments[0].empty());
    EXPECT_TRUE(e.fontTable.empty());
    DecodedRichText d = decode(views(e), e.fontTable);
    EXPECT_FALSE(d.damaged);
    EXPECT_TRUE(d.text.blocks.empty());
}

TEST(CdCodec, NamedFacesGoToTheFontTable) {
    TextStyle arial;
    arial.face = "Arial";
    TextStyle longName;
    longName.face = "A face name far longer than thirty-one bytes";
    EncodedRichText e = encode(oneParagraph({text("a", arial), text("b", longName), text("c", arial)}));
    // The table is 74 bytes: a 4-byte header, a 2-byte face count and 34 bytes for each of the two
    // distinct faces. The second "Arial" run reuses the first entry.
    ASSERT_EQ(4u + 2 + 2 * 34, e.fontTable.size());
    EXPECT_EQ(detail::SigFontTable, e.fontTable[0]);
    EXPECT_EQ(2, base::le16(&e.fontTable[4])) << "one entry per distinct face";
    DecodedRichText d = decode(views(e), e.fontTable);
    const auto& runs = std::get<Paragraph>(d.text.blocks[0].content).runs;
    EXPECT_EQ("Arial", runs[0].style.face);
    // Only 31 bytes of the face name are kept, so one byte of the 32-byte Name field is left for
    // the terminator.
    EXPECT_EQ("A face name far longer than thi", runs[1].style.face) << "cut to MAXFACESIZE - 1";
    EXPECT_EQ("Arial", runs[2].style.face);
}

TEST(CdCodec, SegmentsStayUnderTheLimitAndStartAtAParagraph) {
    RichText body;
    for (int i = 0; i < 3000; ++i) {
        TextStyle s;
        // Alternating bold and aligning every third paragraph to center gives both varied text
        // styles and two paragraph definitions across 3000 paragraphs.
        s.bold = i % 2;
        body.blocks.push_back(Block{Paragraph{i % 3 ? Align::Left : Align::Center,
                                              {text("Paragraph " + std::to_string(i) +
                                                    " with some words to fill the line.", s)}}});
    }
    EncodedRichText e = encode(body);
    ASSERT_GT(e.segments.size(), 1u);
    for (const base::Bytes& seg : e.segments) {
        EXPECT_LT(seg.size(), detail::kSegmentLimit);
        // Paragraph definitions first, then a paragraph.
        size_t pos = 0;
        while (pos < seg.size() && seg[pos] == detail::SigPabDefinition) pos += base::le16(&seg[pos + 2]);
        ASSERT_LT(pos, seg.size());
        EXPECT_EQ(detail::SigParagraph, seg[pos]);
        // Every segment reads on its own.
        DecodedRichText alone = decode({base::ByteView(seg)}, e.fontTable);
        EXPECT_FALSE(alone.damaged);
    }
    DecodedRichText d = decode(views(e), e.fontTable);
    EXPECT_FALSE(d.damaged);
    EXPECT_TRUE(body == d.text);
}

TEST(CdCodec, LongTextIsSplitIntoRecordsAndJoinedBack) {
    std::string ascii(200000, 'x');
    std::string mixed;
    while (mixed.size() < 150000) mixed += "Grüße 😀 中文 ";
    TextStyle red;
    red.color = 0xC00000;
    struct Case {
        const char* name;
        RichText text;
    };
    // One run of exactly kTextPieceThreshold bytes fills a piece to the limit. The case of two
    // pieces does the same twice before a following run in the same style.
    const std::string exact(detail::kTextPieceThreshold, 'y');
    cd::Run longLink;
    longLink.kind = cd::Run::Kind::Link;
    longLink.text = ascii;
    longLink.target = "https://x.example";
    for (const Case& c : std::vector<Case>{
             {"one long ASCII run", oneParagraph({text(ascii)})},
             {"one long run of multi-byte text", oneParagraph({text(mixed, red)})},
             {"a run that fills a piece exactly, then a run in the same style",
              oneParagraph({text(exact), text("next")})},
             {"two pieces exactly, then a run in the same style",
              oneParagraph({text(exact + exact), text("next")})},
             {"a long link text", oneParagraph({longLink})},
         }) {
        SCOPED_TRACE(c.name);
        EncodedRichText e = encode(c.text);
        for (const base::Bytes& seg : e.segments) EXPECT_LT(seg.size(), detail::kSegmentLimit);
        DecodedRichText d = decode(views(e), e.fontTable);
        EXPECT_FALSE(d.damaged);
        EXPECT_TRUE(c.text == d.text);
    }
}

TEST(CdCodec, TablesOverManyRowsAndSegmentsComeBackWhole) {
    // 300 rows: the CDTABLECELL row byte wraps, and the table runs over several segments.
    Table table;
    for (int r = 0; r < 300; ++r) {
        Row row;
        for (int c = 0; c < 2; ++c) {
            std::string words = "row " + std::to_string(r) + " col " + std::to_string(c) + " ";
            while (words.size() < 200) words += words;
            row.push_back({Block{Paragraph{Align::Left, {text(words)}}}});
        }
        table.rows.push_back(std::move(row));
    }
    RichText in{{Block{Paragraph{Align::Left, {text("before")}}}, Block{std::move(table)},
                 Block{Paragraph{Align::Left, {text("after")}}}}};
    EncodedRichText e = encode(in);
    EXPECT_GT(e.segments.size(), 1u);
    DecodedRichText d = decode(views(e), e.fontTable);
    EXPECT_FALSE(d.damaged);
    EXPECT_TRUE(in == d.text);
}

TEST(CdCodec, AdjacentRunsInOneStyleStaySeparate) {
    // Three runs in the same default style, one of them empty, must come back as three runs and
    // not be merged.
    RichText in = oneParagraph({text("a"), text("b"), text("")});
    EXPECT_TRUE(in == roundTrip(in).text);
}

TEST(CdCodec, SurvivesMangledRecords) {
    // Flipped bytes and cuts anywhere in a real body: decoding may report damage but must stay
    // inside the bytes (AddressSanitizer watches this test).
    EncodedRichText e = encode(cd::testing::everyElement());
    // A single segment lets each cut or flip below land in the only bytes that are decoded.
    ASSERT_EQ(1u, e.segments.size());
    const base::Bytes original = e.segments[0];
    // The fixed seed makes every round, and any failure, reproducible.
    std::mt19937 rng(7);
    for (int round = 0; round < 3000; ++round) {
        base::Bytes seg = original;
        // Every third round cuts the segment to a random length shorter than the original. The
        // other rounds overwrite 1 to 4 bytes (1 + round % 4).
        if (round % 3 == 0) {
            seg.resize(rng() % seg.size());
        } else {
            for (int k = 0; k < 1 + round % 4; ++k) seg[rng() % seg.size()] = uint8_t(rng());
        }
        base::Bytes fonts = e.fontTable;
        // Every fifth round also overwrites one byte of the font table.
        if (round % 5 == 0 && !fonts.empty()) fonts[rng() % fonts.size()] = uint8_t(rng());
        // Whatever decodes is passed on to plainText, JSON and encode, so a damaged result must
        // still be a model those functions accept.
        DecodedRichText d = decode({base::ByteView(seg)}, fonts);
        (void)plainText(d.text);
        (void)richTextToJson(d.text);
        (void)encode(d.text);
    }
}
