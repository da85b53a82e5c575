/*
 * Checks the MIME header helpers and the pass that gives headerless multipart parts their empty
 * line. mimeHeader finds a field by name regardless of case, only before the first empty line, and
 * unfolds continuation lines. multipartBoundary reads the boundary only from a multipart type.
 * mimeParameter must match a whole parameter name.
 */
#include "platform/base/mime_text.h"

#include <gtest/gtest.h>

using namespace base;

TEST(MimeText, HeaderFieldsAndParameters) {
    const std::string headers =
        "MIME-Version: 1.0\r\nContent-type :multipart/mixed;\r\n\tboundary=\"a b\"; x=1\r\n"
        "\r\nContent-Type: text/plain\r\n";
    // Unfolding drops the CR LF but keeps the tab, and "Content-type :" still matches even with a
    // blank before its colon.
    EXPECT_EQ("multipart/mixed;\tboundary=\"a b\"; x=1", mimeHeader(headers, "content-type"));
    EXPECT_EQ("", mimeHeader(headers, "subject"));  // none before the empty line
    EXPECT_EQ("a b", multipartBoundary(mimeHeader(headers, "content-type")));
    // The type and the parameter name match regardless of case, and leading blanks are skipped.
    EXPECT_EQ("b", multipartBoundary(" Multipart/Alternative; BOUNDARY=b"));
    // A boundary parameter on a type that is not multipart gives no boundary.
    EXPECT_EQ("", multipartBoundary("text/plain; boundary=b"));
    EXPECT_EQ("koi8-r", mimeParameter("text; charset=koi8-r", "charset"));
    // "filename" ends in "name" but must not match it, and the quotes around the value are
    // removed.
    EXPECT_EQ("a.txt", mimeParameter("x; filename=b.txt; name=\"a.txt\"", "name"));
    EXPECT_EQ("", mimeParameter("x; filename=b.txt", "name"));
}

TEST(MimeText, ValidTypesHaveATypeAndASubtype) {
    // A type and a subtype around '/' are needed; blanks around them and anything after them may
    // follow, but an empty subtype as in "text/;x" may not.
    for (const char* valid : {"text/plain", " Text / HTML ; charset=x", "application/x-foo",
                              "text/plain charset=us-ascii"})
        EXPECT_TRUE(isValidMimeType(valid)) << valid;
    for (const char* invalid : {"text", "text; charset=us-ascii", "application-x-gzip; name=a",
                                "text/", "/plain", "", "text/;x", "(comment)"})
        EXPECT_FALSE(isValidMimeType(invalid)) << invalid;
}

// Where a parser would take a part's text for damaged headers, an empty line goes before it; a
// delimiter-like line of no declared boundary (a signature's "-- ") is left as it is.
TEST(MimeText, HeaderlessPartsGetTheirEmptyLine) {
    struct Case {
        const char* what;
        const char* text;
        const char* opened;  // nullptr: nothing to mend
    };
    const std::string head = "Content-Type: multipart/mixed; boundary=b\r\n\r\n";
    for (const Case& c : std::initializer_list<Case>{
             {"parts with headers", "--b\r\nContent-Type: text/plain\r\n\r\nx\r\n--b--\r\n",
              nullptr},
             {"a part that starts with its empty line", "--b\r\n\r\nx\r\n--b--\r\n", nullptr},
             {"a part without headers and its empty line", "--b\r\nsome text\r\n--b--\r\n",
              "--b\r\n\r\nsome text\r\n--b--\r\n"},
             {"bare line feeds, blanks after the delimiter", "--b \nsome text\n--b--\n",
              "--b \n\nsome text\n--b--\n"},
             {"an embedded message without headers",
              "--b\r\nContent-Type: message/rfc822\r\n\r\nno message\r\n--b--\r\n",
              "--b\r\nContent-Type: message/rfc822\r\n\r\n\r\nno message\r\n--b--\r\n"},
             {"an embedded message with headers",
              "--b\r\nContent-Type: message/rfc822\r\n\r\nSubject: s\r\n\r\nx\r\n--b--\r\n",
              nullptr},
             {"a signature in the text",
              "--b\r\nContent-Type: text/plain\r\n\r\nx\r\n-- \r\n"
              "Ann\r\n--c\r\nnot a delimiter\r\n--b--\r\n",
              nullptr},
             {"twin delimiters, then text", "--b\r\n--b\r\ntext\r\n--b--",
              "--b\r\n--b\r\n\r\ntext\r\n--b--"},
         }) {
        SCOPED_TRACE(c.what);
        // The result is nullopt when no part needs mending, so whether it has a value must match
        // whether an expected text is given; the ASSERT stops before the dereference.
        std::optional<std::string> opened = withHeaderlessPartsOpened(head + c.text);
        ASSERT_EQ(c.opened != nullptr, opened.has_value()) << opened.value_or("");
        if (c.opened) {
            EXPECT_EQ(head + c.opened, *opened);
        }
    }
}
