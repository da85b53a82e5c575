/*
 * Tests for the mail import, which turns RFC 822 text into an ImportedMessage holding UTF-8
 * headers, addresses, text and HTML bodies, attachments and a list of problems. Fixed messages
 * check each field. Damaged, cut and randomly edited copies check that every import still ends
 * with valid UTF-8 and the message class IPM.Note. Two readers are held equal to a reference.
 * readTransferHeaders, which reads the short transfer file directly, is checked against
 * parseMimeMessage. parseMimeMessage is checked against parseMimeMessageWhole, which parses the
 * whole text, for mails with long base64 runs.
 */
#include "platform/outlook/mime_import.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "platform/base/html_text.h"
#include "platform/base/text.h"
#include "tests/support/damaged_mime.h"

using namespace outlook;

namespace outlook {
// Lets gtest print a MailAddress as {"name", "address"} when an equality check fails, instead of
// as raw bytes.
void PrintTo(const MailAddress& a, std::ostream* os) {
    *os << "{\"" << a.name << "\", \"" << a.address << "\"}";
}
}  // namespace outlook

namespace {

std::string str(const base::Bytes& b) {
    return std::string(b.begin(), b.end());
}

// Gathers every text field, including each name and address in the four address lists and each
// attachment file name, so that one loop can check all of them for valid UTF-8.
void expectValidText(const ImportedMessage& m) {
    std::vector<const std::string*> texts = {&m.subject,  &m.from.name,       &m.from.address,
                                             &m.textBody, &m.htmlBody,        &m.messageId,
                                             &m.headers,  &m.deliveryDateText};
    for (const auto* list : {&m.to, &m.cc, &m.bcc, &m.replyTo})
        for (const MailAddress& a : *list) texts.insert(texts.end(), {&a.name, &a.address});
    for (const ImportedAttachment& a : m.attachments) texts.push_back(&a.fileName);
    for (const std::string* t : texts) EXPECT_TRUE(base::isValidUtf8(*t)) << *t;
    // Every import path, even the one for empty or broken input, is expected to set this class.
    EXPECT_EQ("IPM.Note", m.messageClass);
}

// A message with the parts a real mailer writes.
const char* const kFull =
    "From: =?UTF-8?B?SsO2cmcgTcO8bGxlcg==?= <joerg@example.com>\r\n"
    "To: Ann Lee <ann@example.com>, bob@example.com\r\n"
    "Cc: Team: carol@example.com, \"Dave, D.\" <dave@example.com>;\r\n"
    "Reply-To: replies@example.com\r\n"
    "Subject: =?iso-8859-1?Q?Caf=E9?= and\r\n"
    " =?UTF-8?Q?cr=C3=A8me?=\r\n"
    "Date: Sat, 15 Mar 2008 10:04:05 +0200\r\n"
    "Message-ID: <abc.123@example.com>\r\n"
    "In-Reply-To: <parent@example.com>\r\n"
    "MIME-Version: 1.0\r\n"
    "Content-Type: multipart/mixed; boundary=\"outer\"\r\n"
    "\r\n"
    "preamble\r\n"
    "--outer\r\n"
    "Content-Type: multipart/alternative; boundary=\"inner\"\r\n"
    "\r\n"
    "--inner\r\n"
    "Content-Type: text/plain; charset=iso-8859-1\r\n"
    "Content-Transfer-Encoding: quoted-printable\r\n"
    "\r\n"
    "Gr=FC=DFe, caf=E9\r\n"
    "--inner\r\n"
    "Content-Type: text/html; charset=utf-8\r\n"
    "Content-Transfer-Encoding: base64\r\n"
    "\r\n"
    "PHA+R3LDvMOfZTwvcD4=\r\n"
    "--inner--\r\n"
    "--outer\r\n"
    "Content-Type: application/pdf\r\n"
    "Content-Disposition: attachment; filename*=UTF-8''na%C3%AFve%20report.pdf\r\n"
    "Content-Transfer-Encoding: base64\r\n"
    "\r\n"
    "JVBERi0xLjQK\r\n"
    "--outer\r\n"
    "Content-Type: text/plain; name=\"=?UTF-8?Q?notes=C3=A9.txt?=\"\r\n"
    "Content-Disposition: attachment\r\n"
    "\r\n"
    "second text\r\n"
    "--outer\r\n"
    "Content-Type: message/rfc822\r\n"
    "\r\n"
    "From: x@example.com\r\n"
    "Subject: Forwarded\r\n"
    "\r\n"
    "inner body\r\n"
    "--outer--\r\n";

}  // namespace

TEST(MimeImport, ReadsHeadersBodiesAndAttachments) {
    ImportedMessage m = importMessage(kFull);
    expectValidText(m);
    // The display name comes from a base64 encoded word and is converted to UTF-8; the address is
    // kept as written.
    EXPECT_EQ((MailAddress{"J\xC3\xB6rg M\xC3\xBCller", "joerg@example.com"}), m.from);
    EXPECT_EQ((std::vector<MailAddress>{{"Ann Lee", "ann@example.com"}, {"", "bob@example.com"}}),
              m.to);
    // Cc holds the group "Team:" ending in ";". The group's members are listed and the group name
    // is dropped. The quoted name keeps its comma instead of being split there.
    EXPECT_EQ(
        (std::vector<MailAddress>{{"", "carol@example.com"}, {"Dave, D.", "dave@example.com"}}),
        m.cc);
    EXPECT_EQ((std::vector<MailAddress>{{"", "replies@example.com"}}), m.replyTo);
    // The folded Subject is unfolded. The ISO-8859-1 word and the UTF-8 word both end up in UTF-8,
    // and the plain " and " between them is kept.
    EXPECT_EQ("Caf\xC3\xA9 and cr\xC3\xA8me", m.subject);
    EXPECT_EQ(1205568245, m.date);  // 08:04:05 UTC
    EXPECT_EQ("abc.123@example.com", m.messageId);
    EXPECT_EQ("parent@example.com", m.inReplyTo);
    // The line break before a boundary belongs to the boundary (RFC 2046 5.1.1).
    EXPECT_EQ(
        "Gr\xC3\xBC\xC3\x9F"
        "e, caf\xC3\xA9",
        m.textBody);
    // The charset field keeps the declared label even though the body text has been converted to
    // UTF-8.
    EXPECT_EQ("iso-8859-1", m.textCharset);
    EXPECT_EQ(
        "<p>Gr\xC3\xBC\xC3\x9F"
        "e</p>",
        m.htmlBody);
    EXPECT_EQ("utf-8", m.htmlCharset);
    EXPECT_NE(std::string::npos, m.headers.find("Message-ID"));

    // The named text/plain part counts as an attachment because its disposition is attachment;
    // only the first text part of the alternative becomes textBody.
    ASSERT_EQ(3u, m.attachments.size());
    // The RFC 2231 filename* value is percent-decoded from UTF-8, so %C3%AF gives the two bytes of
    // the i with diaeresis and %20 gives a space.
    EXPECT_EQ("na\xC3\xAFve report.pdf", m.attachments[0].fileName);
    EXPECT_EQ("application/pdf", m.attachments[0].contentType);
    EXPECT_EQ("%PDF-1.4\n", str(m.attachments[0].data));
    EXPECT_FALSE(m.attachments[0].isInline);
    // With no filename in the disposition, the name comes from the encoded word in the
    // Content-Type name parameter.
    EXPECT_EQ("notes\xC3\xA9.txt", m.attachments[1].fileName);
    EXPECT_EQ("second text", str(m.attachments[1].data));
    EXPECT_TRUE(m.attachments[2].isMessage);
    // A message/rfc822 part is named after its own Subject plus ".eml", and its data holds the raw
    // inner message.
    EXPECT_EQ("Forwarded.eml", m.attachments[2].fileName);
    EXPECT_NE(std::string::npos, str(m.attachments[2].data).find("inner body"));
    EXPECT_TRUE(m.problems.empty());
}

// Base64 parts in the forms mail writers use are decoded in one pass; damaged ones go through
// GMime's lenient decoder, which skips what is not base64. Both give the bytes of the part.
TEST(MimeImport, Base64PartsInEveryFormGiveTheirBytes) {
    // One encoded body and the bytes it must give once the part is decoded.
    struct Case {
        const char* name;
        std::string encoded;
        std::string bytes;
    };
    std::string binary;
    // Builds 300 bytes that cover many values through char wraparound. 300 is a multiple of 3, so
    // the encoding needs no padding.
    for (int i = 0; i < 300; ++i) binary += char(i * 7);
    std::string lines;  // 76 characters a line, as RFC 2045 writes it
    {
        static const char* digits =
            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        std::string all;
        // A plain encoder for the reference text: 100 groups of three bytes give 400 digits, which
        // the next loop splits into five 76-character lines and one line of 20.
        for (size_t i = 0; i + 2 < binary.size(); i += 3) {
            uint32_t v = uint32_t(uint8_t(binary[i])) << 16 |
                         uint32_t(uint8_t(binary[i + 1])) << 8 | uint8_t(binary[i + 2]);
            for (int sh = 18; sh >= 0; sh -= 6) all += digits[(v >> sh) & 63];
        }
        for (size_t i = 0; i < all.size(); i += 76) lines += all.substr(i, 76) + "\r\n";
    }
    // The short cases cover padding, blanks inside lines, an empty body and a stray character. The
    // lenient decoder is expected to skip the '*'.
    for (const Case& c : std::initializer_list<Case>{
             {"no padding", "QUJD\r\n", "ABC"},
             {"one pad", "QUJDRA==\r\n", "ABCD"},
             {"two pads", "QUJDREU=\r\n", "ABCDE"},
             {"blanks and tabs", "QU JD\r\n\tREVG\r\n", "ABCDEF"},
             {"long lines", lines, binary},
             {"empty", "", ""},
             {"a character that is no digit", "QUJD*REVG\r\n", "ABCDEF"},
         }) {
        SCOPED_TRACE(c.name);
        // The text/plain part comes first so that it becomes the body, which leaves the base64
        // part as the only attachment.
        const std::string mail =
            "From: a@example.org\r\nSubject: s\r\nMIME-Version: 1.0\r\n"
            "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
            "--b\r\nContent-Type: text/plain\r\n\r\ntext\r\n"
            "--b\r\nContent-Type: application/octet-stream; name=\"x.bin\"\r\n"
            "Content-Disposition: attachment; filename=\"x.bin\"\r\n"
            "Content-Transfer-Encoding: base64\r\n\r\n" +
            c.encoded + "--b--\r\n";
        ImportedMessage m = importMessage(mail);
        ASSERT_EQ(1u, m.attachments.size());
        EXPECT_EQ(c.bytes, str(m.attachments[0].data));
    }
}

// Uses LF line endings and an unquoted boundary to show that both are accepted.
TEST(MimeImport, InlinePartsOfARelatedBody) {
    ImportedMessage m = importMessage(
        "From: a@example.com\n"
        "Content-Type: multipart/related; boundary=b\n\n"
        "--b\nContent-Type: text/html\n\n<img src=\"cid:logo@x\">\n"
        "--b\nContent-Type: image/png\nContent-ID: <logo@x>\nContent-Transfer-Encoding: base64\n\n"
        "iVBORw==\n"
        "--b\nContent-Type: image/gif\nContent-Disposition: attachment; filename=a.gif\n\nGIF\n"
        "--b--\n");
    // The line break before the next delimiter belongs to the delimiter, so the HTML body has no
    // trailing newline.
    EXPECT_EQ("<img src=\"cid:logo@x\">", m.htmlBody);
    ASSERT_EQ(2u, m.attachments.size());
    // The PNG part has a Content-ID and no Content-Disposition. It is taken as inline, and its
    // contentId loses the angle brackets.
    EXPECT_EQ("logo@x", m.attachments[0].contentId);
    EXPECT_TRUE(m.attachments[0].isInline);
    EXPECT_EQ("\x89PNG", str(m.attachments[0].data));
    // An explicit "attachment" disposition makes a part non-inline even inside multipart/related.
    EXPECT_FALSE(m.attachments[1].isInline);
}

// The transfer file is a Delivery-date line followed by a From line, with no blank line and no
// body. The part in angle brackets may be a name with spaces, slashes or "CN=", and it is taken as
// the address unchanged.
TEST(MimeImport, TheMailTransfersFile) {
    struct Case {
        const char* eml;
        MailAddress from;
        const char* delivery;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"Delivery-date:03/15/2008 10:04:05 AM\r\nFrom: Ann Lee<Ann Lee/Acme>",
              {"Ann Lee", "Ann Lee/Acme"},
              "03/15/2008 10:04:05 AM"},
             {"Delivery-date:\r\nFrom: Ann <ann.lee>", {"Ann", "ann.lee"}, ""},
             {"Delivery-date:\r\nFrom: ann.lee<ann.lee>", {"ann.lee", "ann.lee"}, ""},
             {"Delivery-date:15.03.2008 10:04:05\r\nFrom: Jos\xE9 Lee<Jos\xE9 Lee/Acme>",
              {"Jos\xC3\xA9 Lee", "Jos\xC3\xA9 Lee/Acme"},
              "15.03.2008 10:04:05"},
             {"Delivery-date:\r\nFrom: =?UTF-8?Q?Jos=C3=A9?= Lee<Jos\xC3\xA9 Lee/Acme>",
              {"Jos\xC3\xA9 Lee", "Jos\xC3\xA9 Lee/Acme"},
              ""},
             {"Delivery-date:\nFrom: CN=Ann Lee/O=Acme<CN=Ann Lee/O=Acme>",
              {"CN=Ann Lee/O=Acme", "CN=Ann Lee/O=Acme"},
              ""},
         }) {
        SCOPED_TRACE(c.eml);
        ImportedMessage m = importMessage(c.eml);
        expectValidText(m);
        EXPECT_EQ(c.from, m.from);
        EXPECT_EQ(c.delivery, m.deliveryDateText);
        // The delivery text is kept verbatim, while deliveryDate stays unset for dates that are
        // not in RFC 5322 form.
        EXPECT_FALSE(m.deliveryDate) << "a Notes date text is not read as a date";
        EXPECT_FALSE(m.date);
        EXPECT_TRUE(m.textBody.empty());
        EXPECT_TRUE(m.attachments.empty());
    }
    // An RFC 5322 delivery date is parsed: 10:04:05 +0000 gives 1205575445, which is 7200 more
    // than the +0200 Date in kFull.
    ImportedMessage rfc = importMessage("Delivery-date: Sat, 15 Mar 2008 10:04:05 +0000\n\n");
    EXPECT_EQ(1205575445, rfc.deliveryDate);
}

// The transfer file is read without GMime when it has the plain form; the result must be what
// GMime gives, field for field, and every other text must still reach GMime.
TEST(MimeImport, TransferFileReadDirectlyAsGMimeReadsIt) {
    // The eml text, and whether the direct reader is expected to accept it.
    struct Case {
        const char* eml;
        bool direct;
    };
    // The cases mark the border of the plain form. Accepted: "Delivery-date:" with no space, CR
    // LF, then one From line holding a name of letters, digits and single spaces and a non-empty
    // address in brackets. Rejected: double spaces, dots, comments, quotes, encoded words,
    // non-ASCII, a trailing space or line break, a body, a third header, LF alone, or the lines in
    // the other order.
    for (const Case& c : std::initializer_list<Case>{
             {"Delivery-date:03/15/2008 10:04:05 AM\r\nFrom: Ann Lee<Ann Lee/Acme>", true},
             {"Delivery-date:03/15/2008 10:04:05 AM\r\nFrom: Ann Lee<ann@example.com>", true},
             {"Delivery-date:03/15/2008 10:04:05 AM\r\nFrom: Ann Lee <ann@example.com>", true},
             {"Delivery-date:Sat, 15 Mar 2008 10:04:05 +0000\r\nFrom: Bob2 X<b@x.org>", true},
             {"Delivery-date:\r\nFrom: <ann@example.com>", true},
             {"Delivery-date:\r\nFrom: Ann<CN=Ann Lee/O=Acme>", true},
             {"Delivery-date:x\r\nFrom: Ann  Lee<ann@example.com>", false},
             {"Delivery-date:x\r\nFrom: J. Smith<j@example.com>", false},
             {"Delivery-date:x\r\nFrom: Ann (x) Lee<ann@example.com>", false},
             {"Delivery-date:x\r\nFrom: \"Lee, Ann\"<ann@example.com>", false},
             {"Delivery-date:x\r\nFrom: =?UTF-8?Q?Jos=C3=A9?=<j@example.com>", false},
             {"Delivery-date:x\r\nFrom: Jos\xC3\xA9<j@example.com>", false},
             {"Delivery-date: x\r\nFrom: Ann<ann@example.com>", false},
             {"Delivery-date:x\r\nFrom: Ann<ann@example.com> ", false},
             {"Delivery-date:x\r\nFrom: Ann<>", false},
             {"Delivery-date:x\r\nFrom: Ann<a@b>\r\n", false},
             {"Delivery-date:x\r\nFrom: Ann<a@b>\r\n\r\nbody", false},
             {"Delivery-date:x\r\nSubject: s\r\nFrom: Ann<a@b>", false},
             {"Delivery-date:x\nFrom: Ann<a@b>", false},
             {"From: Ann<a@b>\r\nDelivery-date:x", false},
         }) {
        SCOPED_TRACE(c.eml);
        std::optional<ImportedMessage> direct = readTransferHeaders(c.eml);
        // The direct reader must return nothing for any text outside the plain form, so that the
        // text reaches GMime.
        ASSERT_EQ(c.direct, direct.has_value());
        ImportedMessage gmime = parseMimeMessage(c.eml);
        ImportedMessage m = importMessage(c.eml);
        // Checks both importMessage's result and, when there is one, the direct result. Without a
        // direct result, the import result is simply checked twice.
        for (const ImportedMessage* read : {&m, direct ? &*direct : &m}) {
            EXPECT_EQ(gmime.messageClass, read->messageClass);
            EXPECT_EQ(gmime.from, read->from);
            EXPECT_EQ(gmime.to, read->to);
            EXPECT_EQ(gmime.cc, read->cc);
            EXPECT_EQ(gmime.bcc, read->bcc);
            EXPECT_EQ(gmime.replyTo, read->replyTo);
            EXPECT_EQ(gmime.subject, read->subject);
            EXPECT_EQ(gmime.date, read->date);
            EXPECT_EQ(gmime.deliveryDateText, read->deliveryDateText);
            EXPECT_EQ(gmime.deliveryDate, read->deliveryDate);
            EXPECT_EQ(gmime.messageId, read->messageId);
            EXPECT_EQ(gmime.inReplyTo, read->inReplyTo);
            EXPECT_EQ(gmime.textBody, read->textBody);
            EXPECT_EQ(gmime.textCharset, read->textCharset);
            EXPECT_EQ(gmime.htmlBody, read->htmlBody);
            EXPECT_EQ(gmime.htmlCharset, read->htmlCharset);
            // Attachments are compared by count only; neither transfer-file case is expected to
            // carry any.
            EXPECT_EQ(gmime.attachments.size(), read->attachments.size());
            EXPECT_EQ(gmime.headers, read->headers);
            EXPECT_EQ(gmime.problems, read->problems);
        }
    }
}

TEST(MimeImport, MalformedInputGivesWhatCanBeRead) {
    // A null subject or body means the case checks only that the import gives valid UTF-8.
    struct Case {
        const char* what;
        std::string eml;
        const char* subject;
        const char* body;
    };
    // Unknown or wrong charsets fall back so that 8-bit bytes still come out as UTF-8. Broken
    // encoded words only need to give valid text. A multipart whose boundary never appears, or
    // that has no boundary at all, gives its raw body with line feeds turned into CR LF.
    for (const Case& c : std::initializer_list<Case>{
             {"truncated header", "Subject: Hel", "Hel", ""},
             {"header without body break", "Subject: a\r\nFrom: b@example.com", "a", ""},
             {"unknown charset",
              "Subject: x\nContent-Type: text/plain; charset=x-no-such\n\ncaf\xE9\n", "x",
              "caf\xC3\xA9\n"},
             {"US-ASCII label on 8-bit text",
              "Subject: x\nContent-Type: text/plain; charset=us-ascii\n\nna\xC3\xAFve\n", "x",
              "na\xC3\xAFve\n"},
             {"8-bit junk in the subject", "Subject: caf\xE9 \xFF\xFE!\n\nbody\n",
              "caf\xC3\xA9 \xC3\xBF\xC3\xBE!", "body\n"},
             {"broken encoded word", "Subject: =?UTF-8?B?!!!?= tail\n\nb\n", nullptr, "b\n"},
             {"encoded word with unknown charset", "Subject: =?x-nope?Q?a=E9?=\n\nb\n", nullptr,
              "b\n"},
             {"boundary never used",
              "Subject: s\nContent-Type: multipart/mixed; boundary=zz\n\nonly text\n", "s",
              "only text\r\n"},
             {"no closing boundary",
              "Subject: s\nContent-Type: multipart/mixed; boundary=zz\n\n--zz\n"
              "Content-Type: text/plain\n\nfirst part\n",
              "s", "first part\n"},
             {"multipart without boundary",
              "Subject: s\nContent-Type: multipart/mixed\n\n--zz\nContent-Type: text/plain\n\nx\n",
              "s", "--zz\r\nContent-Type: text/plain\r\n\r\nx\r\n"},
             {"Content-Type without a subtype",
              "Subject: s\nContent-Type: text; charset=iso-8859-1\n\ncaf\xE9\n", "s",
              "caf\xC3\xA9\n"},
             {"bad base64", "Subject: s\nContent-Transfer-Encoding: base64\n\n@@@@\n", "s",
              nullptr},
             {"empty", "", "", ""},
             {"NUL bytes", std::string("Subject: a\0b\n\nc\0d\n", 17), nullptr, nullptr},
         }) {
        SCOPED_TRACE(c.what);
        ImportedMessage m = importMessage(c.eml);
        expectValidText(m);
        if (c.subject) {
            EXPECT_EQ(c.subject, m.subject);
        }
        if (c.body) {
            EXPECT_EQ(c.body, m.textBody);
        }
    }
    // An unknown charset is reported exactly once, and the message names the charset label.
    ImportedMessage unknown =
        importMessage("Content-Type: text/plain; charset=x-no-such\n\ncaf\xE9\n");
    ASSERT_EQ(1u, unknown.problems.size());
    EXPECT_NE(std::string::npos, unknown.problems[0].find("x-no-such"));
}

// Mails broken as real ones are (missing and wrong boundaries, parts without headers, cut base64,
// twin delimiters, no closing delimiter, encoded words in unknown charsets): every text arrives,
// in the body or in an attachment, read as it is and with the CR LF Notes gives it.
TEST(MimeImport, DamagedMailsKeepTheirTexts) {
    // Each damaged mail is tried with its own line feeds and again with CR LF.
    for (const testsupport::DamagedMime& c : testsupport::damagedMimeMails()) {
        for (bool crlf : {false, true}) {
            SCOPED_TRACE(c.file + ": " + c.what + (crlf ? " (CR LF)" : ""));
            const std::string eml = crlf ? base::withCrLf(c.text) : c.text;
            ImportedMessage m = importMessage(eml);
            expectValidText(m);
            // The expected texts may arrive as plain text or as HTML, so both bodies are searched,
            // the HTML one converted to text.
            const std::string body = m.textBody + "\n" + base::htmlToText(m.htmlBody);
            for (const std::string& t : c.body) EXPECT_NE(std::string::npos, body.find(t)) << body;
            std::string attached;
            for (const ImportedAttachment& a : m.attachments) attached += str(a.data) + "\n";
            for (const std::string& t : c.attachments)
                EXPECT_NE(std::string::npos, attached.find(t)) << t << " in:\n" << attached;
            if (!c.subject.empty()) {
                EXPECT_NE(std::string::npos, m.subject.find(c.subject)) << m.subject;
            }
            // The faster parse must agree with the whole-text parse on the body and on the
            // attachment count for every damaged mail.
            ImportedMessage whole = parseMimeMessageWhole(eml);
            EXPECT_EQ(m.textBody, whole.textBody);
            EXPECT_EQ(m.attachments.size(), whole.attachments.size());
        }
    }
}

TEST(MimeImport, DamagedCopiesOfAMessageNeverBreakTheImport) {
    // Cut and scrambled copies of a full message: each import must end with valid text (the
    // sanitizer runs catch reads outside the input).
    const std::string full = kFull;
    // The seed is fixed, so every run makes the same 300 copies and a failure can be replayed.
    std::mt19937 random(2008);
    for (int round = 0; round < 300; ++round) {
        // Cuts the message to a length from 0 to its full size, so the empty text and the complete
        // text can both occur.
        std::string copy = full.substr(0, random() % (full.size() + 1));
        // Replaces up to seven random bytes. The emptiness check keeps random() % copy.size() from
        // dividing by zero.
        for (int flips = random() % 8; flips > 0 && !copy.empty(); --flips)
            copy[random() % copy.size()] = char(random());
        ImportedMessage m = importMessage(copy);
        expectValidText(m);
    }
}

TEST(MimeImport, FileThatCannotBeRead) {
    // A missing path and a directory must both throw ImportError rather than give an empty
    // message.
    EXPECT_THROW(importMessageFile("/nonexistent/aasseedd.eml"), ImportError);
    EXPECT_THROW(importMessageFile(std::filesystem::temp_directory_path().string()), ImportError);
    std::filesystem::path path = std::filesystem::temp_directory_path() / "ostrim-import-test.eml";
    // The temporary file has no final line break, which the import must still read.
    std::ofstream(path, std::ios::binary) << "Subject: from a file\r\n\r\nbody";
    EXPECT_EQ("from a file", importMessageFile(path.string()).subject);
    std::filesystem::remove(path);
}

namespace {

// Everything a parse gives, attachment bytes included.
void expectSameImport(const ImportedMessage& expected, const ImportedMessage& actual) {
    EXPECT_EQ(expected.messageClass, actual.messageClass);
    EXPECT_EQ(expected.from, actual.from);
    EXPECT_EQ(expected.to, actual.to);
    EXPECT_EQ(expected.cc, actual.cc);
    EXPECT_EQ(expected.bcc, actual.bcc);
    EXPECT_EQ(expected.replyTo, actual.replyTo);
    EXPECT_EQ(expected.subject, actual.subject);
    EXPECT_EQ(expected.date, actual.date);
    EXPECT_EQ(expected.deliveryDateText, actual.deliveryDateText);
    EXPECT_EQ(expected.deliveryDate, actual.deliveryDate);
    EXPECT_EQ(expected.messageId, actual.messageId);
    EXPECT_EQ(expected.inReplyTo, actual.inReplyTo);
    EXPECT_EQ(expected.textBody, actual.textBody);
    EXPECT_EQ(expected.textCharset, actual.textCharset);
    EXPECT_EQ(expected.htmlBody, actual.htmlBody);
    EXPECT_EQ(expected.htmlCharset, actual.htmlCharset);
    EXPECT_EQ(expected.headers, actual.headers);
    EXPECT_EQ(expected.problems, actual.problems);
    // ASSERT stops here when the counts differ, before the loop indexes past the shorter list.
    ASSERT_EQ(expected.attachments.size(), actual.attachments.size());
    for (size_t i = 0; i < expected.attachments.size(); ++i) {
        SCOPED_TRACE("attachment " + std::to_string(i));
        const ImportedAttachment &e = expected.attachments[i], &a = actual.attachments[i];
        EXPECT_EQ(e.fileName, a.fileName);
        EXPECT_EQ(e.contentType, a.contentType);
        EXPECT_EQ(e.contentId, a.contentId);
        EXPECT_EQ(e.isInline, a.isInline);
        EXPECT_EQ(e.isMessage, a.isMessage);
        // Unlike the transfer-file test, this compares the decoded attachment bytes themselves.
        EXPECT_EQ(e.data, a.data);
    }
}

// Base64 of `size` bytes in lines of `line` characters, each ended by `br`.
std::string base64Lines(size_t size, size_t line, const std::string& br, uint32_t seed) {
    static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::mt19937 random(seed);
    std::string all;
    // Each group of three bytes takes 24 random bits. A short last group is padded: with size 9001
    // the last group has one byte and ends in "==". With 9000, the 12000 digits make 157 full
    // lines of 76 and a last line of 68.
    for (size_t i = 0; i < size; i += 3) {
        uint32_t v = random() & 0xFFFFFF;
        all += digits[v >> 18 & 63];
        all += digits[v >> 12 & 63];
        all += i + 1 < size ? digits[v >> 6 & 63] : '=';
        all += i + 2 < size ? digits[v & 63] : '=';
    }
    std::string out;
    for (size_t i = 0; i < all.size(); i += line) out += all.substr(i, line) + br;
    return out;
}

// The boundary is always "b". br sets the line ending for the headers, and the parts are appended
// as given, with no closing delimiter added.
std::string mixedMail(const std::string& parts, const std::string& br = "\r\n") {
    return "From: Ann <ann@example.org>" + br + "Subject: long parts" + br +
           "MIME-Version: 1.0" + br + "Content-Type: multipart/mixed; boundary=\"b\"" + br + br +
           parts;
}

std::string attachmentPart(const std::string& body, const std::string& br = "\r\n",
                           const char* encoding = "base64", const char* name = "a.bin") {
    // Opens one part with "--b". The body follows the blank line as given, so callers decide
    // whether it ends in a line break.
    return "--b" + br + "Content-Type: application/octet-stream; name=\"" + name + "\"" + br +
           "Content-Disposition: attachment; filename=\"" + name + "\"" + br +
           "Content-Transfer-Encoding: " + encoding + br + br + body;
}

}  // namespace

// GMime is given long runs of base64 lines as short stand-ins and the parts take their bytes
// from the text; wherever a run is anything but one base64 part's whole content, the text is
// parsed whole. Either way the result is what GMime gives for the whole text.
TEST(MimeImport, LongBase64BodiesReadAsTheWholeTextReads) {
    const std::string crlf = "\r\n", lf = "\n";
    const std::string body = base64Lines(9000, 76, crlf, 1);
    const std::string text = "--b\r\nContent-Type: text/plain\r\n\r\nsee attached\r\n";
    const std::string inner = "From: x@example.org\r\nSubject: inner\r\nMIME-Version: 1.0\r\n"
                              "Content-Type: multipart/mixed; boundary=\"c\"\r\n\r\n"
                              "--c\r\nContent-Type: image/png\r\nContent-Transfer-Encoding: "
                              "base64\r\n\r\n" + body + "--c--\r\n";
    struct Case {
        const char* what;
        std::string mail;
    };
    // Each case puts base64 lines where they are not simply one base64 part's content: other
    // encodings, the preamble, the headers, padding mid-run, text before the run. Others change
    // the line endings, the padding, the closing delimiter, or the nesting.
    for (const Case& c : std::initializer_list<Case>{
             {"text and attachment", mixedMail(text + attachmentPart(body) + "--b--\r\n")},
             {"line feeds only",
              mixedMail("--b\nContent-Type: text/plain\n\nx\n" +
                            attachmentPart(base64Lines(9000, 76, lf, 2), lf) + "--b--\n",
                        lf)},
             {"padding on the last line",
              mixedMail(text + attachmentPart(base64Lines(9001, 76, crlf, 3)) + "--b--\r\n")},
             {"an empty line before the boundary",
              mixedMail(text + attachmentPart(body + "\r\n") + "--b--\r\n")},
             {"no closing boundary", mixedMail(text + attachmentPart(body))},
             {"no closing boundary, no last line break",
              mixedMail(text + attachmentPart(body.substr(0, body.size() - 2)))},
             {"two attachments and an epilogue",
              mixedMail(text + attachmentPart(body) + attachmentPart(base64Lines(6000, 64, crlf, 4),
                                                                     crlf, "base64", "b.bin") +
                        "--b--\r\nepilogue\r\n")},
             {"long lines", mixedMail(text + attachmentPart(base64Lines(9000, 1000, crlf, 5)) +
                                      "--b--\r\n")},
             {"a related body with an inline image",
              mixedMail("--b\r\nContent-Type: multipart/related; boundary=\"r\"\r\n\r\n"
                        "--r\r\nContent-Type: text/html\r\n\r\n<img src=\"cid:i@x\">\r\n"
                        "--r\r\nContent-Type: image/png\r\nContent-ID: <i@x>\r\n"
                        "Content-Transfer-Encoding: base64\r\n\r\n" +
                        body + "--r--\r\n--b--\r\n")},
             {"a base64 text body",
              "Subject: s\r\nContent-Type: text/plain; charset=utf-8\r\n"
              "Content-Transfer-Encoding: base64\r\n\r\n" + body},
             {"base64 lines in a quoted-printable part",
              mixedMail(text + attachmentPart(body, crlf, "quoted-printable") + "--b--\r\n")},
             {"base64 lines in a part without encoding",
              mixedMail(text + attachmentPart(body, crlf, "7bit") + "--b--\r\n")},
             {"base64 lines in the preamble",
              mixedMail(body + text + attachmentPart(body) + "--b--\r\n")},
             {"base64 lines in the headers",
              "Subject: s\r\n" + body + "Content-Type: text/plain\r\n\r\nx\r\n"},
             {"padding inside the lines",
              mixedMail(text + attachmentPart(body.substr(0, 800) + "QQ==\r\n" + body) +
                        "--b--\r\n")},
             {"text before the lines in the part",
              mixedMail(text + attachmentPart("*\r\n" + body) + "--b--\r\n")},
             {"an attached message",
              mixedMail(text + "--b\r\nContent-Type: message/rfc822\r\n\r\n" + inner +
                        "--b--\r\n")},
         }) {
        SCOPED_TRACE(c.what);
        // The whole-text parse is the reference; the other parse must match it in every field and
        // every attachment byte.
        ImportedMessage whole = parseMimeMessageWhole(c.mail);
        expectSameImport(whole, parseMimeMessage(c.mail));
        // Checks the size for one case, so that two empty results cannot pass as equal.
        if (std::string(c.what) == "text and attachment") {
            ASSERT_EQ(1u, whole.attachments.size());
            EXPECT_EQ(9000u, whole.attachments[0].data.size());
        }
    }
    // Damaged copies: lines dropped, boundaries and other lines put into the runs, cut short.
    const std::string full = mixedMail(text + attachmentPart(body) +
                                       attachmentPart(body, crlf, "base64", "b.bin") + "--b--\r\n");
    // Delimiters, blank lines, header lines, padded and short base64 lines, and an indented line,
    // to be put inside or next to the runs.
    const std::string inserts[] = {"--b\r\n", "--b--\r\n", "\r\n", "-\r\n", "Content-Type: x\r\n",
                                   "QQ==\r\n", "A\r\n", " AAAA\r\n"};
    std::mt19937 random(77);
    for (int round = 0; round < 60; ++round) {
        std::string copy = full;
        for (int edits = 1 + random() % 3; edits > 0; --edits) {
            // Moves to the start of a line after a random position, or to the end of the text when
            // no line break follows.
            size_t at = copy.find('\n', random() % copy.size());
            at = at == std::string::npos ? copy.size() : at + 1;
            // One edit in three removes the line that starts there; the others insert one of the
            // texts above.
            if (random() % 3 == 0) {
                size_t next = copy.find('\n', at);
                if (next != std::string::npos) copy.erase(at, next + 1 - at);
            } else {
                copy.insert(at, inserts[random() % std::size(inserts)]);
            }
        }
        // One round in four also cuts the copy short at a random length.
        if (random() % 4 == 0) copy.resize(random() % copy.size());
        SCOPED_TRACE("round " + std::to_string(round));
        expectSameImport(parseMimeMessageWhole(copy), parseMimeMessage(copy));
    }
}
