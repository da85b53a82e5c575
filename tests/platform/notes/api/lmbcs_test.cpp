#include "platform/notes/lmbcs/lmbcs.h"

#include <gtest/gtest.h>

using namespace nsf;

// Byte sequences built by hand from the LMBCS rules: group 1 (code page 850) is the
// optimization group of LMBCS-1, so its high bytes stand without a prefix; other groups take
// their group byte first; group 0x14 carries a big-endian UTF-16 unit.
TEST(Lmbcs, DecodesHandBuiltSequences) {
    struct Case { std::string lmbcs; std::string utf8; };
    for (const Case& c : std::initializer_list<Case>{
             {"Subject", "Subject"},
             {"a\tb\r\nc", "a\tb\r\nc"},
             {"caf\x82", "caf\xC3\xA9"},                 // 0x82 = e acute in group 1
             {"caf\x01\x82", "caf\xC3\xA9"},             // the same with its group byte
             {std::string("\x14\x00\xE9", 3), "\xC3\xA9"},  // group 0x14, U+00E9
             {"\x14\x20\xAC", "\xE2\x82\xAC"},           // U+20AC euro sign
             {std::string("\x14\xD8\x3D\x14\xDE\x00", 6), "\xF0\x9F\x98\x80"},  // a pair
             {"", ""},
         }) {
        SCOPED_TRACE(c.utf8);
        auto text = lmbcsToUtf8(c.lmbcs);
        ASSERT_TRUE(text);
        EXPECT_EQ(c.utf8, *text);
    }
}

TEST(Lmbcs, ReportsWhereUntranslatableBytesStart) {
    struct Case { std::string lmbcs; size_t offset; };
    for (const Case& c : std::initializer_list<Case>{
             {"\x05" "A", 0},                      // unassigned group byte
             {"AB\x14", 2},                        // group byte at the end, unit missing
             {"AB\x14\x20", 2},                    // half a UTF-16 unit
             {std::string("ok\x14\xD8\x00!", 6), 2},  // lone high surrogate
         }) {
        SCOPED_TRACE(c.offset);
        size_t bad = 99;
        EXPECT_FALSE(lmbcsToUtf8(c.lmbcs, &bad));
        EXPECT_EQ(c.offset, bad);
    }
}

TEST(Lmbcs, EveryCharacterRoundTrips) {
    for (std::string text : {"plain", "Gr\xC3\xBC\xC3\x9F" "e", "\xE2\x82\xAC 5",
                             "\xE4\xB8\xAD\xE6\x96\x87", "\xF0\x9F\x98\x80 smile",
                             "ctl\x01\x02\x1F", "\x7F\xC2\x80"}) {
        SCOPED_TRACE(text);
        auto lmbcs = utf8ToLmbcs(text);
        ASSERT_TRUE(lmbcs);
        EXPECT_EQ(text, lmbcsToUtf8(*lmbcs).value_or("<failed>"));
    }
    EXPECT_FALSE(utf8ToLmbcs("bad \xC3"));
}

TEST(Lmbcs, RawTextIsValidUtf8) {
    EXPECT_EQ("\xC2\x81" "A", lmbcsRawText("\x81" "A"));
}

// The check runs eight bytes at a time: a byte that is not plain must be found at every place
// in a word and in the tail after the last whole word.
TEST(Lmbcs, PlainAsciiIsFoundAtEveryPosition) {
    const std::string line = "Hello, Ann.\r\nSee you\tat 10:00 ~ bye.";
    EXPECT_TRUE(isPlainAscii(line));
    EXPECT_TRUE(isPlainAscii(""));
    for (char bad : {'\x01', '\x14', '\x1F', '\x80', '\xFF', '\0'}) {
        for (size_t at = 0; at < line.size(); ++at) {
            std::string text = line;
            text[at] = bad;
            SCOPED_TRACE(testing::Message() << "byte " << int(uint8_t(bad)) << " at " << at);
            EXPECT_FALSE(isPlainAscii(text));
        }
    }
    EXPECT_TRUE(isPlainAscii(std::string(17, '\x7F')));
}
