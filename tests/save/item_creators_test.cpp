/*
 * Drives the appointment, task, journal and contact creators against the recording fixture, then
 * checks the recorded calls, the values put and the save flag. Each TEST_F uses the fixture's
 * reader and items dispatch with a named document. The tests clear log->items before each creation
 * so that the item read back belongs to that case. Dates pass through local OLE dates, so the
 * tests either pin TZ with UtcScope or loop over zones and compare instants. The last test checks
 * the contact details text without any fixture.
 */
#include "save/item_creators.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <sstream>

#include "platform/outlook/ole_date.h"
#include "platform/rtf/plain_text.h"
#include "tests/save/transfer_fixture.h"

namespace transfertest {
namespace {

using save::createAppointment;
using save::createContact;
using save::createJournal;
using save::createTask;

// Pins TZ to UTC for its lifetime. Each change is followed by tzset so the C library rereads the
// zone before the next local-time conversion. On exit TZ is unset rather than restored, so the
// process falls back to its default zone.
class UtcScope {
public:
    UtcScope() {
        setenv("TZ", "UTC", 1);
        tzset();
    }
    ~UtcScope() {
        unsetenv("TZ");
        tzset();
    }
};

// Renders a Unix time the way the recorder describes a date value, through the local OLE date. An
// expected string therefore matches only when TZ is the same as when the creator ran. The
// dereference takes for granted that the conversion gives a value.
std::string dateAt(int64_t unix) {
    return outlook::describe(Variant::date(*outlook::unixToLocalOleDate(unix)));
}

TEST_F(TransferTest, EachKindCallsItsDispidsInOrder) {
    // UTC keeps dateAt and the creators' own conversions in one zone, so the expected call strings
    // do not move with the machine's zone.
    UtcScope utc;
    using Creator = void (*)(notes::NotesReader&, const DispatchPtr&, LNDocument, int,
                             const std::string&, const std::string&);
    // calls is the whole ordered call log expected from the recorder. For example, the
    // appointment's second date is kStartUnix + 3600, one hour after the first, and the journal's
    // 0x29 date is kStartUnix - 86400, one day before.
    struct Case {
        const char* document;
        Creator create;
        const char* messageClass;
        const char* body;
        std::vector<std::string> calls;
    };
    const std::vector<Case> cases = {
        {"appointment", createAppointment, "IPM.Appointment", "Agenda",
         {"0x0 put BSTR \"Review\"", "0x40 put BSTR \"Bob Roe/Acme\"",
          "0x32 put BSTR \"Ann Lee/Acme\"", "0x34 put BSTR \"Ann Lee\"", "0xB put BSTR \"Agenda\"",
          "0x60040049 put BSTR \"Room 4\"", "0x60040042 put " + dateAt(kStartUnix),
          "0x6004000A put " + dateAt(kStartUnix + 3600), "0x41 put BOOL true", "0x49 get",
          "0x6 call"}},
        // No "STARTDATETIME": no start date.
        {"task", createTask, "IPM.Task", "",
         {"0x0 put BSTR \"File taxes\"", "0x40 put BSTR \"\"", "0x32 put BSTR \"Ann Lee/Acme\"",
          "0x34 put BSTR \"Ann Lee\"", "0xB put BSTR \"\"", "0x60040011 put " + dateAt(kStartUnix),
          "0x41 put BOOL true", "0x49 get", "0x6 call"}},
        // The diary date goes to both 0x6004000D and 0x16; a journal entry has no recipients.
        {"journal", createJournal, "IPM.Activity", "Dear diary",
         {"0x0 put BSTR \"Diary\"", "0x32 put BSTR \"Ann Lee/Acme\"", "0x34 put BSTR \"Ann Lee\"",
          "0xD put BSTR \"Work;Travel\"", "0xB put BSTR \"Dear diary\"",
          "0x29 put " + dateAt(kStartUnix - 86400), "0x6004000D put " + dateAt(kStartUnix),
          "0x16 put " + dateAt(kStartUnix), "0x41 put BOOL true", "0x49 get", "0x6 call"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.document);
        // Cleared on each pass, so only() sees just this case's item.
        log->items.clear();
        // The last argument is the body, and it reappears in the expected 0xB put; the task passes
        // an empty body and expects an empty put.
        c.create(reader, items, document(c.document), 0, "", c.body);
        const Recorded& item = only();
        EXPECT_EQ(c.messageClass, item.messageClass);
        EXPECT_EQ(c.calls, item.calls);
        EXPECT_TRUE(item.saved);
    }
}

// Every date lands on the same instant whatever the zone the conversion runs in.
TEST_F(TransferTest, ItemDatesKeepTheirInstantInEveryZone) {
    // The zones cover zero, negative and positive offsets, plus the half-hour offset of Adelaide.
    // A conversion that mixed local and universal time would be off by the zone's offset, for
    // example nine hours in Tokyo.
    for (const char* zone : {"UTC", "America/Los_Angeles", "Asia/Tokyo", "Australia/Adelaide"}) {
        SCOPED_TRACE(zone);
        setenv("TZ", zone, 1);
        tzset();
        log->items.clear();
        createAppointment(reader, items, document("appointment"), 0, "", "");
        createJournal(reader, items, document("journal"), 0, "", "");
        // Index 0 is the appointment and index 1 the journal, in the order they were created
        // above.
        const Recorded& appointment = *log->items[0];
        const Recorded& journal = *log->items[1];
        // Each stored date is read back with localOleDateToUnix under the same TZ and must give
        // the original Unix time.
        EXPECT_EQ(kStartUnix, outlook::localOleDateToUnix(appointment.values.at(0x60040042).asDate()));
        EXPECT_EQ(kStartUnix + 3600,
                  outlook::localOleDateToUnix(appointment.values.at(0x6004000A).asDate()));
        EXPECT_EQ(kStartUnix, outlook::localOleDateToUnix(journal.values.at(0x16).asDate()));
        EXPECT_EQ(kStartUnix - 86400, outlook::localOleDateToUnix(journal.values.at(0x29).asDate()));
    }
    // Restores the default zone after the loop so later tests do not run in Adelaide time.
    unsetenv("TZ");
    tzset();
}

TEST_F(TransferTest, ContactFieldsAndDetailsText) {
    createContact(reader, items, document("contact"), 0, "", "Met at the fair");
    const Recorded& c = only();
    EXPECT_EQ("IPM.Contact", c.messageClass);
    // The order of the properties after the body, by DISPID.
    std::vector<std::string> ids;
    // Keeps each call's DISPID, the text before its first blank.
    for (const std::string& call : c.calls) ids.push_back(call.substr(0, call.find(' ')));
    // 0xB appears three times: once among the common properties and twice near the end, after the
    // contact fields.
    const std::vector<std::string> expected = {
        "0x0",        "0x40",       "0x32",       "0x34",       "0xB",        "0x6004002D",
        "0x60040077", "0x6004004D", "0x60040096", "0x60040083", "0x600400CA", "0x600400C6",
        "0x60040086", "0x600400BA", "0x60040035", "0x60040043", "0x6004003B", "0x6004000A",
        "0x60040098", "0x6004001A", "0x6004006B", "0x60040033", "0x60040094", "0x60040004",
        "0x600400D8", "0x600400C4", "0x60040024", "0x60040018", "0x6004000E", "0x60040016",
        "0x60040012", "0x60040010", "0x600400B0", "0x600400A6", "0x600400AE", "0x600400AA",
        "0x600400A8", "0xD",        "0x60040051", "0x6004009E", "0x6004005D", "0x6004000C",
        "0xB",        "0xB",        "0x41",       "0x49",       "0x6"};
    EXPECT_EQ(expected, ids);
    // "email_1" is empty, so "InternetAddress" stands in; zeros survive.
    EXPECT_EQ("zoe@example.org", c.values.at(0x60040035).asBstr());
    EXPECT_EQ("Zoe Park/Acme", c.values.at(0x60040086).asBstr());
    EXPECT_EQ("+1 212 555 0100", c.values.at(0x6004000A).asBstr());
    EXPECT_EQ("10001", c.values.at(0x60040012).asBstr());
    const std::string body = c.values.at(0xB).asBstr();
    // rfind with position 0 is a starts-with test. The empty "Full Name" line shows that an empty
    // field still gets its label.
    EXPECT_EQ(0u, body.rfind("From : Ann Lee\r\nFull Name : \r\n", 0)) << body;
    EXPECT_NE(std::string::npos, body.find("\r\nFirst Name : Zoe\r\n"));
    EXPECT_NE(std::string::npos, body.find("\r\nAttachments : card.vcf"));
    // 17 is the length of "\r\nMet at the fair": two line-end characters plus 15 letters and
    // blanks.
    EXPECT_EQ("\r\nMet at the fair", body.substr(body.size() - 17));
    ASSERT_EQ(1u, c.attachments.size());
    // The single attachment holds the contact card text.
    EXPECT_EQ("BEGIN:VCARD", c.attachments[0].bytes);
    EXPECT_TRUE(c.saved);
}

// Every value of an attendee list is a person; names with units lose every label.
TEST_F(TransferTest, AppointmentAttendeesAndImportance) {
    createAppointment(reader, items, document("meeting"), 0, "", "");
    const Recorded& a = only();
    EXPECT_EQ("ann@x.org;<bob@y.org>;<carl@z.org>;Eva Berg/East/Sales/Acme/DE",
              a.values.at(0x40).asBstr());
    // The display-name DISPID gets the common name, while 0x32 gets the hierarchical name without
    // its labels.
    EXPECT_EQ("Dieter Novak", a.values.at(0x34).asBstr());
    EXPECT_EQ("Dieter Novak/Sales/Acme", a.values.at(0x32).asBstr());
    EXPECT_EQ(0, a.values.at(0x17).asI4()) << "\"3\" is low importance";
    EXPECT_TRUE(a.saved);
}

// A contact's "FullName" list gives the common name of its first value; its dates reach the
// details text and the birthday and anniversary; with an RTF body, both bodies hold the
// details text and say the same.
TEST_F(TransferTest, ContactNameDatesAndBothBodies) {
    // UTC makes the civil midnight dates below equal the OLE dates the creator stores.
    UtcScope utc;
    // The text the fixture gives back for the plain body once RTF has been set.
    log->rtfPlainText = "Notes body";
    const std::string rtf = "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\pard\\plain Notes body\\par}";
    // Passing 1 with an RTF string takes the RTF path, so both 0xB and 0x45 are written.
    createContact(reader, items, document("person"), 1, rtf, "Notes body");
    const Recorded& c = only();
    EXPECT_EQ("Greta M Schmidt", c.values.at(0x60040051).asBstr());
    // The birthday and anniversary land as civil dates at midnight. The details text writes them
    // month first, so 1975-06-01 becomes 06/01/1975.
    EXPECT_EQ(*outlook::oleDateFromCivil({1975, 6, 1, 0, 0, 0}), c.values.at(0x3A42).asDate());
    EXPECT_EQ(*outlook::oleDateFromCivil({2001, 9, 15, 0, 0, 0}), c.values.at(0x3A41).asDate());
    const std::string plain = c.values.at(0xB).asBstr();
    for (const char* line :
         {"\r\nBirthday : 06/01/1975\r\n", "\r\nAnniversary : 09/15/2001\r\n",
          "\r\nFull Name : CN=Greta M Schmidt/OU=Buying/O=Acme;Greta Schmidt\r\n"})
        EXPECT_NE(std::string::npos, plain.find(line)) << line << " in " << plain;
    // The sender line is empty for this document.
    EXPECT_EQ(0u, plain.rfind("From : \r\n", 0));
    // 14 is four line-end characters, forming one blank line between the details and the body,
    // plus the 10 characters of "Notes body".
    EXPECT_EQ("\r\n\r\nNotes body", plain.substr(plain.size() - 14));
    const std::string rtfBody = c.values.at(0x45).asBstr();
    // Reading the RTF body back as plain text must give exactly the plain body, details included.
    EXPECT_EQ(plain, rtf::plainText(rtfBody));
    // The font table stays at the head of the RTF, and the details follow the \pard\plain that
    // opens the text.
    EXPECT_NE(std::string::npos, rtfBody.find("{\\fonttbl{\\f0 Arial;}}\\pard\\plain From : "))
        << "the details stand after the header: " << rtfBody.substr(0, 80);
}

TEST(ContactDetailsText, ThreeBlocksOfLabelledLines) {
    notes::ContactRecord record;
    // Fills each field with "v" plus its index, so every line shows which record slot it came
    // from.
    for (size_t i = 0; i < record.size(); ++i) record[i] = "v" + std::to_string(i);
    record[30] = "";
    std::vector<std::string> lines;
    std::istringstream in(save::contactDetailsText(record));
    for (std::string line; std::getline(in, line);) {
        // getline splits on "\n", so each CRLF line keeps a trailing "\r". A blank separator line
        // is therefore just "\r" and never empty.
        ASSERT_FALSE(line.empty());
        ASSERT_EQ('\r', line.back());
        lines.push_back(line.substr(0, line.size() - 1));
    }
    ASSERT_EQ(68u, lines.size());  // 66 entries and the two lines between the blocks
    struct Case {
        size_t line;
        const char* text;
    };
    for (const Case& c : std::initializer_list<Case>{
             {0, "From : v0"},
             {17, "Misc Phone1 : v17"},
             {21, "Phone Number : v21"},
             {22, ""},
             {23, "Cell Phone Number : v22"},
             {31, "Department : "},
             {40, "Anniversary : v39"},
             {41, ""},
             {42, "Office Street Address : v40"},
             {67, "Attachments : v65"},
         }) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(c.text, lines[c.line]);
    }
}

TEST_F(TransferTest, FailureBeforeSaveLeavesTheItemUnsaved) {
    // The failing puts cover points early, in the middle and late in the appointment's call order.
    for (DispId failing : {DispId(0x60040049), DispId(0x60040042), DispId(0x41)}) {
        SCOPED_TRACE(failing);
        log->items.clear();
        // The fixture throws on the put for this DISPID, so the creator must stop before it saves.
        log->failingPut = failing;
        EXPECT_THROW(createAppointment(reader, items, document("appointment"), 0, "", ""),
                     outlook::AutomationError);
        EXPECT_FALSE(only().saved);
    }
}

}  // namespace
}  // namespace transfertest
