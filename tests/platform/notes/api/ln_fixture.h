/*
 * Sets up each LNTest with a scratch tree: one database written through NsfWriter, byte copies of
 * it and a plain file under the server folder, and a JSON configuration that the session is
 * initialised from. makeMailFixture keeps the note IDs that addNote returns, so tests can open the
 * memo, the to-do note and the note with a broken item directly. SetUp must run before openLocal
 * or openDoc. TearDown ends the session and switches throw mode off, so a test that fails while
 * throwing is on does not change how later tests behave.
 */
#pragma once
// A client configuration with one server folder and a local mail database, made with the
// writer; the session is initialised on it for each test and torn down after.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "nsf_fixture.h"
#include "platform/notes/api/lncppapi.h"
#include "platform/notes/api/nsfwriter.h"

namespace nsftest {

struct MailFixture {
    std::string dir, configPath, localPath;
    // Filled from NsfWriter::addNote; each stays 0 until makeMailFixture assigns it.
    nsf::NOTEID memo = 0, list = 0, damaged = 0;
    // The bytes written as report.pdf, kept so tests can compare a detached file and the reported
    // size against them.
    base::Bytes attachment;
};

inline MailFixture makeMailFixture(const std::string& name) {
    using namespace nsf;
    MailFixture f;
    // Called with the gtest test name passed in from SetUp.
    f.dir = scratchDir(name);
    std::filesystem::create_directories(f.dir + "/srv/mail");
    std::filesystem::create_directories(f.dir + "/data");
    f.localPath = f.dir + "/data/local.nsf";
    f.attachment = base::Bytes(70000, 0);
    // Fills the bytes with 0, 1, …, 250 and then starts again at 0, so a detach that is shifted or
    // cut short does not match, as a run of zeros could.
    for (size_t i = 0; i < f.attachment.size(); ++i) f.attachment[i] = uint8_t(i % 251);
    {
        NsfWriter w(f.localPath);
        w.setTitle("Local mail");
        f.memo = w.addNote({
            textItem("Subject", "Quarterly\r\nreport"),
            textItem("From", "CN=Ann Lee/O=Acme"),
            textListItem("SendTo", {"CN=Bob/O=Acme", "carl@example.com"}),
            timeItem("PostedDate", *parseIso("2008-03-15T10:04:05-05:00")),
            timesItem("Dates", {*parseIso("2008-01-15T15:04:05Z"), dateOnly(2008, 3, 15)}),
            numbersItem("Sizes", {1.5, 2}),
            lmbcsTextItem("Raw", std::string("ok\x14\xD8\x00!", 6)),
            attachFile(w, "report.pdf", f.attachment),
        });
        // A text list whose raw value is only three bytes; tests read it back as
        // LNERR_ITEM_DAMAGED while the same note's Subject still reads.
        ItemRecord badList{"Broken", TYPE_TEXT_LIST, 0, {0x05, 0x00, 0x01}};
        f.damaged = w.addNote({badList, textItem("Subject", "still readable")});
        f.list = w.addNote(
            {textItem("Subject", "to-do"), timeItem("DueDate", dateOnly(2008, 4, 1))});
        // 7777 is not an ID any addNote call returned, so the inbox gets an entry with no note
        // behind it.
        w.addCollection("($Inbox)", true, {f.memo, f.damaged, 7777});
        w.addCollection("($All)", false, {f.memo, f.list});
        w.addCollection("Projects\\2008", true, {});
        w.finish();
    }
    // The three server databases are byte copies of the local one, written after finish().
    for (const char* file : {"/srv/mail/jdoe.nsf", "/srv/mail/asmith.nsf", "/srv/names.nsf"})
        std::filesystem::copy_file(f.localPath, f.dir + file);
    writeAll(f.dir + "/srv/readme.txt", base::asBytes("not a database"));
    f.configPath = f.dir + "/notes.json";
    std::ofstream(f.configPath) << R"({"dataDirectory": "data", "servers": [
        {"name": "MAILSRV/ACME", "directory": "srv"},
        {"name": "GONE/ACME", "directory": "nowhere"}]})";
    return f;
}

class LNTest : public ::testing::Test {
protected:
    void SetUp() override {
        fx = makeMailFixture(::testing::UnitTest::GetInstance()->current_test_info()->name());
        // An ASSERT in SetUp stops the test before its body runs if the session does not start.
        ASSERT_EQ(LNNOERROR, session.Initialize(300, 0, nullptr, true, fx.configPath.c_str()));
    }
    void TearDown() override {
        session.Term(0);
        // Tests switch throw mode on with LNSetThrowAllErrorsGlobal; turning it off here stops
        // that setting reaching the next test.
        LNSetThrowAllErrorsGlobal(false);
    }
    // Uses EXPECT rather than ASSERT because gtest's ASSERT cannot be used in a function that
    // returns a value; a failure is recorded and the object is still returned.
    LNDatabase openLocal() {
        LNDatabase db;
        EXPECT_EQ(LNNOERROR, session.GetDatabase(fx.localPath.c_str(), &db));
        EXPECT_EQ(LNNOERROR, db.Open());
        return db;
    }
    LNDocument openDoc(const LNDatabase& db, nsf::NOTEID id) {
        LNDocument doc;
        EXPECT_EQ(LNNOERROR, db.GetDocument(id, &doc));
        EXPECT_EQ(LNNOERROR, doc.Open());
        return doc;
    }

    MailFixture fx;
    LNNotesSession session;
};

// Lets LNString results be compared with std::string literals in EXPECT_EQ.
inline std::string text(const LNString& s) { return nsf::fromLNString(s); }

}  // namespace nsftest
