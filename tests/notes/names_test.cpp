#include <gtest/gtest.h>

#include "notes/names.h"

namespace notes {
namespace {

TEST(Names, CanonicalNamesAndOtherTexts) {
    struct Case {
        const char* text;
        const char* common;
        const char* org;
        const char* address;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"CN=Ann Lee/O=Acme", "Ann Lee", "Ann Lee/Acme", "Ann Lee/Acme"},
             {"CN=Dieter Novak/OU=Sales/O=Acme", "Dieter Novak/OU=Sales",
              "Dieter Novak/OU=Sales/Acme", "Dieter Novak/OU=Sales/Acme"},
             // Only the start of a joined list decides; later names follow the first.
             {"CN=Ann Lee/O=Acme;CN=Bob/O=Acme", "Ann Lee", "Ann Lee/Acme;Bob/Acme",
              "Ann Lee/Acme;Bob/Acme"},
             {"carla@example.com;CN=Ann Lee/O=Acme", "carla@example.com;CN=Ann Lee/O=Acme",
              "carla@example.com;CN=Ann Lee/O=Acme", "carla@example.com;CN=Ann Lee/O=Acme"},
             // "CN=" without "/O=" is no canonical name.
             {"CN=Ann Lee/OU=Sales", "CN=Ann Lee/OU=Sales", "CN=Ann Lee/OU=Sales",
              "CN=Ann Lee/OU=Sales"},
             {"cn=Ann/O=Acme", "cn=Ann/O=Acme", "cn=Ann/O=Acme", "cn=Ann/O=Acme"},
             {"CN=/O=Acme", "", "/Acme", "/Acme"},
             {"", "", "", ""},
             {"Hiro Tanaka <hiro@example.jp>", "Hiro Tanaka <hiro@example.jp>",
              "Hiro Tanaka <hiro@example.jp>", "<hiro@example.jp>"},
             {"Bob <b@x.org>;Carl <c@y.org>", "Bob <b@x.org>;Carl <c@y.org>",
              "Bob <b@x.org>;Carl <c@y.org>", "<b@x.org>"},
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
