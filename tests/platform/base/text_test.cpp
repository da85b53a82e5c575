#include "platform/base/text.h"

#include <gtest/gtest.h>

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

TEST(Cp1252, MapsTheHighHalf) {
    EXPECT_EQ("\xE2\x82\xAC", cp1252ToUtf8("\x80"));
    EXPECT_EQ("\xC3\xA9", cp1252ToUtf8("\xE9"));
    EXPECT_EQ("\xC2\x81", cp1252ToUtf8("\x81"));
}
