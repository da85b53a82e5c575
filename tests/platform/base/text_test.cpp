#include "platform/base/text.h"

#include <gtest/gtest.h>

#include <random>

using namespace base;

TEST(Utf8, ValidityAndLength) {
    struct Case { std::string text; bool valid; };
    for (const Case& c : std::initializer_list<Case>{
             {"plain", true},
             {"Gr\xC3\xBC\xC3\x9F" "e", true},
             {"\xF0\x9F\x98\x80", true},
             {"\xC0\xAF", false},          // overlong "/"
             {"\xED\xA0\x80", false},      // surrogate
             {"\xF4\x90\x80\x80", false},  // above U+10FFFF
             {"\xE2\x82", false},          // truncated
         }) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.valid, isValidUtf8(c.text));
        EXPECT_TRUE(isValidUtf8(sanitizeUtf8(c.text)));
    }
    EXPECT_EQ(5u, utf8Length("Gr\xC3\xBC\xC3\x9F" "e"));
}

TEST(Utf16, RoundTripsThroughUtf8IncludingSurrogatePairs) {
    const std::string text = "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
    std::string le = utf8ToUtf16le(text);
    EXPECT_EQ(2u * 5, le.size());
    EXPECT_EQ(text, utf16leToUtf8(le));
    EXPECT_EQ("\xEF\xBF\xBD", utf16ToUtf8(std::u16string(1, char16_t(0xD800))));
}

// Byte pairs read four units at a time where they are ASCII give what the unit by unit reading
// gives: random mixes of ASCII, two- and three-byte characters, pairs and lone surrogates, at
// every length and every offset of the first non-ASCII unit, with an odd byte left over.
TEST(Utf16, LittleEndianBytesReadAsTheUnitsAre) {
    std::mt19937 random(7);
    const char16_t kinds[] = {u'a', u'~', u'\0', 0x7F, 0x80, 0xE9, 0x20AC, 0xFFFF,
                              0xD83D, 0xDE00, 0x0100, 0x4100};
    for (int round = 0; round < 2000; ++round) {
        std::u16string units(random() % 40, u'x');
        for (char16_t& u : units)
            if (random() % 3 == 0) u = kinds[random() % std::size(kinds)];
        std::string le;
        for (char16_t u : units) {
            le += char(u & 0xFF);
            le += char(u >> 8);
        }
        if (round % 5 == 0) le += 'z';  // an odd byte is no unit
        ASSERT_EQ(utf16ToUtf8(units), utf16leToUtf8(le)) << "round " << round;
    }
}

TEST(Cp1252, MapsTheHighHalf) {
    EXPECT_EQ("\xE2\x82\xAC", cp1252ToUtf8("\x80"));
    EXPECT_EQ("\xC3\xA9", cp1252ToUtf8("\xE9"));
    EXPECT_EQ("\xC2\x81", cp1252ToUtf8("\x81"));
}

// Runs of ASCII are taken eight bytes at a time: random mixes of ASCII runs of every length
// with valid and broken sequences and 8-bit bytes, at every alignment, give what a byte by
// byte reading gives (validity through nextCodePoint, the length by the bytes that are no
// continuation bytes, Windows-1252 through single bytes).
TEST(Utf8, WordAtATimeReadsAsByteByByte) {
    std::mt19937 random(11);
    const std::string pieces[] = {"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xC3",
                                  "\xE2\x82", "\x80", "\xFF", "\xED\xA0\x80"};
    for (int round = 0; round < 3000; ++round) {
        std::string text(random() % 4, '.');
        for (int k = random() % 4; k > 0; --k) {
            text += std::string(random() % 20, char('a' + random() % 26));
            if (random() % 2) text += pieces[random() % std::size(pieces)];
        }
        SCOPED_TRACE(text);
        bool valid = true;
        for (size_t pos = 0; pos < text.size();) {
            size_t before = pos;
            if (nextCodePoint(text, pos) == 0xFFFD && text.compare(before, 3, "\xEF\xBF\xBD") != 0)
                valid = false;
        }
        EXPECT_EQ(valid, isValidUtf8(text));
        size_t characters = 0;
        for (char c : text) characters += (static_cast<uint8_t>(c) & 0xC0) != 0x80;
        EXPECT_EQ(characters, utf8Length(text));
        std::string joined;
        for (char c : text) joined += cp1252ToUtf8(std::string(1, c));
        EXPECT_EQ(joined, cp1252ToUtf8(text));
    }
}
