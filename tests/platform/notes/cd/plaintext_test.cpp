/*
 * Checks plainText on rich text built from JSON. Paragraphs, line breaks, rules and empty
 * paragraphs each give CRLF separators. A link gives its shown text and an attachment gives its
 * file name. Each cell paragraph in a table gives its own line, an empty cell gives an empty line,
 * and nested tables give only their text.
 */
#include <gtest/gtest.h>

#include "platform/notes/cd/richtext.h"
#include "platform/notes/cd/richtext_json.h"
#include "samples.h"

using namespace cd;

TEST(CdPlainText, GivesTheTextAsNotesDoes) {
    struct Case {
        const char* json;
        const char* text;
    };
    // In the table case, the empty cell B1 shows up as the empty line between "A1" and "A2".
    for (const Case& c : std::initializer_list<Case>{
             {R"([])", ""},
             {R"([{"par":[{"text":"a"},{"text":"b","bold":true}]},{"par":[]},{"par":[{"text":"c"}]}])",
              "ab\r\n\r\nc"},
             {R"([{"par":[{"text":"a"},{"br":true},{"br":true},{"text":"b"}]}])", "a\r\n\r\nb"},
             {R"([{"par":[{"link":"https://x/","text":"shown"},{"text":" "},{"attachment":"f.pdf"}]}])",
              "shown f.pdf"},
             {R"([{"par":[{"text":"before"}]},{"table":[[[{"par":[{"text":"A1"}]}],[]],[[{"par":[{"text":"A2"}]},{"par":[{"text":"more"}]}],[{"par":[{"text":"B2"}]}]]]},{"par":[{"text":"after"}]}])",
              "before\r\nA1\r\n\r\nA2\r\nmore\r\nB2\r\nafter"},
             {R"([{"par":[{"text":"x"}]},{"hr":true},{"par":[{"text":"y"}]}])", "x\r\n\r\ny"},
             {R"([{"table":[[[{"table":[[[{"par":[{"text":"in"}]}]]]}]]]}])", "in"},
         }) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(c.text, plainText(richTextFromJson(nlohmann::json::parse(c.json))));
    }
}
