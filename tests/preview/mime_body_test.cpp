/*
 * Tests how the body text is taken from a MIME entity. mimePlainText returns the plain part, or
 * else the text of the HTML part, in UTF-8 after undoing the transfer encoding and the charset.
 * The first test uses hand-written entities. The second runs the damaged sample mails through
 * itemizeMime and assembleMime first, then checks that each expected body text appears in the
 * plain part or in the HTML turned into text.
 */
#include "preview/mime_body.h"

#include <gtest/gtest.h>

#include "platform/base/html_text.h"
#include "platform/notes/api/mimepart.h"
#include "tests/support/damaged_mime.h"

using preview::mimePlainText;

TEST(MimeBody, PlainPartElseTheTextOfTheHtml) {
    struct Case {
        const char* what;
        const char* entity;
        const char* plain;
    };
    // In the quoted-printable case a line ending in '=' is a soft break, so the two lines are
    // joined. A text/plain part marked as an attachment is skipped, so the HTML part is used. An
    // entity with no text part gives an empty string.
    for (const Case& c : std::initializer_list<Case>{
             {"plain, quoted-printable UTF-8",
              "Content-Type: text/plain; charset=UTF-8\r\nContent-Transfer-Encoding: "
              "quoted-printable\r\n\r\nGr=C3=BC=C3=9Fe=\r\n!\r\n",
              "Gr\u00fc\u00dfe!\r\n"},
             {"no headers at all: US-ASCII text", "\r\nhello", "hello"},
             {"alternative: the plain part, not the HTML",
              "Content-Type: multipart/alternative; boundary=b\r\n\r\n--b\r\nContent-Type: "
              "text/html\r\n\r\n<p>html</p>\r\n--b\r\nContent-Type: "
              "text/plain\r\n\r\nplain\r\n--b--\r\n",
              "plain"},
             {"HTML alone, base64 KOI8-R",
              "Content-Type: text/html; charset=KOI8-R\r\nContent-Transfer-Encoding: base64\r\n\r\n"
              "PHA+8NLJ18XUPC9wPg==\r\n",
              "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"},
             {"a text attachment is no body",
              "Content-Type: multipart/mixed; boundary=m\r\n\r\n--m\r\nContent-Type: text/html; "
              "charset=ISO-8859-1\r\n\r\n<b>Caf\xE9</b>\r\n--m\r\nContent-Type: text/plain\r\n"
              "Content-Disposition: attachment; filename=a.txt\r\n\r\nattached\r\n--m--",
              "Caf\xC3\xA9"},
             {"only an image", "Content-Type: image/png\r\n\r\nPNG", ""},
         }) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.plain, mimePlainText(c.entity));
    }
}

// The preview of mails broken as real ones are: the texts the import puts in the body show,
// from the entity as Notes keeps it (CR LF, split into parts and laid end to end again).
TEST(MimeBody, DamagedMailsShowTheirBodyText) {
    for (const testsupport::DamagedMime& c : testsupport::damagedMimeMails()) {
        SCOPED_TRACE(c.file + ": " + c.what);
        // The callback given to assembleMime returns an empty string for every request.
        const std::string entity = nsf::assembleMime(nsf::itemizeMime(base::withCrLf(c.text)),
                                                     [](const std::string&) { return ""; });
        preview::MimeTexts texts = preview::mimeTexts(entity);
        // Both sources are searched, so an expected text may be in the plain part or in the HTML
        // turned into text.
        const std::string shown = texts.plain + "\n" + base::htmlToText(texts.html);
        for (const std::string& t : c.body) EXPECT_NE(std::string::npos, shown.find(t)) << shown;
    }
    // A bare "text" type with an iso-8859-1 charset is still converted to UTF-8.
    EXPECT_EQ("Caf\xC3\xA9 au lait\r\n",
              mimePlainText("Content-Type: text; charset=iso-8859-1\r\n\r\nCaf\xE9 au lait\r\n"));
    // With no boundary parameter the multipart entity is not split, and its whole content comes
    // back as the text.
    EXPECT_EQ("--b\r\nContent-Type: text/plain\r\n\r\nhello\r\n--b--\r\n",
              mimePlainText("Content-Type: multipart/mixed\r\n\r\n--b\r\nContent-Type: "
                            "text/plain\r\n\r\nhello\r\n--b--\r\n"));
}
