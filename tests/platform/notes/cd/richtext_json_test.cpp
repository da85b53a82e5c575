/*
 * Tests the mapping between the rich-text model and JSON. The full sample must come back exactly,
 * which means keys with default values are left out on output. Style keys must survive on every
 * run kind, including line breaks, links, attachments and empty text. Bad input must raise
 * std::invalid_argument with a message that names the place with 1-based block, row, cell and run
 * numbers and names the key or value at fault.
 */
#include <gtest/gtest.h>

#include "platform/notes/cd/richtext_json.h"
#include "samples.h"

using namespace cd;
using nlohmann::json;

TEST(RichTextJson, RoundTripsExactly) {
    const json in = cd::testing::everyElementJson();
    RichText text = richTextFromJson(in);
    EXPECT_EQ(in, richTextToJson(text)) << "defaults are left out, everything else comes back";
    // The model also round trips through JSON when compared with operator==, which covers what the
    // JSON leaves out.
    EXPECT_TRUE(text == richTextFromJson(richTextToJson(text)));
}

TEST(RichTextJson, StyleKeysOnEveryRunKindSurvive) {
    const json in = json::parse(R"([{"par":[
        {"br":true,"size":20},{"link":"u","text":"t","color":"#00FF00","face":"Arial"},
        {"attachment":"a.txt","bold":true},{"text":"","italic":true,"size":1},
        {"text":"x","size":255,"color":"#000000"}]}])");
    EXPECT_EQ(in, richTextToJson(richTextFromJson(in)));
}

TEST(RichTextJson, RejectsBadInputWithAClearMessage) {
    struct Case {
        const char* json;
        const char* message;
    };
    // Each message is matched as a substring of what(), so only the key part of the text is fixed.
    for (const Case& c : std::initializer_list<Case>{
             {R"({"par":[]})", "must be a list of blocks"},
             {R"([42])", "block 1: a block must be an object"},
             {R"([{"para":[]}])", "block 1: a block needs \"par\", \"table\" or \"hr\""},
             {R"([{"par":[], "colour":"red"}])", "unknown key \"colour\""},
             {R"([{"par":[],"align":"justify"}])", "\"align\" must be"},
             {R"([{"par":[{"txt":"x"}]}])", "block 1 run 1: a run needs"},
             {R"([{"par":[{"text":"x","bolt":true}]}])", "unknown key \"bolt\""},
             {R"([{"par":[{"text":5}]}])", "\"text\" must be a string"},
             {R"([{"par":[{"text":"x","bold":"yes"}]}])", "\"bold\" must be true or false"},
             {R"([{"par":[{"text":"x","color":"red"}]}])", "\"color\" must look like"},
             {R"([{"par":[{"text":"x","color":"#12345G"}]}])", "\"color\" must look like"},
             {R"([{"par":[{"text":"x","size":0}]}])", "\"size\" must be"},
             {R"([{"par":[{"text":"x","size":12.5}]}])", "\"size\" must be"},
             {R"([{"par":[{"br":false}]}])", "\"br\" must be true"},
             {R"([{"par":[{"text":"a\u0000b"}]}])", "text may not contain NUL"},
             {R"([{"par":[{"text":"x","face":"A face name far longer than 31 bytes"}]}])", "\"face\" is longer"},
             {R"([{"hr":false}])", "a rule is"},
             {R"([{"table":{}}])", "\"table\" must be a list of rows"},
             {R"([{"table":[[]]}])", "block 1 row 1: a row must be a non-empty list of cells"},
             {R"([{"table":[[[{"par":[{"bad":1}]}]]]}])", "block 1 row 1 cell 1 block 1 run 1"},
         }) {
        SCOPED_TRACE(c.json);
        try {
            richTextFromJson(json::parse(c.json));
            // Any exception other than std::invalid_argument propagates out of the loop and fails
            // the test as well.
            ADD_FAILURE() << "accepted";
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string::npos, std::string(e.what()).find(c.message)) << e.what();
        }
    }
}
