/*
 * Builds the fixture mailbox through the NSF writer, writes a client configuration naming three
 * servers, and provides ReaderTest, whose SetUp makes a fresh mailbox per test and starts a
 * session on its configuration. Recorder stands in for the tree, progress and row sinks, storing
 * each call in order, with hooks that let a test react mid-scan. Tests that list or read documents
 * call open() first, so the reader has the mailbox open.
 */
#pragma once
// A small mailbox made with the NSF writer, a client configuration with one server folder, and
// a NotesReader whose session is started on it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "notes/notes_reader.h"
#include "platform/notes/api/nsfwriter.h"
#include "tests/support/scratch.h"

namespace notestest {

inline std::string scratchDir(const std::string& name) {
    // The directory is named after the test through freshScratchDir.
    return testsupport::freshScratchDir("notes", name).string();
}

inline nsf::TIMEDATE iso(const char* text) {
    // The parsed result is dereferenced unchecked, so callers pass only valid ISO texts.
    return *nsf::parseIso(text);
}

// Records what a visible scan or a listing reports.
struct Recorder : notes::FolderTreeSink, notes::ProgressSink, notes::PreviewRowSink {
    struct Node {
        std::string path;
        // icon is kept as an int, so expected nodes are written with plain numbers.
        int icon;
        long entries;
        // The defaulted comparison lets tests compare whole node lists with EXPECT_EQ.
        bool operator==(const Node&) const = default;
    };
    void addFolder(const notes::FolderPath& path, notes::ItemKind icon, long entries) override {
        nodes.push_back({path, icon, entries});
        // The hook runs after the node is stored, so it sees the new count.
        if (onNode) onNode();
    }
    void setProgress(int percent) override { percents.push_back(percent); }
    void setProgressText(const std::string& text) override { texts.push_back(text); }
    void addRow(notes::PreviewRow row) override {
        rows.push_back(std::move(row));
        if (onRow) onRow();
    }
    std::vector<Node> nodes;
    std::vector<int> percents;
    std::vector<std::string> texts;
    std::vector<notes::PreviewRow> rows;
    std::function<void()> onNode, onRow;
};

struct Mailbox {
    std::string dir, config, path;
    // Note IDs stay 0 until makeMailbox assigns them from addNote.
    nsf::NOTEID mail = 0, draft = 0, meeting = 0, task = 0, journal = 0, contact = 0;
};

inline Mailbox makeMailbox(const std::string& name) {
    using namespace nsf;
    Mailbox m;
    m.dir = scratchDir(name);
    // srv/mail and empty back the servers of the configuration below; nowhere is never created.
    std::filesystem::create_directories(m.dir + "/srv/mail");
    std::filesystem::create_directories(m.dir + "/empty");
    m.path = m.dir + "/mail.nsf";
    {
        NsfWriter w(m.path);
        w.setTitle("Test mail");
        // The two attachments of 12 and 70 bytes give the sizes the listing tests check.
        m.mail = w.addNote({
            textItem("From", "CN=Bob Meyer/O=Acme"),
            textListItem("SendTo", {"CN=Ann Lee/O=Acme", "carl@example.com"}),
            textItem("Subject", "Quarterly\r\nreport"),
            timeItem("PostedDate", iso("2008-03-15T10:04:05Z")),
            attachFile(w, "plan.txt", base::asBytes("twelve bytes")),
            attachFile(w, "logo.png", base::Bytes(70, 1)),
        });
        // The draft has no PostedDate, so its date column stays empty.
        m.draft = w.addNote({textItem("From", "CN=Ann Lee/O=Acme"), textItem("Subject", "Draft")});
        // The meeting carries a PostedDate as well, letting the listing test check that
        // STARTDATETIME is shown instead.
        m.meeting = w.addNote({
            textItem("From", "CN=Bob Meyer/O=Acme"),
            textItem("Subject", "Design review"),
            textItem("Location", "Room 4"),
            timeItem("STARTDATETIME", iso("2008-03-18T14:00:00Z")),
            timeItem("EndDateTime", iso("2008-03-18T15:30:00Z")),
            timeItem("PostedDate", iso("2008-03-01T09:00:00Z")),
        });
        m.task = w.addNote({
            textItem("Subject", "Contract"),
            timeItem("STARTDATETIME", dateOnly(2008, 3, 17)),
            timeItem("DueDate", dateOnly(2008, 3, 21)),
        });
        m.journal = w.addNote({
            textItem("Subject", "First day"),
            textItem("TimeCreated", ""),  // present but empty: the diary date shows instead
            timeItem("DiaryDate", dateOnly(2008, 3, 15)),
        });
        // FullName holds a canonical and a plain form; the contact row shows the common name.
        m.contact = w.addNote({
            textItem("FirstName", "Greta"),
            textItem("MiddleInitial", "M"),
            textListItem("FullName", {"CN=Greta Schmidt/O=Acme", "Greta Schmidt"}),
            textItem("CompanyName", "Acme GmbH"),
            textItem("InternetAddress", "greta@acme.example"),
            textItem("Location", "Berlin"),
        });
        // The second argument marks a folder; ($Inbox) exists as both a folder and a view with
        // different entries, which the scan and listing tests tell apart. Twelve collections are
        // written in all.
        w.addCollection("($Inbox)", true, {m.mail, 9999, m.draft});  // 9999: a stale entry
        w.addCollection("($Inbox)", false, {m.mail});
        w.addCollection("($Calendar)", false, {m.meeting});
        w.addCollection("($Meetings)", false, {m.meeting});
        // An empty view whose name only ends in ($Meetings), which the default scan drops.
        w.addCollection("Old ($Meetings)", false, {});
        w.addCollection("($All)", false,
                        {m.mail, m.draft, m.meeting, m.task, m.journal, m.contact});
        w.addCollection("($Drafts)", false, {m.draft});
        w.addCollection("Projects", true, {});
        w.addCollection("Projects\\Alpha", true, {m.mail, m.task});
        w.addCollection("My Contacts", false, {m.contact});
        w.addCollection("By Diary Date", false, {m.journal});
        w.addCollection("Single", true, {m.task});
        w.finish();
    }
    // These two copies are what MAILSRV/ACME lists: one in a subdirectory and one at the top of
    // its directory.
    std::filesystem::copy_file(m.path, m.dir + "/srv/mail/jdoe.nsf");
    std::filesystem::copy_file(m.path, m.dir + "/srv/asmith.nsf");
    m.config = m.dir + "/notes.json";
    // MAILSRV/ACME maps to srv, EMPTY/ACME to a directory with no file and GONE/ACME to one that
    // does not exist; the server tests rely on these three cases.
    std::ofstream(m.config) << R"({"dataDirectory": ".", "servers": [
        {"name": "MAILSRV/ACME", "directory": "srv"},
        {"name": "EMPTY/ACME", "directory": "empty"},
        {"name": "GONE/ACME", "directory": "nowhere"}]})";
    return m;
}

class ReaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        box = makeMailbox(::testing::UnitTest::GetInstance()->current_test_info()->name());
        // ASSERT in SetUp stops the test, with the reader's error text, when the session cannot
        // start.
        ASSERT_EQ(1, reader.startSession(box.config)) << reader.lastError;
    }
    // A silent scan of the mailbox, so that the reader has it open.
    void open() {
        // nullptr is passed for the path list, which the scan accepts.
        ASSERT_EQ(1, reader.scanFolders({box.path, "", nullptr, 1})) << reader.lastError;
    }
    // EXPECT rather than ASSERT lets the caller go on with the returned handle after a failure.
    LNDocument document(nsf::NOTEID id) {
        LNDocument doc;
        EXPECT_EQ(LNNOERROR, reader.database.GetDocument(id, &doc));
        EXPECT_EQ(LNNOERROR, doc.Open());
        return doc;
    }

    Mailbox box;
    notes::NotesReader reader;
};

}  // namespace notestest
