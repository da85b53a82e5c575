/*
 * Tests the mail transfer in pieces: the two-line EML header text handed to the import, the sender
 * taken apart from a Notes From value, Notes dates turned into local OLE dates, and unique paths
 * in the private temporary folder. It then checks the ordered automation calls that transferMail
 * records against the fixture. The EML is imported as the first call on the mail item, and the
 * import's reading of it must agree with the name and address that mailSender gives the sender
 * properties. Tests that depend on the zone hold TZ in a ZoneScope. A failing property leaves the
 * mail unsaved, while a failing attachment is only left out.
 */
#include "save/mail_transfer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>

#include "notes/fields.h"
#include "notes/names.h"
#include "platform/base/tempdir.h"
#include "platform/outlook/mime_import.h"
#include "platform/outlook/ole_date.h"
#include "save/mail_sender.h"
#include "tests/save/transfer_fixture.h"

namespace transfertest {
namespace {

using namespace save;

// Sets TZ for the length of a scope.
class ZoneScope {
public:
    // Keeps any current TZ so the destructor can put it back. An empty saved string stands for
    // "unset", so a TZ that was set to empty comes back unset.
    explicit ZoneScope(const char* zone) {
        if (const char* old = std::getenv("TZ")) old_ = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ZoneScope() {
        if (old_.empty())
            unsetenv("TZ");
        else
            setenv("TZ", old_.c_str(), 1);
        // tzset after each change, so conversions after the scope see the restored zone.
        tzset();
    }

private:
    std::string old_;
};

// Lists the private temporary folder by file name. The attachment tests use it to show that
// nothing was detached there.
std::vector<std::string> privateTempFiles() {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(base::privateTempDir()))
        names.push_back(e.path().filename().string());
    return names;
}

TEST(EmlContent, WritesTheTwoHeaderLines) {
    // The date text goes into the first line unchanged, even when empty. The address is added in
    // angle brackets with no blank, unless the name already ends with it in brackets, as in "Ann
    // <ann.lee>".
    struct Case {
        const char *date, *name, *address, *charset, *expected;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"03/15/2008 10:04:05 AM", "Ann Lee", "Ann Lee/Acme", "UTF-8",
              "Delivery-date:03/15/2008 10:04:05 AM\r\nFrom: Ann Lee<Ann Lee/Acme>"},
             {"", "Ann Lee", "Ann Lee/Acme", "UTF-8", "Delivery-date:\r\nFrom: Ann Lee<Ann Lee/Acme>"},
             {"", "Ann <ann.lee>", "<ann.lee>", "UTF-8", "Delivery-date:\r\nFrom: Ann <ann.lee>"},
             {"", "ann.lee", "ann.lee", "UTF-8", "Delivery-date:\r\nFrom: ann.lee<ann.lee>"},
             {"", "J\u00fcrgen", "J\u00fcrgen/Acme", "ISO-8859-1",
              "Delivery-date:\r\nFrom: J\xfcrgen<J\xfcrgen/Acme>"},
             {"", "J\u00fcrgen", "j@x.org", "ANSI_X3.4-1968",
              "Delivery-date:\r\nFrom: =?UTF-8?B?SsO8cmdlbg==?=<j@x.org>"},
             // The blank before "<" and the quotes stay outside the encoded words.
             {"", "J\u00fcrgen <j@x.org>", "<j@x.org>", "ANSI_X3.4-1968",
              "Delivery-date:\r\nFrom: =?UTF-8?B?SsO8cmdlbg==?= <j@x.org>"},
             {"", "\"Gro\u00df, J\u00fcrgen\" <j@x.org>", "<j@x.org>", "ANSI_X3.4-1968",
              "Delivery-date:\r\nFrom: =?UTF-8?B?R3Jvw58sIErDvHJnZW4=?= <j@x.org>"},
             {"", "\"Gro\u00df, J\u00fcrgen\" <j@x.org>", "<j@x.org>", "ISO-8859-1",
              "Delivery-date:\r\nFrom: \"Gro\xdf, J\xfcrgen\" <j@x.org>"},
         }) {
        SCOPED_TRACE(c.name + std::string(" in ") + c.charset);
        // Under ISO-8859-1 the name is transcoded to single bytes, such as \xfc. Under
        // ANSI_X3.4-1968, which holds only ASCII, a name that does not fit becomes a UTF-8 encoded
        // word. The address is never encoded.
        EXPECT_EQ(c.expected, emlContent(c.date, c.name, c.address, c.charset));
    }
}

// The import must give back the sender name exactly, whatever the charset had room for.
TEST(EmlContent, ImportRestoresTheSenderName) {
    // None of the name's characters fit in ASCII or Latin-1. The last one lies outside the Basic
    // Multilingual Plane, and a blank sits inside the name.
    const std::string longName =
        "\u5c71\u7530\u592a\u90ce\u3068\u82b1\u5b50\u3068\u4e00\u90ce\u3068\u6b21\u90ce"
        "\u3068\u4e09\u90ce\u3068\u56db\u90ce \U0001F600";
    for (const char* charset : {"ANSI_X3.4-1968", "ISO-8859-1", "UTF-8"}) {
        for (const std::string& name :
             {std::string("Ann Lee"), std::string("J\u00fcrgen Gro\u00df"), longName}) {
            SCOPED_TRACE(name + " in " + charset);
            // The address is a plain mailbox here, so the import must return it exactly as given,
            // whichever charset was used.
            outlook::ImportedMessage m =
                outlook::importMessage(emlContent("", name, "a@example.org", charset));
            EXPECT_EQ(name, m.from.name);
            EXPECT_EQ("a@example.org", m.from.address);
        }
    }
}

TEST(MailSender, TakesAMailboxApartAndKeepsEverythingElse) {
    struct Case {
        const char *from, *name, *address;
    };
    // Mailbox cases: outer blanks are trimmed but inner runs are kept, quotes and backslash
    // escapes are removed, and an empty or missing name falls back to the address. Encoded words
    // are decoded, a language suffix such as "*de" is accepted, and a Q-encoded line feed turns
    // into a blank while a NUL is dropped.
    for (const Case& c : std::initializer_list<Case>{
             // The Notes rules: a canonical name, a bare address, a Notes name, a list, a
             // text whose brackets do not close it.
             {"CN=Ann Lee/O=Acme", "Ann Lee", "Ann Lee/Acme"},
             {"ann@example.org", "ann@example.org", "ann@example.org"},
             {"Ann Lee/Acme", "Ann Lee/Acme", "Ann Lee/Acme"},
             {"Bob <b@x.org>, Carl <c@y.org>", "Bob <b@x.org>, Carl <c@y.org>", "<b@x.org>"},
             {"<b@x.org> Bob", "<b@x.org> Bob", "<b@x.org>"},
             {"Ann <>", "Ann <>", "<>"},
             {"Ann \"<x>", "Ann \"<x>", "<x>"},
             // Mailboxes.
             {"Carl Jones <carl@example.com>", "Carl Jones", "carl@example.com"},
             {"Ann <ann.lee>", "Ann", "ann.lee"},
             {"  Carl  Jones   <  carl@example.com >  ", "Carl  Jones", "carl@example.com"},
             {"Carl Jones<carl@example.com>", "Carl Jones", "carl@example.com"},
             {"\"Jones, Carl\" <carl@example.com>", "Jones, Carl", "carl@example.com"},
             {"\"Carl \\\"CJ\\\" Jones\" <carl@example.com>", "Carl \"CJ\" Jones",
              "carl@example.com"},
             {"\"a <x@y>\" <ann@x.org>", "a <x@y>", "ann@x.org"},
             {"<carl@example.com>", "carl@example.com", "carl@example.com"},
             {"\"\" <carl@example.com>", "carl@example.com", "carl@example.com"},
             {"J\u00fcrgen Gro\u00df <j@example.org>", "J\u00fcrgen Gro\u00df", "j@example.org"},
             {"=?UTF-8?B?SsO8cmdlbiBHcm/Dnw==?= <j@example.org>", "J\u00fcrgen Gro\u00df",
              "j@example.org"},
             {"=?iso-8859-1?q?J=FCrgen?= =?ISO-8859-1*de?Q?_Gro=DF?= <j@example.org>",
              "J\u00fcrgen Gro\u00df", "j@example.org"},
             {"Dr. =?UTF-8?B?SsO8cmdlbg==?= Gro\u00df <j@example.org>", "Dr. J\u00fcrgen Gro\u00df",
              "j@example.org"},
             {"=?UTF-8?Q?Ann=0ALee=00?= <a@x.org>", "Ann Lee", "a@x.org"},
             // Words that cannot be decoded stay as written.
             {"=?UTF-8?B?no base64!?= <j@x.org>", "=?UTF-8?B?no base64!?=", "j@x.org"},
             {"=?X-NO-SUCH-CHARSET?Q?a?= <j@x.org>", "=?X-NO-SUCH-CHARSET?Q?a?=", "j@x.org"},
             {"=?UTF-8?Q?=FF?= <j@x.org>", "=?UTF-8?Q?=FF?=", "j@x.org"},
             {"=?UTF-8?Q?=F?= <j@x.org>", "=?UTF-8?Q?=F?=", "j@x.org"},
         }) {
        SCOPED_TRACE(c.from);
        // Both fields are compared at once, so a right name with a wrong address still fails.
        EXPECT_EQ((MailSender{c.name, c.address}), mailSender(c.from));
    }
}

// The EML keeps the Notes forms of the sender; what its import reads must still be the sender
// that the properties get, whatever room the charset has.
TEST(MailSender, AgreesWithTheImportOfTheEml) {
    for (const char* from : {"Carl Jones <carl@example.com>", "\"Jones, Carl\" <carl@example.com>",
                             "J\u00fcrgen Gro\u00df <j@example.org>",
                             "\"Gro\u00df, J\u00fcrgen\" <j@example.org>",
                             "=?UTF-8?B?SsO8cmdlbiBHcm/Dnw==?= <j@example.org>",
                             "<carl@example.com>"}) {
        for (const char* charset : {"ANSI_X3.4-1968", "ISO-8859-1", "UTF-8"}) {
            SCOPED_TRACE(std::string(from) + " in " + charset);
            outlook::ImportedMessage m = outlook::importMessage(
                emlContent("", notes::commonName(from), notes::addressForm(from), charset));
            MailSender sender = mailSender(from);
            EXPECT_EQ(sender.address, m.from.address);
            EXPECT_EQ(sender.name, m.from.name.empty() ? m.from.address : m.from.name);
        }
    }
}

TEST(ToOleDate, KeepsTheInstantInEveryZone) {
    // The zones include the half-hour offsets of Kolkata and St John's and the 45-minute offset of
    // the Chatham Islands, so whole-hour arithmetic would not pass.
    for (const char* zone : {"UTC", "America/New_York", "Europe/Berlin", "Asia/Kolkata",
                             "Pacific/Chatham", "America/St_Johns"}) {
        SCOPED_TRACE(zone);
        ZoneScope scope(zone);
        LNDatetime date(posted());
        // A round trip through the local OLE date under the same zone must give back kPostedUnix.
        std::optional<int64_t> unix = outlook::localOleDateToUnix(toOleDate(date));
        ASSERT_TRUE(unix);
        EXPECT_EQ(kPostedUnix, *unix);
        // A date alone is that local day at midnight.
        std::optional<outlook::CivilTime> day =
            outlook::civilFromOleDate(toOleDate(LNDatetime(nsf::dateOnly(2009, 7, 1))));
        ASSERT_TRUE(day);
        EXPECT_EQ((outlook::CivilTime{2009, 7, 1, 0, 0, 0}), *day);
    }
}

TEST(ToOleDate, UnreadableDateIsNow) {
    ZoneScope scope("America/New_York");
    // A default LNDatetime counts as unreadable, and toOleDate gives the current time for it. The
    // check allows five seconds of drift.
    double now = toOleDate(LNDatetime());
    std::optional<int64_t> unix = outlook::localOleDateToUnix(now);
    ASSERT_TRUE(unix);
    EXPECT_LE(std::abs(*unix - int64_t(std::time(nullptr))), 5);
}

TEST(UniqueTempPath, StaysInsideThePrivateFolderAndNeverClashes) {
    const std::string dir = base::privateTempDir() + "/";
    // These names carry separators, parent references, an absolute path, a backslash, or nothing
    // at all. The result must begin with the private folder and have no '/' after it, so it is
    // always a direct entry of that folder.
    for (const char* name : {"../../x", "/etc/passwd", "a\\b", "..", "", "ok.txt"}) {
        SCOPED_TRACE(name);
        std::string path = uniqueTempPath(name);
        EXPECT_EQ(0u, path.rfind(dir, 0));
        EXPECT_EQ(std::string::npos, path.find('/', dir.size()));
    }
    std::string first = uniqueTempPath("same.txt");
    // Creating the first file makes the next call for the same name add " (1)" before the
    // extension.
    std::ofstream(first) << "x";
    std::string second = uniqueTempPath("same.txt");
    EXPECT_NE(first, second);
    EXPECT_EQ(dir + "same (1).txt", second);
    std::filesystem::remove(first);
}

TEST_F(TransferTest, MailCallsInOrder) {
    // UTC makes the 15:04:05 civil date below match the date the transfer stores.
    ZoneScope scope("UTC");
    transferMail(reader, items, document("mail"), 0, "", "Plain body");
    const Recorded& m = only();
    EXPECT_EQ("IPM.Post", m.messageClass);
    const std::string date =
        outlook::describe(Variant::date(*outlook::oleDateFromCivil({2008, 3, 15, 15, 4, 5})));
    // The EML is the Delivery-date line taken from sentDateText, followed by the From line.
    const std::string eml = "Delivery-date:" + notes::sentDateText(document("mail")) +
                            "\r\nFrom: Ann Lee<Ann Lee/Acme>";
    // The import call comes first and carries the EML text. After it come the properties, with
    // both date DISPIDs getting the same sent date, and finally the 0x41 flag and the closing
    // call.
    const std::vector<std::string> expected = {
        "0x70000003 call " + outlook::describe(Variant::bstr(eml)) + " I4 1024",
        "0x49 get",
        "0x0 put BSTR \"Quarterly figures\"",
        "0x40 put BSTR \"Bob Roe/Acme\"",
        "0x43 put BSTR \"Cy Poe/Acme\"",
        "0x42 put BSTR \"dee@example.org\"",
        "0xB put BSTR \"Plain body\"",
        "0x31 put BSTR \"NOTES\"",
        "0x32 put BSTR \"Ann Lee/Acme\"",
        "0x34 put BSTR \"Ann Lee\"",
        "0x36 put BSTR \"Ann Lee/Acme\"",
        "0x37 put BSTR \"Ann Lee\"",
        "0x35 put BSTR \"NOTES\"",
        "0x38 put " + date,
        "0x39 put " + date,
        "0x41 put BOOL true",
        "0x6 call",
    };
    EXPECT_EQ(expected, m.calls);
    EXPECT_EQ(eml, m.importedEml);
    EXPECT_TRUE(m.saved);
    // No EML file is left at emlTransferPath once the transfer ends.
    EXPECT_FALSE(std::filesystem::exists(emlTransferPath()));
}

// A mail kept as MIME travels as its own MIME after the two header lines: the import sets its
// bodies and attachments, so the transfer puts no body and copies no attachment; the entity's
// own sender and subject lines stay out of the file.
TEST_F(TransferTest, MimeMailTravelsAsItsOwnMime) {
    transferMail(reader, items, document("mime"), 0, "", "plain");
    const Recorded& m = only();
    EXPECT_EQ("Delivery-date:" + notes::sentDateText(document("mime")) +
                  "\r\nFrom: Carla Rossi <carla@example.org>\r\n"
                  "MIME-Version: 1.0\r\nContent-Type: multipart/alternative;\r\n boundary=\"b\"\r\n"
                  "\r\n--b\r\nContent-Type: text/plain\r\n\r\nplain\r\n--b\r\n"
                  "Content-Type: text/html\r\n\r\n<p>html</p>\r\n--b--\r\n",
              m.importedEml);
    // Checks every call, so a body put anywhere in the order fails the test.
    for (const std::string& call : m.calls) {
        EXPECT_NE(0u, call.rfind("0xB put", 0)) << call;
        EXPECT_NE(0u, call.rfind("0x45 put", 0)) << call;
    }
    // The subject from the Notes item is still put, even though the MIME's own subject line is
    // kept out of the EML.
    EXPECT_NE(m.calls.end(),
              std::find(m.calls.begin(), m.calls.end(), "0x0 put BSTR \"From the internet\""));
    EXPECT_TRUE(m.attachments.empty());
    EXPECT_TRUE(m.saved);

    // The same mail read back through the import: both bodies from its MIME.
    outlook::ImportedMessage in = outlook::importMessage(m.importedEml);
    EXPECT_EQ("plain", in.textBody);
    EXPECT_EQ("<p>html</p>", in.htmlBody);
    EXPECT_EQ("Carla Rossi", in.from.name);
    // The subject is empty because the entity's own subject line never reached the file.
    EXPECT_EQ("", in.subject);
}

// A transfer parsed ahead of its item holds the text in the parsed message; a target without
// ImportParsed still gets the whole text through ImportText, as an unparsed plan gives it.
TEST_F(TransferTest, ParsedTransferReachesATargetWithoutImportParsedWhole) {
    // The first item goes through transferMail. The second goes through composeMail, parseImports
    // and applyPlan, in that order, and both must record the same calls and EML.
    transferMail(reader, items, document("mime"), 0, "", "plain");
    ItemPlan plan = composeMail(document("mime"), 0, "", "plain");
    parseImports(plan);
    applyPlan(items, std::move(plan));
    ASSERT_EQ(2u, log->items.size());
    EXPECT_FALSE(log->items[0]->importedEml.empty());
    EXPECT_EQ(log->items[0]->importedEml, log->items[1]->importedEml);
    EXPECT_EQ(log->items[0]->calls, log->items[1]->calls);
}

TEST_F(TransferTest, RecipientsFromTheNotesNamesFirst) {
    struct Case {
        const char *document, *to, *bcc, *cc;
    };
    // The case fields are compared with 0x40, 0x43 and 0x42 in that order. The "misspelt" document
    // yields no copy recipients.
    for (const Case& c : std::initializer_list<Case>{
             {"typed", "Bob Roe/Acme", "Cy Poe/Acme", "Dee/Acme"},
             {"misspelt", "Bob Roe/Acme", "Cy Poe/Acme", ""},
         }) {
        SCOPED_TRACE(c.document);
        transferMail(reader, items, document(c.document), 0, "", "");
        // log->items is not cleared between cases, so back() is the item just made. Below,
        // items[0] is "typed" and items[1] is "misspelt".
        const Recorded& m = *log->items.back();
        EXPECT_EQ(c.to, m.values.at(0x40).asBstr());
        EXPECT_EQ(c.bcc, m.values.at(0x43).asBstr());
        EXPECT_EQ(c.cc, m.values.at(0x42).asBstr());
        // Without a sent date: no times, and the date line stays empty.
        EXPECT_EQ(0u, m.values.count(0x38));
        EXPECT_EQ(0u, m.values.count(0x39));
        EXPECT_EQ(0u, m.importedEml.rfind("Delivery-date:\r\nFrom: ", 0));
    }
    EXPECT_EQ("Delivery-date:\r\nFrom: Ann <ann.lee>", log->items[0]->importedEml);
    EXPECT_EQ("Delivery-date:\r\nFrom: ann.lee<ann.lee>", log->items[1]->importedEml);
}

TEST_F(TransferTest, SenderPropertiesTakeTheMailboxApart) {
    struct Case {
        const char *document, *name, *address, *eml;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"typed", "Ann", "ann.lee", "Delivery-date:\r\nFrom: Ann <ann.lee>"},
             {"misspelt", "ann.lee", "ann.lee", "Delivery-date:\r\nFrom: ann.lee<ann.lee>"},
         }) {
        SCOPED_TRACE(c.document);
        log->items.clear();
        transferMail(reader, items, document(c.document), 0, "", "");
        const Recorded& m = only();
        // Both address DISPIDs get the address and both name DISPIDs get the name. For "misspelt",
        // which holds no mailbox, the name equals the address.
        EXPECT_EQ(c.address, m.values.at(0x32).asBstr());
        EXPECT_EQ(c.name, m.values.at(0x34).asBstr());
        EXPECT_EQ(c.address, m.values.at(0x36).asBstr());
        EXPECT_EQ(c.name, m.values.at(0x37).asBstr());
        EXPECT_EQ(c.eml, m.importedEml);
    }
}

// The attachments go over in memory, under their own names, whatever those hold: no file is
// detached into the temporary folder.
TEST_F(TransferTest, AttachmentsByteForByteInMemory) {
    transferMail(reader, items, document("mail"), 0, "", "");
    const Recorded& m = only();
    // The three attachments include two with the same name and one whose name holds parent
    // references. All of them pass unchanged, numbered from 1 in order.
    ASSERT_EQ(3u, m.attachments.size());
    struct Expected {
        const char *name, *bytes;
    };
    const Expected expected[] = {{"report.txt", "first report"},
                                 {"../../x", "escape attempt"},
                                 {"report.txt", "second report"}};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const Attached& a = m.attachments[size_t(i)];
        EXPECT_EQ(expected[i].name, a.displayName);
        EXPECT_EQ(expected[i].bytes, a.bytes);
        EXPECT_EQ(i + 1, a.position);
        EXPECT_EQ(1, a.type);
        EXPECT_EQ("", a.path) << "given as a file, not as bytes";
    }
    // The folder must be empty or hold only the one entry the check allows.
    EXPECT_TRUE(privateTempFiles().empty() ||
                privateTempFiles() == std::vector<std::string>{"ch111.rtf"});
}

TEST_F(TransferTest, AttachmentThatFailsIsLeftOutAndTheMailStillSaved) {
    // Every attachment add fails in the fixture.
    log->failAttachmentAdd = true;
    transferMail(reader, items, document("mail"), 0, "", "");
    // All three adds are still tried: a failure skips only that attachment and does not end the
    // mail.
    EXPECT_EQ(3, log->attachmentAddCalls);
    EXPECT_TRUE(only().attachments.empty());
    EXPECT_TRUE(only().saved);
    EXPECT_TRUE(privateTempFiles().empty() ||
                privateTempFiles() == std::vector<std::string>{"ch111.rtf"});
}

// Stop takes effect between items: the mail in flight gets every attachment.
TEST_F(TransferTest, StopDuringTheAttachmentsFinishesTheMailWhole) {
    // Stop is requested before the transfer starts, yet the mail must still get all three
    // attachments and be saved.
    reader.stopRequested = 1;
    transferMail(reader, items, document("mail"), 0, "", "");
    EXPECT_EQ(3, log->attachmentAddCalls);
    EXPECT_EQ(3u, only().attachments.size());
    EXPECT_TRUE(only().saved);
}

// Sent and received times, the sent flag, the importance and the sender's address type of a
// mail, from its Notes items.
TEST_F(TransferTest, DatesStatesAndSenderTypeOfAMail) {
    ZoneScope scope("UTC");
    // Builds 2008-03-15 at the given hour, 04:05, in UTC.
    auto ole = [](int hour) { return *outlook::oleDateFromCivil({2008, 3, 15, hour, 4, 5}); };
    struct Case {
        const char* document;
        std::optional<double> sent, received;
        bool sentFlag;
        std::optional<int32_t> importance;
        const char *senderType, *to;
    };
    // "delivered" shows a received time one hour after the sent time, an SMTP sender type and a
    // recipient list mixing Notes names and a mailbox. "typed" puts no importance at all.
    for (const Case& c : std::initializer_list<Case>{
             {"mail", ole(15), ole(15), true, std::nullopt, "NOTES", "Bob Roe/Acme"},
             // "DeliveredDate" is the received time; "1" is high importance.
             {"delivered", ole(15), ole(16), true, 2, "SMTP",
              "Dieter Novak/Sales/Acme/DE;Bob Roe <bob@y.org>"},
             // No "PostedDate": a draft, unsent and without times; "3" is low importance.
             {"misspelt", std::nullopt, std::nullopt, false, 0, "NOTES", "Bob Roe/Acme"},
             {"typed", std::nullopt, std::nullopt, false, std::nullopt, "NOTES", "Bob Roe/Acme"},
         }) {
        SCOPED_TRACE(c.document);
        log->items.clear();
        transferMail(reader, items, document(c.document), 0, "", "");
        const Recorded& m = only();
        // Gives nullopt for a DISPID that was never put, so missing dates and importance compare
        // equal to the nullopt cases.
        auto value = [&m](outlook::DispId id) {
            auto it = m.values.find(id);
            return it == m.values.end() ? std::optional<Variant>() : it->second;
        };
        EXPECT_EQ(c.sent, value(0x38) ? std::optional(value(0x38)->asDate()) : std::nullopt);
        EXPECT_EQ(c.received, value(0x39) ? std::optional(value(0x39)->asDate()) : std::nullopt);
        // The flag counts as false both when 0x41 is put false and when it is never put.
        EXPECT_EQ(c.sentFlag, value(0x41).has_value() && value(0x41)->asBool());
        EXPECT_EQ(c.importance, value(0x17) ? std::optional(value(0x17)->asI4()) : std::nullopt);
        EXPECT_EQ(c.senderType, value(0x31)->asBstr());
        EXPECT_EQ(c.senderType, value(0x35)->asBstr());
        EXPECT_EQ(c.to, value(0x40)->asBstr());
        EXPECT_TRUE(m.saved);
    }
}

TEST_F(TransferTest, PlainBodyFollowsTheRtfRule) {
    struct Case {
        const char* readBack;  // what 0xB gives after the RTF was set
        const char* plain;
        bool plainWritten;
    };
    // The plain body is written only when the text read back from the RTF has fewer characters
    // than the plain body. Six "ä", which are twelve UTF-8 bytes, against seven ASCII letters
    // counts as fewer, so characters are counted, not bytes. With equal lengths the plain body is
    // not written.
    for (const Case& c : std::initializer_list<Case>{
             {"longer text from RTF", "short", false},
             {"same!", "equal", false},
             {"\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4", "abcdefg", true},  // fewer characters
             {"", "x", true},
         }) {
        SCOPED_TRACE(c.readBack);
        log->items.clear();
        log->rtfPlainText = c.readBack;
        if (!*c.readBack) log->rtfPlainText = "";
        // An empty readBack also passes no RTF, and the plain body must then be written.
        transferMail(reader, items, document("typed"), 1, *c.readBack ? "{\\rtf1 x}" : "",
                     c.plain);
        const Recorded& m = only();
        EXPECT_EQ(c.plainWritten, m.values.at(0xB).asBstr() == c.plain);
        // 0x45 is put once in every case, even when the RTF text is empty.
        EXPECT_EQ(1u, m.values.count(0x45));
    }
}

TEST_F(TransferTest, FailingPropertyLeavesTheMailUnsaved) {
    // 0x42, the DISPID that takes the copy recipients above, fails, so the transfer throws before
    // the save.
    log->failingPut = 0x42;
    EXPECT_THROW(transferMail(reader, items, document("mail"), 0, "", ""),
                 outlook::AutomationError);
    EXPECT_FALSE(only().saved);
}

}  // namespace
}  // namespace transfertest
