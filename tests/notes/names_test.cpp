/*
 * Checks the name helpers on Notes name texts: commonName, orgName and addressForm reduce
 * canonical names and address lists to shorter forms, and cleanText makes a text fit on one line.
 * Each case feeds one text to all three name functions, so their differences on the same input
 * show side by side.
 */
#include <gtest/gtest.h>

#include "notes/names.h"

namespace notes {
namespace {

// A canonical name needs an uppercase "CN=" prefix and an "/O=" part; anything else comes back
// from commonName unchanged. commonName keeps only the first value of a list and looks at the text
// as a whole, so a list starting with an address is returned as given, and "CN=/O=…" yields an
// empty name.
TEST(Names, CanonicalNamesAndOtherTexts) {
    struct Case {
        const char* text;
        const char* common;
        const char* org;
        const char* address;
    };
    // orgName and addressForm treat each semicolon-separated value alone, drop the spaces after a
    // separator and drop empty values, so trailing ";;" vanish. addressForm also keeps only the
    // bracketed address of "Name <address>". A ">" with no earlier "<" cuts the text before the
    // ">", while a "<" after the ">" or one never closed leaves the text unchanged.
    for (const Case& c : std::initializer_list<Case>{
             {"CN=Ann Lee/O=Acme", "Ann Lee", "Ann Lee/Acme", "Ann Lee/Acme"},
             // Units and countries: the common name is the CN component, the abbreviated form
             // drops every label.
             {"CN=Dieter Novak/OU=Sales/O=Acme", "Dieter Novak", "Dieter Novak/Sales/Acme",
              "Dieter Novak/Sales/Acme"},
             {"CN=Eva Berg/OU=East/OU=Sales/O=Acme/C=DE", "Eva Berg", "Eva Berg/East/Sales/Acme/DE",
              "Eva Berg/East/Sales/Acme/DE"},
             {"CN=Ann Lee/O=Acme/C=US", "Ann Lee", "Ann Lee/Acme/US", "Ann Lee/Acme/US"},
             // Every value of a list is a person of its own.
             {"CN=Ann Lee/O=Acme;CN=Bob/OU=IT/O=Acme", "Ann Lee", "Ann Lee/Acme;Bob/IT/Acme",
              "Ann Lee/Acme;Bob/IT/Acme"},
             {"carla@example.com;CN=Ann Lee/O=Acme", "carla@example.com;CN=Ann Lee/O=Acme",
              "carla@example.com;Ann Lee/Acme", "carla@example.com;Ann Lee/Acme"},
             {"ann@x.org; Bob Roe <bob@y.org>; Carl Doe <carl@z.org>",
              "ann@x.org; Bob Roe <bob@y.org>; Carl Doe <carl@z.org>",
              "ann@x.org;Bob Roe <bob@y.org>;Carl Doe <carl@z.org>",
              "ann@x.org;<bob@y.org>;<carl@z.org>"},
             {"Ann Lee/Acme@ACME;;", "Ann Lee/Acme@ACME;;", "Ann Lee/Acme@ACME",
              "Ann Lee/Acme@ACME"},
             // "CN=" without "/O=" is no canonical name.
             {"CN=Ann Lee/OU=Sales", "CN=Ann Lee/OU=Sales", "CN=Ann Lee/OU=Sales",
              "CN=Ann Lee/OU=Sales"},
             {"cn=Ann/O=Acme", "cn=Ann/O=Acme", "cn=Ann/O=Acme", "cn=Ann/O=Acme"},
             {"CN=/O=Acme", "", "/Acme", "/Acme"},
             {"", "", "", ""},
             {"Hiro Tanaka <hiro@example.jp>", "Hiro Tanaka <hiro@example.jp>",
              "Hiro Tanaka <hiro@example.jp>", "<hiro@example.jp>"},
             {"Bob <b@x.org>;Carl <c@y.org>", "Bob <b@x.org>;Carl <c@y.org>",
              "Bob <b@x.org>;Carl <c@y.org>", "<b@x.org>;<c@y.org>"},
             {"<b@x.org> Bob", "<b@x.org> Bob", "<b@x.org> Bob", "<b@x.org>"},
             {"Jürgen Groß <jg@x.de>", "Jürgen Groß <jg@x.de>", "Jürgen Groß <jg@x.de>",
              "<jg@x.de>"},
             {"abc>def", "abc>def", "abc>def", "abc"},
             {"a>b<c", "a>b<c", "a>b<c", "a>b<c"},
             {"Bob <unterminated", "Bob <unterminated", "Bob <unterminated", "Bob <unterminated"},
         }) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.common, commonName(c.text));
        EXPECT_EQ(c.org, orgName(c.text));
        EXPECT_EQ(c.address, addressForm(c.text));
    }
}

// CR, LF and tab each become one space, so CRLF turns into two. U+0081 is replaced but U+0080
// kept, and the match is on whole UTF-8 characters, so a character whose second byte is 0x81 is
// left alone.
TEST(Names, CleanTextMakesOneLine) {
    struct Case {
        const char* text;
        const char* clean;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"Quarterly\r\nreport", "Quarterly  report"},
             {"a\tb\nc\rd", "a b c d"},
             {"x\xC2\x81y", "x y"},              // U+0081
             {"x\xC2\x80y", "x\xC2\x80y"},       // U+0080 stays
             {"\xC3\x81\xC2\x81", "\xC3\x81 "},  // Á then U+0081: only the latter changes
             {"", ""},
         }) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.clean, cleanText(c.text));
    }
}

}  // namespace
}  // namespace notes
