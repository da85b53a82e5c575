/*
 * Checks how the folder scan decides which views and folders of a database it takes, and what
 * icon, display name and progress it gives them. It tests the free functions scanIncludes,
 * folderIcon, displayName, scanPercent and listingPercent first, then scanFolders on the fixture
 * mailbox. scanFolders takes a database path, a server name, an optional list for the found folder
 * paths and a last field that is 0 for a visible scan and 1 for a silent one. A visible scan
 * reports each taken folder to the tree sink, a percent per database element and a status text per
 * taken folder to the progress sink.
 */
#include <gtest/gtest.h>

#include "notes/folders.h"
#include "reader_fixture.h"

namespace notes {
namespace {

using notestest::ReaderTest;
using notestest::Recorder;

// The second argument marks a folder and the third asks for every view. A folder is taken whatever
// its name, and each view dropped by default is taken once the third argument is set, as the
// ($Inbox) and ($Calendar) pairs show.
TEST(FolderScan, IncludesViewsByName) {
    struct Case {
        const char* name;
        bool folder;
        bool allViews;
        bool included;
    };
    // Name matching is case-sensitive ("my contacts" is dropped) and depends on where the known
    // name stands: "Old ($Meetings)" is dropped though "($Meetings)" is taken, while
    // "Mail\($JunkMail) old" is taken.
    for (const Case& c : std::initializer_list<Case>{
             {"($Inbox)", true, false, true},
             {"($Inbox)", false, false, false},
             {"($Inbox)", false, true, true},
             {"($Meetings)", false, false, true},
             {"Old ($Meetings)", false, false, false},
             {"($Calendar)", false, false, false},
             {"($Calendar)", false, true, true},
             {"($All)", false, false, true},
             {"($Sent)", false, false, true},
             {"($Drafts)", false, false, true},
             {"Mail\\($JunkMail) old", false, false, true},
             {"($ToDo)", false, false, true},
             {"($Journal)", false, false, true},
             {"($Follow-Up)", false, false, true},
             {"My Contacts", false, false, true},
             {"my contacts", false, false, false},
             {"By Diary Date", false, false, true},
             {"By Category", false, false, true},
             {"All Documents", false, false, true},
             {"($Alarms)", false, false, false},
             {"Anything", true, false, true},
         }) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.included, scanIncludes(c.name, c.folder, c.allViews));
    }
}

// For names it does not know, folderIcon chooses by entry count: 2 with entries and 1 when empty,
// so "Projects" gives 2 for 4 entries and 1 for none.
TEST(FolderScan, IconsByNameAndEntries) {
    struct Case {
        const char* name;
        long entries;
        ItemKind icon;
    };
    // Known names keep their icon whatever the count, e.g. ($Drafts) stays 1 with 12 entries. The
    // match is case-sensitive, so "($inbox)" falls back to the generic rule and gets 2, and ($All)
    // behaves as a generic name.
    for (const Case& c : std::initializer_list<Case>{
             {"($Inbox)", 0, 8},
             {"($Sent)", 5, 10},
             {"($Trash)", 5, 7},
             {"($JunkMail)", 0, 7},
             {"My Contacts", 0, 4},
             {"($Alarms)", 3, 3},
             {"($Calendar)", 0, 3},
             {"($Meetings)", 3, 3},
             {"($Drafts)", 12, 1},
             {"($ToDo)", 2, 5},
             {"By Diary Date", 0, 9},
             {"Projects", 4, 2},
             {"Projects", 0, 1},
             {"($inbox)", 4, 2},
             {"($All)", 0, 1},
         }) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.icon, folderIcon(c.name, c.entries));
    }
}

// Only exact, case-sensitive matches of whole names are renamed; ($Meetings) is shown as
// "Calendar", while ($Calendar) itself, a differently cased name and a name under another folder
// come back unchanged.
TEST(FolderScan, DisplayNamesOfSystemViews) {
    struct Case {
        const char* name;
        const char* shown;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"($Inbox)", "Inbox"},
             {"($All)", "All"},
             {"($Sent)", "Sent"},
             {"($Trash)", "Trash"},
             {"My Contacts", "My Contacts"},
             {"($Alarms)", "Alarms"},
             {"($JunkMail)", "Junk Mails"},
             {"($Drafts)", "Drafts"},
             {"($Meetings)", "Calendar"},
             {"($ToDo)", "To Do"},
             {"($Journal)", "Journals"},
             {"($Follow-Up)", "Follow Up"},
             {"($Calendar)", "($Calendar)"},
             {"($INBOX)", "($INBOX)"},
             {"Projects\\($Inbox)", "Projects\\($Inbox)"},
         }) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.shown, displayName(c.name));
    }
}

// scanPercent gives (index + 1) * 100 / count in whole numbers, so 1 of 3 is 66, the last element
// reaches 100 and a count of 0 gives 0. The listing values fit (index + 1) * 100 / (count + 4): 1
// of 3 gives 200 / 7 = 28, the last of 10,000 gives 99 and a count of 0 gives 25, so a listing
// ends below 100.
TEST(FolderScan, ProgressArithmetic) {
    struct Case {
        long index, count;
        int scan, listing;
    };
    for (const Case& c : std::initializer_list<Case>{
             {0, 1, 100, 20},  // a folder of one document stops at 20
             {0, 3, 33, 14},
             {1, 3, 66, 28},
             {2, 3, 100, 42},
             {9999, 10000, 100, 99},
             {0, 0, 0, 25},
         }) {
        SCOPED_TRACE(std::to_string(c.index) + " of " + std::to_string(c.count));
        EXPECT_EQ(c.scan, scanPercent(c.index, c.count));
        EXPECT_EQ(c.listing, listingPercent(c.index, c.count));
    }
}

// Of the twelve collections the default scan drops the ($Inbox) view, ($Calendar) and "Old
// ($Meetings)", so nine paths remain, in the order the collections were written, each with a
// trailing backslash.
TEST_F(ReaderTest, VisibleScanFillsListTreeAndProgress) {
    Recorder rec;
    std::vector<FolderPath> paths;
    reader.treeWindow = &rec;
    reader.progressWindow = &rec;
    ASSERT_EQ(1, reader.scanFolders({box.path, "", &paths, 0})) << reader.lastError;
    EXPECT_EQ((std::vector<FolderPath>{"($Inbox)\\", "($Meetings)\\", "($All)\\", "($Drafts)\\",
                                       "Projects\\", "Projects\\Alpha\\", "My Contacts\\",
                                       "By Diary Date\\", "Single\\"}),
              paths);
    // Each node carries the icon from folderIcon and the entry count as written, so the ($Inbox)
    // folder counts 3 although one entry names no document, and the empty "Projects" folder gets
    // icon 1.
    EXPECT_EQ((std::vector<Recorder::Node>{{"($Inbox)\\", 8, 3},
                                           {"($Meetings)\\", 3, 1},
                                           {"($All)\\", 2, 6},
                                           {"($Drafts)\\", 1, 1},
                                           {"Projects\\", 1, 0},
                                           {"Projects\\Alpha\\", 2, 2},
                                           {"My Contacts\\", 4, 1},
                                           {"By Diary Date\\", 9, 1},
                                           {"Single\\", 2, 1}}),
              rec.nodes);
    // One position per element of the database, included or not; the last reaches 100.
    EXPECT_EQ((std::vector<int>{8, 16, 25, 33, 41, 50, 58, 66, 75, 83, 91, 100}), rec.percents);
    // One status text per taken folder; the third, after ($Inbox), ($Meetings) and ($All), counts
    // three folders and 3 + 1 + 6 = 10 items and names the last folder without its backslash.
    ASSERT_EQ(9u, rec.texts.size());
    EXPECT_EQ(
        "Please wait, the file is being scanned for emails and other items ...\r\n\r\n"
        "Total Folder Found     :3  Total Email Found    :10\r\n"
        "Last Folder Found     :($All)",
        rec.texts[2]);
    // A successful scan leaves the database open for later listings.
    EXPECT_EQ(1, reader.databaseOpen);
}

// With includeAllViews set, all twelve collections are taken, and the ($Calendar) view lands
// third, right after both ($Inbox) collections.
TEST_F(ReaderTest, SilentScanAndAllViews) {
    Recorder rec;
    reader.treeWindow = &rec;
    reader.progressWindow = &rec;
    reader.includeAllViews = 1;
    std::vector<FolderPath> paths;
    // The sinks stay attached, yet the silent scan reports nothing to them.
    ASSERT_EQ(1, reader.scanFolders({box.path, "", &paths, 1}));
    EXPECT_EQ(12u, paths.size());
    EXPECT_EQ("($Calendar)\\", paths[2]);
    EXPECT_TRUE(rec.nodes.empty());
    EXPECT_TRUE(rec.percents.empty());
    EXPECT_TRUE(rec.texts.empty());
}

// A database whose only note is a document and which holds no collection still scans successfully
// and yields no paths.
TEST_F(ReaderTest, ScanOfDatabaseWithoutViews) {
    std::string empty = box.dir + "/empty.nsf";
    {
        nsf::NsfWriter w(empty);
        w.addNote({nsf::textItem("Subject", "alone")});
        w.finish();
    }
    std::vector<FolderPath> paths;
    EXPECT_EQ(1, reader.scanFolders({empty, "", &paths, 0}));
    EXPECT_TRUE(paths.empty());
}

TEST_F(ReaderTest, StopBeforeAndDuringTheScan) {
    std::vector<FolderPath> paths;
    reader.lastError = "earlier";
    reader.stopRequested = 1;
    // A stop asked before the scan makes it return 0 without writing lastError or any path.
    EXPECT_EQ(0, reader.scanFolders({box.path, "", &paths, 0}));
    EXPECT_EQ("earlier", reader.lastError);
    EXPECT_TRUE(paths.empty());

    reader.stopRequested = 0;
    Recorder rec;
    // The Recorder runs this hook after storing each node, so the stop is asked just after the
    // second folder is reported.
    rec.onNode = [&] {
        if (rec.nodes.size() == 2) reader.stopRequested = 1;
    };
    reader.treeWindow = &rec;
    // A stop during the scan still counts as success, and the folders taken before it are kept.
    EXPECT_EQ(1, reader.scanFolders({box.path, "", &paths, 0}));
    EXPECT_EQ((std::vector<FolderPath>{"($Inbox)\\", "($Meetings)\\"}), paths);
}

// Each failing case follows a successful silent scan, so it also checks that a failed open closes
// the database that was open while the session stays ready.
TEST_F(ReaderTest, ScanFailuresLeaveTheNotesMessage) {
    std::string corrupt = box.dir + "/corrupt.nsf";
    std::ofstream(corrupt) << "this is not a database";
    std::string truncated = box.dir + "/truncated.nsf";
    std::filesystem::copy_file(box.path, truncated);
    // Keeping only the first 2048 bytes of a real database gives a file with its start and nothing
    // more.
    std::filesystem::resize_file(truncated, 2048);
    struct Case {
        std::string path, server, error;
    };
    for (const Case& c : std::vector<Case>{
             {box.dir + "/missing.nsf", "", "File does not exist"},
             {box.dir, "", "The path names a folder, not a database file"},
             {corrupt, "", "File is not a Notes database"},
             {truncated, "", ""},
             {"mail/jdoe.nsf", "NOSUCH/ACME", "Unable to find path to server"},
             {"../mail.nsf", "MAILSRV/ACME", "The database path is not valid on the server"},
         }) {
        SCOPED_TRACE(c.path);
        ASSERT_EQ(1, reader.scanFolders({box.path, "", nullptr, 1}));
        std::vector<FolderPath> paths;
        EXPECT_EQ(0, reader.scanFolders({c.path, c.server, &paths, 0}));
        // The truncated file's message is not pinned; any non-empty text passes.
        if (!c.error.empty()) {
            EXPECT_EQ(c.error, reader.lastError);
        }
        EXPECT_FALSE(reader.lastError.empty());
        EXPECT_EQ(0, reader.databaseOpen);
        EXPECT_EQ(1, reader.sessionReady);
    }
}

TEST_F(ReaderTest, SecondScanClosesTheFirstDatabase) {
    open();
    // The copy reports closed once the reader closes its database, so both handles refer to the
    // same open database.
    LNDatabase first = reader.database;
    ASSERT_TRUE(first.IsOpen());
    std::vector<FolderPath> paths;
    // The server path resolves through the client configuration to the copy under srv/mail, which
    // holds the same nine taken folders.
    ASSERT_EQ(1, reader.scanFolders({"mail/jdoe.nsf", "MAILSRV/ACME", &paths, 1}));
    EXPECT_FALSE(first.IsOpen());
    EXPECT_TRUE(reader.database.IsOpen());
    EXPECT_EQ("mail/jdoe.nsf", toWide(reader.database.GetFilepath()));
    EXPECT_EQ(9u, paths.size());
}

}  // namespace
}  // namespace notes
