/*
 * Tests the LN read path over the fixture database: views and their entries, typed item reads with
 * their error statuses, how LNDocument copies share one note, translation between LNString and
 * UTF-8, attachment detach, and datetime text in a fixed local zone. Most tests open the local
 * database with LNTest::openLocal and a note with openDoc. The Datetime tests use plain TEST
 * without a session, and EasternTime fixes the zone for them. Each test that switches throw mode
 * on switches it off again before it ends. The last test checks that walking views, documents,
 * attachments and items leaves the database file unchanged.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "ln_fixture.h"

using namespace nsftest;

TEST_F(LNTest, ViewsAndFoldersInDatabaseOrder) {
    LNDatabase db = openLocal();
    LNViewFolderArray views;
    ASSERT_EQ(LNNOERROR, db.GetViewFolders(&views, 1));
    // The count and order match the three addCollection calls in makeMailFixture.
    ASSERT_EQ(3, views.GetCount());
    struct Case { const char* name; bool folder; LNINT entries; };
    const Case expected[] = {{"($Inbox)", true, 3}, {"($All)", false, 2},
                             {"Projects\\2008", true, 0}};
    for (LNINT i = 0; i < views.GetCount(); ++i) {
        SCOPED_TRACE(expected[i].name);
        LNViewFolder v = views[i];
        // The entry count reads 0 until Open, so each view must be opened before it is counted.
        EXPECT_EQ(0, v.GetEntryCount()) << "not open yet";
        ASSERT_EQ(LNNOERROR, v.Open(0));
        EXPECT_EQ(expected[i].name, text(v.GetName()));
        EXPECT_EQ(expected[i].folder, v.IsFolder());
        // ($Inbox) counts 3 entries, including the stale 7777 entry; ($All) counts 2 and the empty
        // folder counts 0.
        EXPECT_EQ(expected[i].entries, v.GetEntryCount());
        v.Close();
    }
}

TEST_F(LNTest, ViewLookupAndStaleEntries) {
    LNDatabase db = openLocal();
    EXPECT_TRUE(db.ViewFolderExists("($Inbox)"));
    // Lookup ignores case, but GetName still returns the spelling that was stored.
    EXPECT_TRUE(db.ViewFolderExists("($inbox)"));
    EXPECT_FALSE(db.ViewFolderExists("($Sent)"));
    LNViewFolder v;
    EXPECT_EQ(LNERR_VIEWFOLDER_NOT_FOUND, db.GetViewFolder("($Sent)", &v));
    ASSERT_EQ(LNNOERROR, db.GetViewFolder("($inbox)", &v));
    EXPECT_EQ("($Inbox)", text(v.GetName())) << "the caller compares the real name";
    ASSERT_EQ(LNNOERROR, v.Open(0));

    LNDocument doc;
    EXPECT_EQ(fx.memo, v[0].GetNoteID());
    EXPECT_EQ(LNNOERROR, v[0].GetDocument(&doc));
    // The third inbox entry still reports its note ID, but GetDocument cannot find a note for it.
    EXPECT_EQ(7777u, v[2].GetNoteID());
    EXPECT_EQ(LNERR_NOTE_NOT_FOUND, v[2].GetDocument(&doc)) << "entry without a note";
    // With three entries, index 3 is past the end: operator[] gives a null entry rather than
    // failing, while GetEntry reports a bad index as a status.
    EXPECT_TRUE(v[3].IsNull());
    EXPECT_EQ(LNERR_INDEX_OUT_OF_RANGE, v.GetEntry(-1, nullptr));
}

TEST_F(LNTest, ItemsReadAsTheirTypes) {
    LNDatabase db = openLocal();
    LNDocument doc = openDoc(db, fx.memo);
    // Item names match without regard to case.
    EXPECT_TRUE(doc.HasItem("subject"));
    EXPECT_FALSE(doc.HasItem("Body"));

    struct Case { const char* item; LNITEMTYPE type; const char* text; };
    for (const Case& c : std::initializer_list<Case>{
             {"Subject", LNITEMTYPE_TEXT, "Quarterly\r\nreport"},
             {"SendTo", LNITEMTYPE_TEXT_LIST, "CN=Bob/O=Acme;carl@example.com"},
         }) {
        SCOPED_TRACE(c.item);
        LNITEMTYPE type = 0;
        EXPECT_EQ(LNNOERROR, doc.GetItemType(c.item, &type));
        EXPECT_EQ(c.type, type);
        LNText t;
        ASSERT_EQ(LNNOERROR, doc.GetItem(c.item, &t));
        LNString joined;
        // A list is joined with the separator between its values; a single text value comes back
        // as is, CR LF included.
        t.GetText(&joined, ";");
        EXPECT_EQ(c.text, text(joined));
    }

    LNNumbers n;
    ASSERT_EQ(LNNOERROR, doc.GetItem("Sizes", &n));
    EXPECT_EQ(2, n.GetCount());
    // These are the values numbersItem stored, {1.5, 2}.
    EXPECT_EQ(1.5, n[0]);

    LNText wrong;
    // GetItem does not convert between types: numbers read into LNText give WRONG_TYPE, and a name
    // that is not present gives NOT_FOUND.
    EXPECT_EQ(LNERR_ITEM_WRONG_TYPE, doc.GetItem("Sizes", &wrong));
    EXPECT_EQ(LNERR_ITEM_NOT_FOUND, doc.GetItem("Nope", &wrong));
    LNDatetimes notDates;
    EXPECT_EQ(LNERR_ITEM_WRONG_TYPE, doc.GetItem("Subject", &notDates));

    // In throw mode the same failure is thrown as an LNSTATUS instead of being returned.
    LNSetThrowAllErrorsGlobal(true);
    EXPECT_THROW(doc.GetItem("Nope", &wrong), LNSTATUS);
    LNSetThrowAllErrorsGlobal(false);

    // The attachment alone is 70000 bytes, so a size above that shows the file is counted.
    EXPECT_GT(doc.GetSize(), LNINT(fx.attachment.size())) << "the size counts attached files";
    EXPECT_EQ(32, doc.GetUniversalID().GetByteLength());
}

// The joined text of an item without the item objects: the status and bytes of GetItem and
// LNText::GetText for every kind of item, and no throw where GetItem would throw.
TEST_F(LNTest, ItemTextAgreesWithTheTextItem) {
    LNDatabase db = openLocal();
    // Both notes are read with names chosen to cover each outcome: a name in the wrong case, raw
    // bytes, numbers, a date, the damaged list and a missing item.
    for (nsf::NOTEID id : {fx.memo, fx.damaged}) {
        LNDocument doc = openDoc(db, id);
        for (const char* name :
             {"Subject", "sendto", "SendTo", "Raw", "Sizes", "PostedDate", "Broken", "Nope"}) {
            SCOPED_TRACE(std::to_string(id) + " " + name);
            LNText t;
            const LNSTATUS expected = doc.GetItem(name, &t);
            LNString joined;
            // GetText is only called after a successful GetItem; on failure the joined text stays
            // empty and is not compared.
            if (expected == LNNOERROR) t.GetText(&joined, ";");
            LNSetThrowAllErrorsGlobal(true);
            // Seeded with text so that a call that does not write the output would be noticed; the
            // output is only compared when the call succeeds.
            std::string fast = "left over";
            LNSTATUS status = LNNOERROR;
            // Throw mode is on, so this checks that GetItemText returns its status rather than
            // throwing it.
            EXPECT_NO_THROW(status = doc.GetItemText(name, ";", &fast));
            LNSetThrowAllErrorsGlobal(false);
            EXPECT_EQ(expected, status);
            if (expected == LNNOERROR) {
                // Compares raw bytes, not translated text, so the Raw item is checked byte for
                // byte.
                EXPECT_EQ(joined.GetBytes(), fast);
            }
        }
    }
    LNDocument closed = openDoc(db, fx.memo);
    closed.Close();
    std::string fast;
    // The quick path checks that the note is open, just as GetItem does.
    EXPECT_EQ(LNERR_NOTE_NOT_OPEN, closed.GetItemText("Subject", ";", &fast));
}

TEST_F(LNTest, DamagedItemFailsAloneAndClosedNotesRefuse) {
    LNDatabase db = openLocal();
    LNDocument doc = openDoc(db, fx.damaged);
    LNText t;
    // Only the damaged item fails; other items on the same note still read.
    EXPECT_EQ(LNERR_ITEM_DAMAGED, doc.GetItem("Broken", &t));
    EXPECT_EQ(LNNOERROR, doc.GetItem("Subject", &t));

    // The copy shares the open note, so closing it closes doc as well.
    LNDocument copy = doc;
    copy.Close();
    EXPECT_FALSE(doc.IsOpen()) << "copies share the note";
    EXPECT_EQ(LNERR_NOTE_NOT_OPEN, doc.GetItem("Subject", &t));
    EXPECT_FALSE(doc.HasItem("Subject"));
    // RefreshObjectFromNoteHandle also needs the note to be open.
    EXPECT_EQ(LNERR_NOTE_NOT_OPEN, doc.RefreshObjectFromNoteHandle());
    EXPECT_EQ(LNNOERROR, doc.Open());
    EXPECT_EQ(LNNOERROR, doc.RefreshObjectFromNoteHandle());
    // Reopening through doc opens the shared note again, so the copy sees its items.
    EXPECT_TRUE(copy.HasItem("Subject"));

    LNDocument missing;
    // After the failed lookup, missing is a null object; Open reports LNERR_NULL_OBJECT rather
    // than opening anything.
    EXPECT_EQ(LNERR_NOTE_NOT_FOUND, db.GetDocument(4, &missing));
    EXPECT_EQ(LNERR_NULL_OBJECT, missing.Open());
}

TEST_F(LNTest, UntranslatableTextIsReportedSoTheRawBytesCanBeUsed) {
    LNDatabase db = openLocal();
    LNDocument doc = openDoc(db, fx.memo);
    LNText raw;
    ASSERT_EQ(LNNOERROR, doc.GetItem("Raw", &raw));
    LNString value = raw[0];
    // GetBytes returns the stored bytes unchanged, including the zero byte; the length 6 keeps
    // that byte in the expected string.
    EXPECT_EQ(std::string("ok\x14\xD8\x00!", 6), value.GetBytes());
    char buffer[64];
    LNSetThrowAllErrorsGlobal(true);  // translation statuses are returned, never thrown
    EXPECT_EQ(LNERR_UNTRANSLATABLE_TEXT,
              LNStringTranslate(value, LNCHARSET_UTF8, sizeof buffer, buffer));
    LNSetThrowAllErrorsGlobal(false);

    LNText subject;
    doc.GetItem("Subject", &subject);
    // Five bytes cannot hold the translated subject; the shortage comes back as a status.
    EXPECT_EQ(LNERR_BUFFER_TOO_SMALL, LNStringTranslate(subject[0], LNCHARSET_UTF8, 5, buffer));
    ASSERT_EQ(LNNOERROR, LNStringTranslate(subject[0], LNCHARSET_UTF8, sizeof buffer, buffer));
    // CR LF survives the translation to UTF-8.
    EXPECT_STREQ("Quarterly\r\nreport", buffer);

    LNString back;
    // The overload that takes a C string translates from the named character set into an LNString.
    ASSERT_EQ(LNNOERROR, LNStringTranslate("caf\xC3\xA9", LNCHARSET_UTF8, &back));
    EXPECT_EQ("caf\x82", back.GetBytes());
    EXPECT_EQ(LNERR_UNTRANSLATABLE_TEXT, LNStringTranslate("bad\xC3", LNCHARSET_UTF8, &back));
}

TEST_F(LNTest, AttachmentsDetachWholeOrNotAtAll) {
    LNDatabase db = openLocal();
    LNDocument doc = openDoc(db, fx.memo);
    LNAttachmentArray atts;
    ASSERT_EQ(LNNOERROR, doc.GetAttachments(&atts));
    ASSERT_EQ(1, atts.GetCount());
    LNAttachment a = atts[0];
    EXPECT_EQ("report.pdf", text(a.GetAttachmentName()));
    // The reported file size equals the number of bytes written as report.pdf.
    EXPECT_EQ(LNINT(fx.attachment.size()), a.GetFileSize());

    std::string target = fx.dir + "/out.pdf";
    ASSERT_EQ(LNNOERROR, a.Detach(target.c_str()));
    EXPECT_EQ(fx.attachment, readAll(target));

    // A path through a regular file cannot be written, whoever runs the test.
    std::string blocked = fx.configPath + "/out.pdf";
    EXPECT_EQ(LNERR_ATTACHMENT_WRITE_FAILED, a.Detach(blocked.c_str()));
    // A failed detach leaves no file at the target path.
    EXPECT_FALSE(std::filesystem::exists(blocked));
    // An empty path is rejected as an argument error, not as a failed write.
    EXPECT_EQ(LNERR_INVALID_ARGUMENT, a.Detach(""));
}

namespace {

// Runs a block with the local zone set to US Eastern time (daylight saving from the second
// Sunday of March), then restores the zone.
class EasternTime {
public:
    EasternTime() {
        // An unset TZ leaves old_ empty, so the destructor unsets TZ again instead of setting it
        // to an empty string.
        if (const char* tz = std::getenv("TZ")) old_ = tz;
        setenv("TZ", "EST5EDT,M3.2.0,M11.1.0", 1);
        // tzset makes the C time functions read the new TZ value.
        tzset();
    }
    ~EasternTime() {
        old_ ? setenv("TZ", old_->c_str(), 1) : unsetenv("TZ");
        tzset();
    }

private:
    std::optional<std::string> old_;
};

}  // namespace

TEST(Datetime, ShowsGmtValuesInTheLocalZone) {
    EasternTime zone;
    struct Case { const char* iso; const char* text; int hour; };
    // For the first case, 10:04:05 at -05:00 is 15:04:05 GMT; by March 15 daylight saving has
    // begun, so the local time is 15:04:05 - 4 h = 11:04:05.
    for (const Case& c : std::initializer_list<Case>{
             {"2008-03-15T10:04:05-05:00", "03/15/2008 11:04:05 AM", 11},  // daylight saving
             {"2008-01-15T15:04:05Z", "01/15/2008 10:04:05 AM", 10},
             {"2008-01-15T17:00:00Z", "01/15/2008 12:00:00 PM", 12},
             {"2008-01-16T05:00:00Z", "01/16/2008 12:00:00 AM", 0},
             {"2008-01-16T04:59:59+09:00", "01/15/2008 02:59:59 PM", 14},
             {"2008-03-15", "03/15/2008", 0},
         }) {
        SCOPED_TRACE(c.iso);
        LNDatetime dt(*nsf::parseIso(c.iso));
        EXPECT_EQ(c.text, text(dt.GetText()));
        EXPECT_EQ(c.hour, dt.GetHour());
    }
    // A default-constructed LNDatetime prints as empty text.
    EXPECT_EQ("", text(LNDatetime().GetText()));
}

// The parts follow the zone the process is in when they are read, also for a value read before
// in another zone.
TEST(Datetime, PartsFollowAChangeOfZone) {
    // Built before any zone is set, so the parts must be worked out when they are read, not when
    // the value is made.
    LNDatetime dt(*nsf::parseIso("2008-01-15T15:04:05Z"));
    {
        EasternTime zone;
        EXPECT_EQ(10, dt.GetHour());
        EXPECT_EQ("01/15/2008 10:04:05 AM", text(dt.GetText()));
    }
    std::optional<std::string> old;
    if (const char* tz = std::getenv("TZ")) old = tz;
    setenv("TZ", "UTC0", 1);
    tzset();
    // Under UTC0 the same instant reads as 15:04:05.
    EXPECT_EQ(15, dt.GetHour());
    EXPECT_EQ("01/15/2008 03:04:05 PM", text(dt.GetText()));
    // Restores TZ the same way the EasternTime destructor does.
    old ? setenv("TZ", old->c_str(), 1) : unsetenv("TZ");
    tzset();
}

TEST(Datetime, LocalPartsNameTheSameInstant) {
    EasternTime zone;
    LNDatetime dt;
    ASSERT_EQ(LNNOERROR, dt.SetDate(3, 15, 2008));
    // Once only the date is set, the text shows only the date.
    EXPECT_EQ("03/15/2008", text(dt.GetText()));
    ASSERT_EQ(LNNOERROR, dt.SetTime(11, 4, 5, 0));
    EXPECT_EQ("03/15/2008 11:04:05 AM", text(dt.GetText()));
    // 11:04:05 local time in daylight saving plus 4 hours gives 15:04:05 GMT, the same instant as
    // the parsed value.
    EXPECT_EQ(nsf::unixHundredths(*nsf::parseIso("2008-03-15T15:04:05Z")),
              nsf::unixHundredths(dt.GetTIMEDATE()));
    // The offset kept is the standard one, -300 minutes, with the daylight-saving flag set beside
    // it.
    EXPECT_EQ(-300, nsf::zoneOffsetMinutes(dt.GetTIMEDATE()));
    EXPECT_TRUE(nsf::observesDaylightSaving(dt.GetTIMEDATE()));

    // A copy made from the TIMEDATE alone gives back the same local parts.
    LNDatetime copy(dt.GetTIMEDATE());
    EXPECT_EQ((std::vector<LNINT>{3, 15, 2008, 11, 4, 5}),
              (std::vector<LNINT>{copy.GetMonth(), copy.GetDay(), copy.GetYear(), copy.GetHour(),
                                  copy.GetMinute(), copy.GetSecond()}));
    // February 30 and hour 24 are both rejected with LNERR_INVALID_DATETIME.
    EXPECT_EQ(LNERR_INVALID_DATETIME, dt.SetDate(2, 30, 2008));
    EXPECT_EQ(LNERR_INVALID_DATETIME, dt.SetTime(24, 0, 0, 0));
}

TEST_F(LNTest, DateItemsAndTheSentDate) {
    EasternTime zone;
    LNDatabase db = openLocal();
    LNDocument doc = openDoc(db, fx.memo);
    LNDatetimes dates;
    ASSERT_EQ(LNNOERROR, doc.GetItem("Dates", &dates));
    LNString joined;
    dates.GetText(&joined, ";");
    // The second value is date-only, so it prints without a time.
    EXPECT_EQ("01/15/2008 10:04:05 AM;03/15/2008", text(joined));

    LNMailMessage mail(doc);
    LNDatetime sent;
    // GetDateSent gives the memo's PostedDate, shown here in the local zone.
    ASSERT_EQ(LNNOERROR, mail.GetDateSent(&sent));
    EXPECT_EQ("03/15/2008 11:04:05 AM", text(sent.GetText()));
    LNMailMessage unsent(openDoc(db, fx.list));
    // The to-do note has no PostedDate, so its status is ITEM_NOT_FOUND.
    EXPECT_EQ(LNERR_ITEM_NOT_FOUND, unsent.GetDateSent(&sent));
}

TEST_F(LNTest, ReadingThroughTheApiChangesNoByte) {
    base::Bytes before = readAll(fx.localPath);
    {
        LNDatabase db = openLocal();
        LNViewFolderArray views;
        db.GetViewFolders(&views);
        for (LNINT i = 0; i < views.GetCount(); ++i) {
            LNViewFolder v = views[i];
            v.Open();
            for (LNINT e = 0; e < v.GetEntryCount(); ++e) {
                LNDocument d;
                // Any nonzero status counts as true, so this skips the stale 7777 entry and any
                // note that fails to open.
                if (v[e].GetDocument(&d) || d.Open()) continue;
                LNAttachmentArray a;
                d.GetAttachments(&a);
                for (LNINT k = 0; k < d.GetItemCount(); ++k) {
                    LNItem item;
                    d.GetItem(k, &item);
                }
            }
        }
        // The database is closed before the file is read again.
        db.Close();
    }
    EXPECT_EQ(before, readAll(fx.localPath));
}
