#include "platform/rtf/plain_text.h"

#include <gtest/gtest.h>

#include <random>

#include "platform/base/text.h"

using rtf::plainText;

namespace {

// Wraps a body in a header that declares code page 1252 and one font, and closes the group, so
// each case states only its body.
std::string doc(const std::string& body) {
    return "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss\\fcharset0 Arial;}}" + body +
           "}";
}

}  // namespace

// Trailing breaks are dropped, while inner and leading ones are kept: "a\par\par b\par\par" gives
// two breaks between a and b and none after b. The space after a control word is its delimiter,
// not text.
TEST(PlainText, ReadsTextAndBreaks) {
    struct Case { const char* name; std::string rtf; std::string text; };
    for (const Case& c : std::initializer_list<Case>{
             {"plain", doc("Hello World"), "Hello World"},
             {"paragraphs", doc("one\\par two\\par"), "one\r\ntwo"},
             {"line", doc("a\\line b"), "a\r\nb"},
             {"empty paragraphs inside", doc("a\\par\\par b\\par\\par"), "a\r\n\r\nb"},
             {"leading paragraph kept", doc("\\par a\\par\\par\\par"), "\r\na"},
             {"backslash newline is a paragraph", doc("a\\\nb"), "a\r\nb"},
             {"source line ends are not text", doc("a\r\nb\nc"), "abc"},
             {"tab", doc("a\\tab b\tc"), "a\tb\tc"},
             {"escapes", doc("a\\\\b\\{c\\}"), "a\\b{c}"},
             {"specials",
              doc("\\emdash\\endash\\bullet\\lquote x\\rquote\\ldblquote y\\rdblquote"),
              "\xE2\x80\x94\xE2\x80\x93\xE2\x80\xA2\xE2\x80\x98x\xE2\x80\x99\xE2\x80\x9Cy"
              "\xE2\x80\x9D"},
             {"symbols", doc("a\\~b\\-c\\_d"), "a\xC2\xA0" "bc\xE2\x80\x91" "d"},
             {"text after the document", doc("a") + "trailing", "a"},
             {"not RTF at all", "just text", "just text"},
             {"control characters", std::string("{\\rtf1 a\0b\x0c" "c}", 13), "abc"},
         }) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.text, plainText(c.rtf));
    }
}

// The document's \ansicpg sets the default, and a font's \fcharset or \cpg overrides it while that
// font is selected: the same \'e9 gives one character inside the font 1 group and another outside
// it. An unknown code page such as 99999 decodes \'e9 as the 1252 case does.
TEST(PlainText, DecodesBytesByCodePage) {
    struct Case { const char* name; std::string rtf; std::string text; };
    for (const Case& c : std::initializer_list<Case>{
             {"1252", doc("caf\\'e9 \\'80 \\'93q\\'94"),
              "caf\xC3\xA9 \xE2\x82\xAC \xE2\x80\x9Cq\xE2\x80\x9D"},
             {"raw high bytes", doc("caf\xE9"), "caf\xC3\xA9"},
             {"ansicpg1251", "{\\rtf1\\ansi\\ansicpg1251 \\'cf\\'f0\\'e8}",
              "\xD0\x9F\xD1\x80\xD0\xB8"},
             {"ansicpg1250", "{\\rtf1\\ansi\\ansicpg1250 \\'9a\\'e8}", "\xC5\xA1\xC4\x8D"},
             {"font charset over ansicpg",
              "{\\rtf1\\ansi\\ansicpg1252{\\fonttbl{\\f0 Arial;}{\\f1\\fcharset204 Arial CYR;}}"
              "\\f0\\'e9{\\f1\\'e9}\\'e9}",
              "\xC3\xA9\xD0\xB9\xC3\xA9"},
             {"double-byte font",
              "{\\rtf1\\ansi{\\fonttbl{\\f1\\fnil\\fcharset128 MS Mincho;}}"
              "\\f1 \\'82\\'a0\\'82\\'a2}",
              "\xE3\x81\x82\xE3\x81\x84"},
             {"font code page", "{\\rtf1\\ansi{\\fonttbl{\\f1\\cpg1253 Greek;}}\\f1 \\'e1}",
              "\xCE\xB1"},
             {"mac", "{\\rtf1\\mac \\'8e}", "\xC3\xA9"},
             {"utf-8 code page", "{\\rtf1\\ansi\\ansicpg65001 \\'c3\\'a9\\'ff}",
              "\xC3\xA9\xEF\xBF\xBD"},
             {"unknown code page", "{\\rtf1\\ansi\\ansicpg99999 \\'e9}", "\xC3\xA9"},
             {"symbol font bullet",
              "{\\rtf1{\\fonttbl{\\f1\\fnil\\fcharset2 Symbol;}}{\\pntext\\f1\\'b7\\tab}item}",
              "\xE2\x80\xA2\titem"},
         }) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.text, plainText(c.rtf));
    }
}

TEST(PlainText, ReadsUnicodeWithItsFallback) {
    struct Case { const char* name; std::string rtf; std::string text; };
    // Negative values wrap by 65536: -10179 becomes 55357 and -8704 becomes 56832, the two halves
    // of a surrogate pair, which come out as one four-byte character. In the absurd case the
    // expected text drops exactly 16 letters, a to p.
    for (const Case& c : std::initializer_list<Case>{
             {"euro with ?", doc("\\uc1\\u8364?"), "\xE2\x82\xAC"},
             {"default skip is one", doc("\\u8364?x"), "\xE2\x82\xAC" "x"},
             {"hex fallback", doc("\\uc1\\u233\\'e9!"), "\xC3\xA9!"},
             {"two-byte fallback", doc("\\uc2\\u26085\\'93\\'fa x"), "\xE6\x97\xA5 x"},
             {"no fallback", doc("\\uc0\\u233 x"), "\xC3\xA9x"},
             {"negative value", doc("\\u-3913?"), "\xEF\x82\xB7"},
             {"surrogate pair", doc("\\u-10179?\\u-8704?"), "\xF0\x9F\x98\x80"},
             {"lone high surrogate", doc("\\uc0\\u-10179 x"), "\xEF\xBF\xBDx"},
             {"lone low surrogate", doc("\\uc0\\u-8704 x"), "\xEF\xBF\xBDx"},
             {"skip count is per group", doc("{\\uc2\\u233 ab}\\u233 cd"), "\xC3\xA9\xC3\xA9" "d"},
             {"group end stops the skip", doc("{\\uc3\\u233 a}b"), "\xC3\xA9" "b"},
             {"absurd skip count", doc("\\uc2147483647 \\u233 abcdefghijklmnopqrstuvwxyz"),
              "\xC3\xA9qrstuvwxyz"},
         }) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.text, plainText(c.rtf));
    }
}

TEST(PlainText, LeavesOutWhatIsNotBodyText) {
    struct Case { const char* name; std::string rtf; std::string text; };
    for (const Case& c : std::initializer_list<Case>{
             {"tables and information",
              "{\\rtf1\\ansi{\\fonttbl{\\f0\\froman Times;}}{\\colortbl;\\red255\\green0\\blue0;}"
              "{\\stylesheet{\\s1 heading 1;}}{\\info{\\title T}{\\author A}}"
              "{\\*\\generator Msftedit 5.41.15.1507;}body}",
              "body"},
             {"picture", doc("a{\\pict\\wmetafile8\\picw10 0102ab{}ff}b"), "ab"},
             {"starred picture", doc("a{\\*\\shppict{\\pict\\pngblip 89504e47}}b"), "ab"},
             {"header and footer", doc("{\\header head}{\\footerl foot}body"), "body"},
             {"field keeps its result",
              doc("see {\\field{\\*\\fldinst HYPERLINK \"http://x/\"}{\\fldrslt here}}."),
              "see here."},
             {"unstarred field instruction", doc("{\\field{\\fldinst PAGE}{\\fldrslt 3}}"), "3"},
             {"object keeps its result",
              doc("{\\object\\objemb{\\*\\objclass Word}{\\*\\objdata 0102}{\\result shown}}"),
              "shown"},
             {"hidden text", doc("a{\\v hidden}b\\v c\\v0 d"), "abd"},
             {"unknown starred destination", doc("a{\\*\\foo bar{\\b baz}}b"), "ab"},
             {"list numbering definitions", doc("{\\*\\pn\\pnlvlblt{\\pntxtb\\'b7}}"
                                                "{\\pn\\pnlvlbody{\\pntxta .}}x"),
              "x"},
             {"list text kept", doc("{\\listtext 1.\\tab}first"), "1.\tfirst"},
             {"binary data", doc("a\\bin3 xyzb{\\*\\blob\\bin4 {}\\\\}c"), "abc"},
             {"HTML tags of encapsulated HTML",
              doc("{\\*\\htmltag64 <p>}Hello{\\*\\htmltag72 </p>}\\htmlrtf \\par \\htmlrtf0"),
              "Hello"},
         }) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.text, plainText(c.rtf));
    }
}

// Each \cell and each \row ends a line. After b come its cell break and the row break; after c
// come its cell break, the empty cell's break and the row break, which is why three \r\n separate
// c from after.
TEST(PlainText, PutsTableCellsOnLinesOfTheirOwn) {
    const std::string rtf = doc(
        "\\trowd\\cellx1000\\cellx2000\\pard\\intbl a\\cell b\\cell\\row"
        "\\trowd\\cellx1000\\cellx2000\\pard\\intbl c\\cell\\cell\\row"
        "\\pard after\\par");
    EXPECT_EQ("a\r\nb\r\n\r\nc\r\n\r\n\r\nafter", plainText(rtf));
}

TEST(PlainText, SurvivesMalformedInput) {
    std::string deep = "{\\rtf1 ";
    deep += std::string(100000, '{') + "deep" + std::string(100000, '}') + " after}";
    struct Case { const char* name; std::string rtf; std::string text; };
    for (const Case& c : std::initializer_list<Case>{
             {"unclosed", "{\\rtf1 a{\\b b", "ab"},
             {"extra closing braces", "{\\rtf1 a}}}b", "a"},
             {"closing brace first", "}a", ""},
             {"deep nesting", deep, "deep after"},
             {"huge bin", "{\\rtf1 a\\bin2147483647 x}", "a"},
             {"cut in a control word", "{\\rtf1 a\\u", "a"},
             {"cut in a parameter", "{\\rtf1 a\\u-", "a-"},
             {"cut in a hex byte", "{\\rtf1 a\\'", "a"},
             {"empty", "", ""},
             {"font table never closed", "{\\rtf1{\\fonttbl{\\f0 Arial;}", ""},
             {"font without a number", "{\\rtf1{\\fonttbl{\\f Arial;}}\\f x}", "x"},
         }) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.text, plainText(c.rtf));
    }
}
