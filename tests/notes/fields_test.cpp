/*
 * Tests the Notes field readers against databases written on the spot: each document is built with
 * the NSF writer, scanned by the reader fixture and then passed to the reader functions for text,
 * dates, attachments, item kinds, calendar, task, journal and contact records. Tests that format
 * times set TZ and call tzset, and leave it at UTC when they end.
 */
#include <gtest/gtest.h>

#include <ctime>

#include "notes/fields.h"
#include "platform/base/text.h"
#include "reader_fixture.h"

namespace notes {
namespace {

using notestest::iso;
using notestest::ReaderTest;

// A document with the given items, added to a database of its own and opened by the reader.
class FieldTest : public ReaderTest {
protected:
    using Items = std::function<std::vector<nsf::ItemRecord>(nsf::NsfWriter&)>;
    // The vector overload wraps its items in a lambda that ignores the writer; the Items overload
    // exists for records such as attachments that the writer itself must build.
    LNDocument make(std::vector<nsf::ItemRecord> items) {
        return make([&](nsf::NsfWriter&) { return items; });
    }
    LNDocument make(const Items& items) {
        // The pre-increment gives each call its own file (fields1.nsf, fields2.nsf, ...), so a
        // second make in one test never overwrites the database an earlier document came from.
        std::string path = box.dir + "/fields" + std::to_string(++made_) + ".nsf";
        nsf::NOTEID id;
        {
            nsf::NsfWriter w(path);
            id = w.addNote(items(w));
            w.finish();
        }
        // One scanned folder is expected; on failure the reader's last error is printed.
        EXPECT_EQ(1, reader.scanFolders({path, "", nullptr, 1})) << reader.lastError;
        return document(id);
    }
    int made_ = 0;
};

TEST_F(FieldTest, ReadTextJoinsCleansAndNeverFails) {
    // A text-list item whose data bytes do not form a valid list; readText must still return an
    // empty string for it.
    nsf::ItemRecord damaged{"Damaged", nsf::TYPE_TEXT_LIST, 0, {0x05, 0x00, 0x01}};
    LNDocument doc = make({
        nsf::textItem("Subject", "Quarterly\r\nreport\tQ2"),
        nsf::textListItem("SendTo", {"CN=Ann/O=Acme", "bob@example.com"}),
        nsf::lmbcsTextItem("Raw", std::string("Price list \x14\x82", 13)),
        nsf::timeItem("When", iso("2008-03-15T10:04:05Z")),
        nsf::numberItem("Count", 3),
        damaged,
        nsf::textItem("Umlaut", "Grüße €"),
    });
    struct Case {
        const char* item;
        std::string text;
    };
    // CR, LF and tab each become one space, so "\r\n" yields two; list entries join with ';';
    // time, number, damaged and missing items all give "".
    for (const Case& c : std::vector<Case>{
             {"Subject", "Quarterly  report Q2"},
             {"subject", "Quarterly  report Q2"},  // Notes item names ignore case
             {"SendTo", "CN=Ann/O=Acme;bob@example.com"},
             {"Raw", "Price list \x14\xE2\x80\x9A"},  // raw bytes as Windows-1252
             {"Umlaut", "Grüße €"},
             {"When", ""},
             {"Count", ""},
             {"Damaged", ""},
             {"Missing", ""},
         }) {
        SCOPED_TRACE(c.item);
        std::string text = readText(c.item, doc);
        EXPECT_EQ(c.text, text);
        // Every result must be valid UTF-8, even the one read from raw LMBCS bytes.
        EXPECT_TRUE(base::isValidUtf8(text));
    }
}

TEST_F(FieldTest, DateTextsAndDates) {
    LNDocument doc = make({
        nsf::timesItem("Dates", {iso("2008-01-15T15:04:05Z"), nsf::dateOnly(2008, 3, 15)}),
        nsf::timeItem("Day", nsf::dateOnly(2008, 2, 29)),
        nsf::textItem("Text", "not a date"),
    });
    // readDateText formats in local time, so with TZ pinned to UTC 15:04:05Z prints as 03:04:05
    // PM, and date-only values print without a time.
    setenv("TZ", "UTC", 1);
    tzset();
    EXPECT_EQ("01/15/2008 03:04:05 PM;03/15/2008", readDateText("Dates", doc));
    EXPECT_EQ("02/29/2008", readDateText("Day", doc));
    EXPECT_EQ("", readDateText("Text", doc));
    EXPECT_EQ("", readDateText("Missing", doc));

    // readDate takes the first entry of the list, 15 January at 15h.
    LNDatetime first = readDate("Dates", doc);
    EXPECT_EQ(2008, first.GetYear());
    EXPECT_EQ(15, first.GetDay());
    EXPECT_EQ(15, first.GetHour());

    // The fallback is the current instant in any zone, east or west of GMT.
    struct Fallback {
        const char* item;
        const char* zone;
    };
    // IST-5:30 and PST8 are POSIX TZ strings east and west of GMT; "Text" exists but holds no
    // date.
    for (const Fallback& f : std::initializer_list<Fallback>{
             {"Missing", "UTC"}, {"Text", "UTC"}, {"Missing", "IST-5:30"}, {"Missing", "PST8"}}) {
        SCOPED_TRACE(std::string(f.item) + " " + f.zone);
        setenv("TZ", f.zone, 1);
        tzset();
        const char* fallback = f.item;
        // The fallback is bracketed by two clock reads, with one second of slack because the
        // hundredths are truncated to whole seconds.
        std::time_t before = std::time(nullptr);
        LNDatetime now = readDate(fallback, doc);
        std::time_t after = std::time(nullptr);
        auto instant = nsf::unixHundredths(now.GetTIMEDATE());
        ASSERT_TRUE(instant.has_value());
        EXPECT_GE(*instant / 100, before - 1);
        EXPECT_LE(*instant / 100, after + 1);
    }
    // Later tests in the process expect UTC.
    setenv("TZ", "UTC", 1);
    tzset();
}

TEST_F(FieldTest, AttachmentSummaryWithItsLists) {
    // A document with no items yields an empty summary.
    LNDocument doc = make(std::vector<nsf::ItemRecord>{});
    EXPECT_EQ("", attachmentSummary(doc));

    LNDocument attached = make([](nsf::NsfWriter& w) {
        return std::vector<nsf::ItemRecord>{
            nsf::attachFile(w, "plan.txt", base::asBytes("twelve bytes")),
            nsf::ItemRecord{"$FILE", nsf::TYPE_OBJECT, 0, {0x01}},  // damaged: left out
            nsf::attachFile(w, "Größe.pdf", base::Bytes(250000, 7)),
        };
    });
    std::vector<std::string> names, sizes;
    // Each attachment adds "name Size :N \r\n"; the damaged $FILE record is left out of the
    // summary and both lists, and the sizes list keeps the " Size :N " piece with its spaces.
    EXPECT_EQ("plan.txt Size :12 \r\nGröße.pdf Size :250000 \r\n",
              attachmentSummary(attached, &names, &sizes));
    EXPECT_EQ((std::vector<std::string>{"plan.txt", "Größe.pdf"}), names);
    EXPECT_EQ((std::vector<std::string>{" Size :12 ", " Size :250000 "}), sizes);
}

TEST_F(FieldTest, KindFollowsTheItemsAlone) {
    struct Case {
        std::vector<const char*> items;
        ItemKind kind;
    };
    // The kind depends only on which item names are present: any set containing MiddleInitial is a
    // contact, Location with DueDate a calendar entry, DueDate with DiaryDate a task, DiaryDate
    // alone a journal, and anything else mail.
    for (const Case& c : std::vector<Case>{
             {{"MiddleInitial", "Location", "DueDate", "DiaryDate"}, kContact},
             {{"Location", "DueDate"}, kCalendar},
             {{"DueDate", "DiaryDate"}, kTask},
             {{"DiaryDate"}, kJournal},
             {{"Form", "Subject"}, kMail},
             {{}, kMail},
         }) {
        std::vector<nsf::ItemRecord> items;
        // The values are empty, since only the names decide.
        for (const char* name : c.items) items.push_back(nsf::textItem(name, ""));
        SCOPED_TRACE(c.kind);
        EXPECT_EQ(c.kind, itemKindOf(make(items)));
    }
}

TEST_F(FieldTest, RecordLayouts) {
    // UTC makes TimeCreated at 18:00Z print as 06:00:00 PM.
    setenv("TZ", "UTC", 1);
    tzset();
    LNDocument doc = make([](nsf::NsfWriter& w) {
        return std::vector<nsf::ItemRecord>{
            nsf::textItem("Subject", "S"),
            nsf::textItem("From", "CN=Bob Meyer/O=Acme"),
            nsf::textListItem("SendTo", {"CN=Ann Lee/O=Acme", "CN=Carl/O=Acme"}),
            nsf::textItem("Location", "Room\n4"),
            nsf::timeItem("STARTDATETIME", nsf::dateOnly(2008, 3, 17)),
            nsf::timeItem("EndDateTime", nsf::dateOnly(2008, 3, 18)),
            nsf::timeItem("DueDate", nsf::dateOnly(2008, 3, 21)),
            nsf::timeItem("TimeCreated", iso("2008-03-15T18:00:00Z")),
            nsf::timeItem("DiaryDate", nsf::dateOnly(2008, 3, 15)),
            nsf::textListItem("Categories", {"Personal", "Work"}),
            nsf::attachFile(w, "a.txt", base::asBytes("abc")),
        };
    });
    const std::string summary = "a.txt Size :3 \r\n";
    // From keeps only the common name, Bob Meyer; SendTo entries drop their CN= and O= labels and
    // join with ';'; the newline in Location becomes a space; STARTDATETIME shows that lookup
    // ignores case.
    EXPECT_EQ((CalendarRecord{"S", "Bob Meyer", "Ann Lee/Acme;Carl/Acme", "Room 4", "03/17/2008",
                              "03/18/2008", summary}),
              readCalendar(doc));
    EXPECT_EQ((TaskRecord{"S", "Bob Meyer", "Ann Lee/Acme;Carl/Acme", "03/17/2008", "03/21/2008",
                          summary}),
              readTask(doc));
    EXPECT_EQ((JournalRecord{"S", "Bob Meyer", "03/15/2008 06:00:00 PM", "03/15/2008", summary,
                             "Personal;Work"}),
              readJournal(doc));
}

TEST_F(FieldTest, ContactRecordHasEveryEntryAtItsIndex) {
    const auto& names = contactItemNames();
    std::vector<nsf::ItemRecord> items;
    // Entries 1 to 64 are filled by name with "v" plus their index; entry 0 comes from From's
    // common name and entry 65 stays empty.
    for (size_t i = 1; i < 65; ++i)
        items.push_back(nsf::textItem(std::string(names[i]), "v" + std::to_string(i)));
    items.push_back(nsf::textItem("From", "CN=Greta Schmidt/O=Acme"));
    ContactRecord contact = readContact(make(items));
    ASSERT_EQ(66u, contact.size());
    EXPECT_EQ("Greta Schmidt", contact[0]);
    for (size_t i = 1; i < 65; ++i) EXPECT_EQ("v" + std::to_string(i), contact[i]) << names[i];
    EXPECT_EQ("", contact[65]);
    EXPECT_EQ("country", names[49]);
    EXPECT_EQ("FullName", names[kContactFullName]);
    EXPECT_EQ("email_1", names[kContactEmail1]);
    EXPECT_EQ("BusinessAddress", names[64]);
}

TEST(ContactRowTexts, FullNameCompanyAndFirstEmail) {
    ContactRecord c;
    // The first ';' entry of the full name gives the shown name, Greta Schmidt.
    c[kContactFullName] = "CN=Greta Schmidt/O=Acme;Greta Schmidt";
    c[kContactFullNameInput] = "Greta";
    c[kContactCompanyName] = "Acme GmbH";
    c[kContactInternetAddress] = "greta@acme.example";
    EXPECT_EQ((std::array<std::string, 3>{"Greta Schmidt", "Acme GmbH", "greta@acme.example"}),
              defaultContactRowTexts(c));
    // With FullName empty the name falls back to FullNameInput, and Email1, once set, is chosen
    // over InternetAddress.
    c[kContactFullName] = "";
    c[kContactEmail1] = "g@home.example";
    EXPECT_EQ((std::array<std::string, 3>{"Greta", "Acme GmbH", "g@home.example"}),
              defaultContactRowTexts(c));
}

}  // namespace
}  // namespace notes
