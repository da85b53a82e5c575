/*
 * Checks htmlToText against pairs of markup and the text a browser shows for it: block elements
 * become CR LF breaks, runs of white space collapse, head, style and script give nothing,
 * character references decode to UTF-8, and a stray 0xE9 byte becomes é in UTF-8.
 */
#include "platform/base/html_text.h"

#include <gtest/gtest.h>

TEST(HtmlToText, ReadsAsABrowserShowsIt) {
    struct Case {
        const char* what;
        const char* html;
        const char* text;
    };
    // In the last case "&#00000233;" has nine characters between '&' and ';' and decodes to é,
    // while "&#000000233;" has ten and stays as written, like "&bogus;" and "R&D;".
    for (const Case& c : std::initializer_list<Case>{
             {"paragraphs and breaks",
              "<html><body><p>Hello Ann,</p><p>line<br>next</p></body></html>",
              "Hello Ann,\r\n\r\nline\r\nnext"},
             {"white space collapses", "<p>  a \r\n\t b  </p>", "a b"},
             {"head, title, style and script say nothing",
              "<html><head><title>T</title><style>p{}</style></head><body>x<script>y()</script>z</"
              "body>",
              "xz"},
             {"character references",
              "Caf&eacute; &amp; &#8364;5 &#x263A; &lt;b&gt; a&nbsp;b &bogus;",
              "Caf\xC3\xA9 & \xE2\x82\xAC"
              "5 \xE2\x98\xBA <b> a b &bogus;"},
             {"comments and unclosed tags", "a<!-- hidden -->b<i", "ab"},
             {"many empty lines become one", "a<br><br><br><br>b", "a\r\n\r\nb"},
             {"table rows and list items",
              "<table><tr><td>1</td><td>2</td></tr><tr><td>3</td></tr></table>"
              "<ul><li>x</li><li>y</li></ul>",
              "1 2\r\n3\r\n\r\nx\r\ny"},
             {"bytes that are not UTF-8", "caf\xE9", "caf\xC3\xA9"},
             {"a reference is at most nine characters between '&' and ';'",
              "&#00000233; &#000000233; R&D; a & b;", "\xC3\xA9 &#000000233; R&D; a & b;"},
         }) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.text, base::htmlToText(c.html));
    }
}
