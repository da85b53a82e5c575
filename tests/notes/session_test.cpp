/*
 * Checks the conversions between UTF-8 and the Notes character set, the status texts, and the
 * session lifecycle of NotesReader: starting, restarting, stopping and closing, and listing
 * servers and their database files from the client configuration. Most tests use the ReaderTest
 * fixture, whose session is already started on the fixture mailbox's configuration.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "platform/base/text.h"
#include "platform/notes/lmbcs/lmbcs.h"
#include "reader_fixture.h"

namespace notes {
namespace {

using notestest::ReaderTest;

TEST(Text, ToWideConvertsWholeTexts) {
    // Far beyond the 65535 characters of a fixed 131072-byte buffer, with characters of every
    // UTF-8 length so that a cut or a miscount shows.
    std::string utf8;
    for (int i = 0; i < 40000; ++i) utf8 += i % 2 ? "aé€" : "中b";
    utf8 += "END";
    auto lmbcs = nsf::utf8ToLmbcs(utf8);
    ASSERT_TRUE(lmbcs.has_value());
    std::string wide = toWide(LNString(*lmbcs));
    // Equal sizes show that no character was cut or doubled before the content is compared.
    EXPECT_EQ(utf8.size(), wide.size());
    EXPECT_EQ(utf8, wide);
    EXPECT_EQ(*lmbcs, toNotes(wide).GetBytes());
}

TEST(Text, UntranslatableBytesArriveAsWindows1252) {
    struct Case {
        std::string lmbcs, wide;
    };
    // A zero byte ends the text, as the case whose tail is missing shows; every result must also
    // be valid UTF-8 whatever bytes come in.
    for (const Case& c : std::vector<Case>{
             {"", ""},
             {"plain", "plain"},
             {std::string("Markus M\x14\xD8", 10), "Markus M\x14\xC3\x98"},
             {std::string("Price \x14\x82", 8), "Price \x14\xE2\x80\x9A"},
             {std::string("cut\x14\xD8\x00tail", 10), "cut\x14\xC3\x98"},
             {std::string("\x81\x8D\x8F\x90\x9D\x14", 6),
              "\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D\x14"},
         }) {
        SCOPED_TRACE(c.wide);
        std::string wide = toWide(LNString(c.lmbcs));
        EXPECT_EQ(c.wide, wide);
        EXPECT_TRUE(base::isValidUtf8(wide));
    }
}

// An empty text and a text ending in an incomplete UTF-8 sequence both give a null string; a
// backslash passes through untouched.
TEST(Text, ToNotes) {
    EXPECT_TRUE(toNotes("").IsNull());
    EXPECT_TRUE(toNotes("bad \xC3").IsNull());
    EXPECT_EQ("Projects\\Alpha", toNotes("Projects\\Alpha").GetBytes());
    EXPECT_EQ("Grüße €", nsf::fromLNString(toNotes("Grüße €")));
}

// An unknown code is written in uppercase hexadecimal, and every code of the looped range yields
// at most 511 bytes.
TEST(Text, StatusTexts) {
    EXPECT_EQ("File does not exist", statusText(LNERR_FILE_NOT_FOUND));
    EXPECT_EQ("Unknown error 0xC0FFEE00", statusText(0xC0FFEE00));
    for (LNSTATUS s = 0xC0000100; s < 0xC0000200; ++s) EXPECT_LE(statusText(s).size(), 511u);
}

// An unparsable and a missing configuration fail alike, with the same fixed text, no session and a
// status other than LNNOERROR.
TEST(Session, StartFailsWithItsOwnText) {
    std::string dir = notestest::scratchDir("SessionStartFails");
    std::string broken = dir + "/notes.json";
    std::ofstream(broken) << "{ not json";
    for (const std::string& config : {broken, dir + "/missing.json"}) {
        SCOPED_TRACE(config);
        NotesReader reader;
        EXPECT_EQ(0, reader.startSession(config));
        EXPECT_EQ("Unable to initlise lotus notes", reader.lastError);
        EXPECT_EQ(0, reader.sessionReady);
        EXPECT_NE(LNNOERROR, reader.lastStatus);
    }
}

// A second start closes the open database and leaves a ready session, on which a new scan
// succeeds.
TEST_F(ReaderTest, StartingTwiceTearsTheFirstSessionDown) {
    open();
    LNDatabase first = reader.database;
    ASSERT_TRUE(first.IsOpen());
    ASSERT_EQ(1, reader.startSession(box.config));
    EXPECT_FALSE(first.IsOpen());
    EXPECT_EQ(0, reader.databaseOpen);
    EXPECT_EQ(1, reader.sessionReady);
    open();
}

// A stop asked beforehand makes the start return 0 with no session and no error text written.
TEST_F(ReaderTest, StopDuringStartGivesNoSession) {
    reader.stopRequested = 1;
    reader.lastError = "";
    EXPECT_EQ(0, reader.startSession(box.config));
    EXPECT_EQ("", reader.lastError);
    EXPECT_EQ(0, reader.sessionReady);
}

// After closeAll, calls that need a session fail with the not-initialized text.
TEST_F(ReaderTest, CloseAllEndsTheSession) {
    open();
    reader.closeAll();
    EXPECT_EQ(0, reader.databaseOpen);
    EXPECT_EQ(0, reader.sessionReady);
    std::vector<std::string> servers;
    EXPECT_EQ(0, reader.findServers(servers));
    EXPECT_EQ("The Notes session is not initialized", reader.lastError);
    reader.closeAll();  // a second teardown does nothing
}

// Servers are appended after what the list already holds, in the order of the configuration.
TEST_F(ReaderTest, FindServers) {
    std::vector<std::string> servers{"kept"};
    ASSERT_EQ(1, reader.findServers(servers));
    EXPECT_EQ((std::vector<std::string>{"kept", "MAILSRV/ACME", "EMPTY/ACME", "GONE/ACME"}),
              servers);
}

// The server name is matched regardless of case. Paths are relative to the server's directory with
// forward slashes and names are the bare file names, both in the same order, with non-ASCII file
// names kept.
TEST_F(ReaderTest, FindServerFiles) {
    std::filesystem::copy_file(box.path, box.dir + "/srv/mail/jürgen größ.nsf");
    std::vector<std::string> paths, names;
    ASSERT_EQ(1, reader.findServerFiles("mailsrv/acme", paths, names)) << reader.lastError;
    EXPECT_EQ((std::vector<std::string>{"asmith.nsf", "mail/jdoe.nsf", "mail/jürgen größ.nsf"}),
              paths);
    EXPECT_EQ((std::vector<std::string>{"asmith.nsf", "jdoe.nsf", "jürgen größ.nsf"}), names);
    // A path found this way opens on the server.
    EXPECT_EQ(1, reader.scanFolders({paths[1], "MAILSRV/ACME", nullptr, 1}));
}

// An empty server directory, a missing one and an unknown server each give their own text and
// leave both lists empty.
TEST_F(ReaderTest, ServerFileFailures) {
    struct Case {
        const char* server;
        const char* error;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"EMPTY/ACME", "No file found in selected server"},
             {"GONE/ACME", "Server not responding"},
             {"NOSUCH/ACME", "Unable to find path to server"},
         }) {
        SCOPED_TRACE(c.server);
        std::vector<std::string> paths, names;
        EXPECT_EQ(0, reader.findServerFiles(c.server, paths, names));
        EXPECT_EQ(c.error, reader.lastError);
        EXPECT_TRUE(paths.empty());
        EXPECT_TRUE(names.empty());
    }
}

// A file on the server that is no Notes database is named apart; the search lists the rest and
// steps its progress once per database.
TEST_F(ReaderTest, UnreadableServerFileIsNamedAndTheRestListed) {
    std::ofstream(box.dir + "/srv/mail/broken.nsf") << "not a database";
    struct Steps : ProgressSink {
        void setProgress(int percent) override { percents.push_back(percent); }
        void setProgressText(const std::string&) override {}
        std::vector<int> percents;
    } steps;
    reader.progressWindow = &steps;
    std::vector<std::string> paths, names, unreadable;
    ASSERT_EQ(1, reader.findServerFiles("MAILSRV/ACME", paths, names, &unreadable))
        << reader.lastError;
    reader.progressWindow = nullptr;
    EXPECT_EQ((std::vector<std::string>{"asmith.nsf", "mail/jdoe.nsf"}), paths);
    EXPECT_EQ((std::vector<std::string>{"asmith.nsf", "jdoe.nsf"}), names);
    EXPECT_EQ(std::vector<std::string>{"mail/broken.nsf"}, unreadable);
    // Three .nsf files are examined, the broken one included, so progress steps by a third: 33,
    // 66, 100.
    EXPECT_EQ((std::vector<int>{33, 66, 100}), steps.percents);
    // Without a list for them the unreadable are left out all the same.
    paths.clear();
    names.clear();
    ASSERT_EQ(1, reader.findServerFiles("MAILSRV/ACME", paths, names));
    EXPECT_EQ(2u, paths.size());
}

// A stop asked before the search still returns 1, and whatever was gathered keeps paths and names
// the same length.
TEST_F(ReaderTest, StoppedServerFileSearchKeepsListsAligned) {
    std::vector<std::string> paths, names;
    reader.stopRequested = 1;
    EXPECT_EQ(1, reader.findServerFiles("MAILSRV/ACME", paths, names));
    EXPECT_EQ(paths.size(), names.size());
}

}  // namespace
}  // namespace notes
