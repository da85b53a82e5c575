/*
 * Checks listFolderItems, which finds a folder or view of the open database by its path and turns
 * each document in it into a PreviewRow of kind, note ID and five column texts, put either into a
 * vector or into a row sink. ListingTest fixes the time zone and opens the fixture mailbox before
 * each test, so dates render the same everywhere. The listing reports progress, honours
 * stopRequested and takes contact texts through the replaceable contactRowTexts function. A thread
 * other than the one that started the session must set up a NotesThread first.
 */
#include <gtest/gtest.h>

#include <thread>

#include "reader_fixture.h"

namespace notes {
namespace {

using notestest::ReaderTest;
using notestest::Recorder;

class ListingTest : public ReaderTest {
protected:
    void SetUp() override {
        ReaderTest::SetUp();
        // TZ is set to UTC and tzset called before any date is formatted, so stored UTC times
        // print as they are, e.g. 10:04:05Z as 10:04:05 AM.
        setenv("TZ", "UTC", 1);
        tzset();
        open();
    }
};

// Rows follow the order of the ($All) collection. Column 0 holds the sender's or contact's name,
// column 1 the cleaned subject or company, column 2 a date chosen by kind or a contact's address,
// column 3 the document size and column 4 one line per attachment.
TEST_F(ListingTest, RowsWithTheDateColumnOfTheirKind) {
    std::vector<PreviewRow> rows;
    ASSERT_EQ(1, reader.listFolderItems("($All)\\", rows));
    ASSERT_EQ(6u, rows.size());
    struct Expected {
        nsf::NOTEID id;
        ItemKind kind;
        const char* from;
        const char* subject;
        const char* date;
        const char* attachments;
    };
    // Mail shows PostedDate with its time, a meeting its STARTDATETIME rather than PostedDate, a
    // task its date-only STARTDATETIME rather than DueDate, and a journal its DiaryDate because
    // TimeCreated is empty. Attachment lines give the name and byte size, 12 and 70 here, each
    // followed by a space and CRLF.
    const Expected expected[] = {
        {box.mail, kMail, "Bob Meyer", "Quarterly  report", "03/15/2008 10:04:05 AM",
         "plan.txt Size :12 \r\nlogo.png Size :70 \r\n"},
        {box.draft, kMail, "Ann Lee", "Draft", "", ""},  // never sent: no date
        {box.meeting, kCalendar, "Bob Meyer", "Design review", "03/18/2008 02:00:00 PM", ""},
        {box.task, kTask, "", "Contract", "03/17/2008", ""},
        {box.journal, kJournal, "", "First day", "03/15/2008", ""},
        {box.contact, kContact, "Greta Schmidt", "Acme GmbH", "greta@acme.example", ""},
    };
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(expected[i].subject);
        EXPECT_EQ(expected[i].id, rows[i].noteId);
        EXPECT_EQ(expected[i].kind, rows[i].kind);
        EXPECT_EQ(expected[i].from, rows[i].columns[0]);
        EXPECT_EQ(expected[i].subject, rows[i].columns[1]);
        EXPECT_EQ(expected[i].date, rows[i].columns[2]);
        EXPECT_EQ(expected[i].attachments, rows[i].columns[4]);
        LNDocument doc = document(rows[i].noteId);
        // Column 3 is the size the API reports for the opened document, written in decimal.
        EXPECT_EQ(std::to_string(doc.GetSize()), rows[i].columns[3]);
    }
}

TEST_F(ListingTest, FolderPathWithOrWithoutItsBackslash) {
    for (const char* path : {"Projects\\Alpha\\", "Projects\\Alpha"}) {
        SCOPED_TRACE(path);
        std::vector<PreviewRow> rows;
        EXPECT_EQ(1, reader.listFolderItems(path, rows));
        ASSERT_EQ(2u, rows.size());
        EXPECT_EQ(box.mail, rows[0].noteId);
        EXPECT_EQ(box.task, rows[1].noteId);
    }
}

TEST_F(ListingTest, NothingForMissingOrMisspelledFolders) {
    reader.lastError = "earlier";
    // Lookup is case-sensitive, and an empty path or a lone backslash finds nothing; each miss
    // returns 0 with no rows and leaves lastError as it was.
    for (const char* path : {"Nope\\", "projects\\alpha\\", "", "\\"}) {
        SCOPED_TRACE(path);
        std::vector<PreviewRow> rows;
        EXPECT_EQ(0, reader.listFolderItems(path, rows));
        EXPECT_TRUE(rows.empty());
    }
    EXPECT_EQ("earlier", reader.lastError);
}

// Two collections are named ($Inbox); the rows come from the folder, whose entry 9999 names no
// document and is skipped without failing the listing.
TEST_F(ListingTest, StaleEntriesAreSkippedAndTheRestListed) {
    std::vector<PreviewRow> rows;
    ASSERT_EQ(1, reader.listFolderItems("($Inbox)\\", rows));
    ASSERT_EQ(2u, rows.size());
    EXPECT_EQ(box.mail, rows[0].noteId);
    EXPECT_EQ(box.draft, rows[1].noteId);
}

// One entry gives only 20, and the six entries of ($All) step by 10 up to 60, matching
// listingPercent.
TEST_F(ListingTest, ProgressStaysBelowHundred) {
    Recorder rec;
    reader.progressWindow = &rec;
    ASSERT_EQ(1, reader.listFolderItems("Single\\", rec));
    EXPECT_EQ((std::vector<int>{20}), rec.percents);
    rec.percents.clear();
    ASSERT_EQ(1, reader.listFolderItems("($All)\\", rec));
    EXPECT_EQ((std::vector<int>{10, 20, 30, 40, 50, 60}), rec.percents);
}

TEST_F(ListingTest, StopBeforeAndDuringTheListing) {
    Recorder rec;
    reader.stopRequested = 1;
    // A stop asked before the listing returns 0 with no row; one asked during it returns 1 with
    // the rows added so far.
    EXPECT_EQ(0, reader.listFolderItems("($All)\\", rec));
    EXPECT_TRUE(rec.rows.empty());

    reader.stopRequested = 0;
    // onRow runs after the row is stored, so the stop follows the second row.
    rec.onRow = [&] {
        if (rec.rows.size() == 2) reader.stopRequested = 1;
    };
    EXPECT_EQ(1, reader.listFolderItems("($All)\\", rec));
    EXPECT_EQ(2u, rec.rows.size());
}

TEST_F(ListingTest, ContactTextsComeThroughTheReplaceableSeam) {
    // The three texts this function returns become columns 0 to 2 as they are.
    reader.contactRowTexts = [](const ContactRecord& c) {
        return std::array<std::string, 3>{"[" + c[6] + "]", c[31], "-"};
    };
    std::vector<PreviewRow> rows;
    ASSERT_EQ(1, reader.listFolderItems("My Contacts\\", rows));
    ASSERT_EQ(1u, rows.size());
    EXPECT_EQ("[Greta]", rows[0].columns[0]);
    EXPECT_EQ("Berlin", rows[0].columns[1]);
    EXPECT_EQ("-", rows[0].columns[2]);
}

// The first thread sets up its NotesThread and can list and query servers; the second does not and
// is refused with the not-initialized text, though the session is ready on the main thread.
TEST_F(ListingTest, WorkerThreadsSetUpTheirNotesThread) {
    std::vector<PreviewRow> rows;
    std::vector<std::string> with, without;
    int withResult = 0, withoutResult = 0;
    std::thread([&] {
        NotesThread notesThread;
        EXPECT_TRUE(notesThread.ok());
        reader.listFolderItems("($All)\\", rows);
        withResult = reader.findServers(with);
    }).join();
    EXPECT_EQ(6u, rows.size());
    EXPECT_EQ(1, withResult);
    EXPECT_EQ(3u, with.size());
    std::thread([&] { withoutResult = reader.findServers(without); }).join();
    EXPECT_EQ(0, withoutResult);
    EXPECT_EQ("The Notes session is not initialized", reader.lastError);
}

}  // namespace
}  // namespace notes
