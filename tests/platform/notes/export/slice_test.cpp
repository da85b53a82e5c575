#include <gtest/gtest.h>

#include "platform/base/text.h"
#include "platform/notes/cd/richtext_json.h"
#include "platform/notes/export/rtf_export.h"
#include "tests/platform/notes/cd/samples.h"

using namespace notesexport;
using nlohmann::json;

TEST(RichTextSlice, KeepsWhatTheRangeTouches) {
    // Plain text: "ab" "\r\n" "c" "\r\n" "de\r\nf" "\r\n" "X" "\r\n" "" "\r\n" "Y" "\r\n" "" "\r\n" "g"
    //  positions:  0-1  2-3    4   5-6    7-11      12-13  14  15-16  17   17-18 19   20-21 22  22-23 24
    const json blocks = json::parse(R"([
        {"par":[{"text":"ab","bold":true}]},
        {"par":[{"text":"c"}],"align":"right"},
        {"par":[{"text":"de"},{"br":true},{"attachment":"f"}]},
        {"table":[[[{"par":[{"text":"X"}]}],[]],[[{"par":[{"text":"Y"}]}],[]]]},
        {"par":[{"text":"g"}]}])");
    const cd::RichText text = cd::richTextFromJson(blocks);
    ASSERT_EQ("ab\r\nc\r\nde\r\nf\r\nX\r\n\r\nY\r\n\r\ng", cd::plainText(text));
    struct Case {
        size_t start, end;
        const char* json;
    };
    for (const Case& c : std::initializer_list<Case>{
             {0, 1, R"([{"par":[{"text":"a","bold":true}]}])"},
             {1, 5, R"([{"par":[{"text":"b","bold":true}]},{"par":[{"text":"c"}],"align":"right"}])"},
             {2, 4, R"([{"par":[]}])"},
             {8, 10, R"([{"par":[{"text":"e"},{"br":true}]}])"},
             {11, 12, R"([{"par":[{"attachment":"f"}]}])"},
             {12, 15, R"([{"par":[]},{"table":[[[{"par":[{"text":"X"}]}]]]}])"},
             {15, 20, R"([{"table":[[[{"par":[]}],[]],[[{"par":[{"text":"Y"}]}]]]}])"},
             {3, 3, R"([])"},
             {24, 25, R"([{"par":[{"text":"g"}]}])"},
             {25, 25, R"([{"par":[]}])"},
         }) {
        SCOPED_TRACE(std::to_string(c.start) + ".." + std::to_string(c.end));
        EXPECT_EQ(json::parse(c.json), cd::richTextToJson(sliceRichText(text, c.start, c.end)));
    }
}

TEST(RichTextSlice, TheWholeRangeIsTheWholeText) {
    const cd::RichText text = cd::testing::everyElement();
    size_t length = base::utf8Length(cd::plainText(text));
    EXPECT_EQ(length, plainTextLength(text));
    EXPECT_TRUE(text == sliceRichText(text, 0, length));
    EXPECT_TRUE(text == sliceRichText(text, 0, length + 100));
}

TEST(RichTextSlice, CutsCountCharactersNotBytes) {
    const cd::RichText text = cd::richTextFromJson(json::parse(R"([{"par":[{"text":"Grüße 😀 中文","underline":true}]}])"));
    EXPECT_EQ(json::parse(R"([{"par":[{"text":"üße 😀 ","underline":true}]}])"),
              cd::richTextToJson(sliceRichText(text, 2, 8)));
}
