/*
 * Builds one Notes mail database per test with NsfWriter and opens a reader session on it.
 * makeMailbox writes one note per kind of document, records each note ID under a short key in
 * Mailbox::ids, adds three collections and writes the notes.json the session starts from.
 * TransferTest::SetUp makes a mailbox named after the running test, starts the session, opens the
 * database and creates the FakeItems target that writes into the shared Log. Tests fetch notes by
 * key with document(), and only() returns the single item the target recorded. TearDown closes the
 * reader after each test.
 */
#pragma once
// A mailbox with one document per kind (and the awkward cases of each), a NotesReader whose
// session is started on it with the database open, and the recording target of
// recording_dispatch.h.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "notes/notes_reader.h"
#include "platform/notes/api/mimepart.h"
#include "platform/notes/api/nsfwriter.h"
#include "platform/notes/api/timedate.h"
#include "platform/pst/messaging/pst_store.h"
#include "tests/save/recording_dispatch.h"
#include "tests/support/scratch.h"

namespace transfertest {

// Returned as a std::string because Mailbox keeps its paths as strings and joins them with "+".
inline std::string scratchDir(const std::string& name) {
    return testsupport::freshScratchDir("target", name).string();
}

// 2008-03-15 10:04:05 at -05:00, that is 15:04:05 UTC.
inline constexpr int64_t kPostedUnix = 1205593445;
// The -300 is the offset in minutes, the -05:00 of the comment above. Every PostedDate in both
// mailboxes uses this one instant, so tests can compare against a single value.
inline nsf::TIMEDATE posted() { return nsf::timeDateFromInstant(kPostedUnix * 100, -300); }
// 2009-07-01 09:30:00 at +02:00 (07:30 UTC) and one hour later.
inline constexpr int64_t kStartUnix = 1246433400;
// The offset defaults to +120 minutes. at(kStartUnix + 3600) is the end one hour after
// at(kStartUnix).
inline nsf::TIMEDATE at(int64_t unix, int offsetMinutes = 120) {
    return nsf::timeDateFromInstant(unix * 100, offsetMinutes);
}

// A multipart/alternative entity with a plain part and an HTML part under boundary "b". Its own
// Subject ("inner") and From differ from the items of the "mime" note, so a test can tell which
// source a value came from.
inline const std::string kMimeEntity =
    "MIME-Version: 1.0\r\nSubject: inner\r\nContent-Type: multipart/alternative;\r\n"
    " boundary=\"b\"\r\nFrom: someone@else.example\r\n\r\n--b\r\n"
    "Content-Type: text/plain\r\n\r\nplain\r\n--b\r\nContent-Type: text/html\r\n\r\n"
    "<p>html</p>\r\n--b--\r\n";

// dir is the scratch directory, path is the NSF file inside it, config is the notes.json the
// session is started with, and ids maps each short key ("mail", "typed", …) to the NOTEID that
// addNote returned.
struct Mailbox {
    std::string dir, config, path;
    std::map<std::string, nsf::NOTEID> ids;
};

// Each addNote result is kept under its key. Notes that no collection lists are reached only
// through these IDs.
inline Mailbox makeMailbox(const std::string& name) {
    using namespace nsf;
    Mailbox m;
    m.dir = scratchDir(name);
    m.path = m.dir + "/mail.nsf";
    NsfWriter w(m.path);
    w.setTitle("Transfer");
    // Views a string's characters as bytes, to hand attachment contents to attachFile.
    auto bytes = [](const std::string& s) {
        return base::ByteView(reinterpret_cast<const uint8_t*>(s.data()), s.size());
    };
    // The awkward cases of a plain mail. Names come both in hierarchical form and as an internet
    // address. Two attachments share the name "report.txt" with different contents, and one name
    // climbs out of its directory with "../".
    m.ids["mail"] = w.addNote({
        textItem("Subject", "Quarterly figures"),
        textItem("From", "CN=Ann Lee/O=Acme"),
        textItem("SendTo", "CN=Bob Roe/O=Acme"),
        textItem("BlindCopyTo", "CN=Cy Poe/O=Acme"),
        textItem("CopyTo", "dee@example.org"),
        timeItem("PostedDate", posted()),
        textItem("Body", "Plain body", 0),
        attachFile(w, "report.txt", bytes("first report")),
        attachFile(w, "../../x", bytes("escape attempt")),
        attachFile(w, "report.txt", bytes("second report")),
    });
    // Recipients only in the Enter* items, with no SendTo. EnterSendTo and EnterSentTo both exist
    // and hold different names, so a test shows which of the two is read.
    m.ids["typed"] = w.addNote({
        textItem("Subject", "typed names"),
        textItem("From", "Ann <ann.lee>"),
        textItem("EnterSendTo", "CN=Bob Roe/O=Acme"),
        textItem("EnterSentTo", "CN=Wrong/O=Acme"),
        textItem("EnterBlindCopyTo", "CN=Cy Poe/O=Acme"),
        textItem("EnterCopyTo", "CN=Dee/O=Acme"),
    });
    // DeliveredDate is PostedDate plus 3600 seconds in the same -05:00 offset. SendTo is a
    // two-entry list mixing a hierarchical name and a "Name <address>" form.
    m.ids["delivered"] = w.addNote({
        textItem("Subject", "Delivered later"),
        textItem("From", "Carl Jones <carl@example.com>"),
        textListItem("SendTo", {"CN=Dieter Novak/OU=Sales/O=Acme/C=DE", "Bob Roe <bob@y.org>"}),
        timeItem("PostedDate", posted()),
        timeItem("DeliveredDate", nsf::timeDateFromInstant((kPostedUnix + 3600) * 100, -300)),
        textItem("Importance", "1"),
    });
    // The first SendTo entry packs three addresses separated by "; " into one list value. The
    // second is a hierarchical name with two OU levels.
    m.ids["meeting"] = w.addNote({
        textItem("Subject", "Attendees"),
        textItem("From", "CN=Dieter Novak/OU=Sales/O=Acme"),
        textListItem("SendTo", {"ann@x.org; Bob Roe <bob@y.org>; Carl Doe <carl@z.org>",
                                "CN=Eva Berg/OU=East/OU=Sales/O=Acme/C=DE"}),
        textItem("Location", "Room 5"),
        textItem("Importance", "3"),
    });
    // A person document with neither Subject nor From. FullName lists the hierarchical form before
    // the common name. Birthday and Anniversary are date-only values.
    m.ids["person"] = w.addNote({
        textItem("MiddleInitial", "M"),
        textItem("FirstName", "Greta"),
        textItem("LastName", "Schmidt"),
        textListItem("FullName", {"CN=Greta M Schmidt/OU=Buying/O=Acme", "Greta Schmidt"}),
        timeItem("Birthday", nsf::dateOnly(1975, 6, 1)),
        timeItem("Anniversary", nsf::dateOnly(2001, 9, 15)),
    });
    // Recipients only under the item names EnterSentTo and BliendCopyTo as they stand, with no
    // SendTo, and From as a bare short name.
    m.ids["misspelt"] = w.addNote({
        textItem("Subject", "old template"),
        textItem("From", "ann.lee"),
        textItem("Importance", "3"),
        textItem("EnterSentTo", "CN=Bob Roe/O=Acme"),
        textItem("BliendCopyTo", "CN=Cy Poe/O=Acme"),
    });
    // STARTDATETIME is upper case while EndDateTime is mixed case. The end is one hour after the
    // start.
    m.ids["appointment"] = w.addNote({
        textItem("Subject", "Review"),
        textItem("From", "CN=Ann Lee/O=Acme"),
        textItem("SendTo", "CN=Bob Roe/O=Acme"),
        textItem("Location", "Room 4"),
        timeItem("STARTDATETIME", at(kStartUnix)),
        timeItem("EndDateTime", at(kStartUnix + 3600)),
        textItem("Body", "Agenda", 0),
    });
    m.ids["task"] = w.addNote({
        textItem("Subject", "File taxes"),
        textItem("From", "CN=Ann Lee/O=Acme"),
        timeItem("DueDate", at(kStartUnix)),
    });
    // Categories is one string with ";" inside rather than a list. TimeCreated is 86400 seconds,
    // one day, before DiaryDate.
    m.ids["journal"] = w.addNote({
        textItem("Subject", "Diary"),
        textItem("From", "CN=Ann Lee/O=Acme"),
        textItem("Categories", "Work;Travel"),
        timeItem("DiaryDate", at(kStartUnix)),
        timeItem("TimeCreated", at(kStartUnix - 86400)),
        textItem("Body", "Dear diary", 0),
    });
    // A contact carrying address, phone and ZIP items, a body, and one attachment.
    m.ids["contact"] = w.addNote({
        textItem("Subject", "contact"),
        textItem("From", "CN=Ann Lee/O=Acme"),
        textItem("MiddleInitial", "Q"),
        textItem("FirstName", "Zoe"),
        textItem("LastName", "Park"),
        textItem("InternetAddress", "zoe@example.org"),
        textItem("MailAddress", "Zoe Park/Acme"),
        textItem("OfficePhoneNumber", "+1 212 555 0100"),
        textItem("OfficeZIP", "10001"),
        textItem("Body", "Met at the fair", 0),
        attachFile(w, "card.vcf", bytes("BEGIN:VCARD")),
    });
    // A mail kept as MIME, whose entity also names a sender and subject of its own.
    std::vector<ItemRecord> mime = {
        textItem("Subject", "From the internet"),
        textItem("From", "Carla Rossi <carla@example.org>"),
        textItem("SendTo", "CN=Ann Lee/O=Acme"),
        timeItem("PostedDate", posted()),
        textItem("$NoteHasNativeMIME", "1"),
    };
    // itemizeMime splits the entity into parts. Each part becomes its own "Body" item of type
    // TYPE_MIME_PART, in the order itemizeMime returns them.
    for (const MimePart& part : itemizeMime(kMimeEntity))
        mime.push_back({"Body", TYPE_MIME_PART, 0, encodeMimePart(part)});
    m.ids["mime"] = w.addNote(mime);
    // The appointment sits in "($Inbox)" beside two mails. The person, delivered, meeting,
    // misspelt and mime notes are in no collection.
    w.addCollection("($Inbox)", true, {m.ids["mail"], m.ids["typed"], m.ids["appointment"]});
    // A collection name with a "\\" separator, giving a folder nested one level under "Projects".
    w.addCollection("Projects\\Kinds", true,
                    {m.ids["task"], m.ids["journal"], m.ids["contact"]});
    // A collection that lists no notes at all.
    w.addCollection("Empty", true, {});
    // The file is finished before the config is written and before the reader opens it in SetUp.
    w.finish();
    m.config = m.dir + "/notes.json";
    // The config points the data directory at "." and is written into the mailbox's own directory.
    std::ofstream(m.config) << R"({"dataDirectory": "."})";
    return m;
}

// Three documents, each listed in "($Inbox)" and "($All)": a mail with recipients and two
// attachments of one name, a journal entry with a creation date of its own, and a second
// journal entry, "Ancient".
struct RepeatsMailbox {
    std::string path;
    // Zero until makeRepeatsMailbox stores the IDs that addNote returns.
    nsf::NOTEID mail = 0, journal = 0, ancient = 0;
};

// Unlike makeMailbox, writes into a directory the caller gives and writes no config.
inline RepeatsMailbox makeRepeatsMailbox(const std::string& dir) {
    using namespace nsf;
    RepeatsMailbox m;
    m.path = dir + "/repeats.nsf";
    NsfWriter w(m.path);
    w.setTitle("Repeats");
    auto bytes = [](const std::string& s) {
        return base::ByteView(reinterpret_cast<const uint8_t*>(s.data()), s.size());
    };
    m.mail = w.addNote({
        textItem("Subject", "Quarterly figures"),
        textItem("From", "CN=Ann Lee/O=Acme"),
        textListItem("SendTo", {"CN=Bob Roe/O=Acme", "dee@example.org"}),
        timeItem("PostedDate", posted()),
        textItem("Body", "Plain body", 0),
        attachFile(w, "report.txt", bytes("first report")),
        attachFile(w, "report.txt", bytes("second report")),
    });
    // The loop writes two journal notes that differ only in Subject. It stores each ID through a
    // pointer to the matching member.
    for (auto [id, subject] : {std::pair{&m.journal, "Diary"}, {&m.ancient, "Ancient"}}) {
        *id = w.addNote({
            textItem("Subject", subject),
            textItem("From", "CN=Ann Lee/O=Acme"),
            timeItem("DiaryDate", at(kStartUnix)),
            timeItem("TimeCreated", at(kStartUnix - 86400)),
        });
    }
    // Both collections list the same three notes but in different orders, so a test sees each
    // document reached twice in two orders.
    w.addCollection("($Inbox)", true, {m.mail, m.ancient, m.journal});
    w.addCollection("($All)", true, {m.journal, m.mail, m.ancient});
    w.finish();
    return m;
}

// The top folder of a PST store that a FolderPath names ("($Inbox)\\" -> "($Inbox)"),
// created when missing.
inline pst::Nid topFolder(pst::PstStore& store, const std::string& path) {
    // Drops the last character, which must be the trailing separator. For an empty path the count
    // wraps to npos and the name is empty.
    std::string name = path.substr(0, path.size() - 1);
    std::optional<pst::Nid> nid = store.findFolder(store.ipmSubtree(), name);
    // Looks only among the direct children of the IPM subtree, so a nested path such as
    // "Projects\\Kinds\\" would be looked up as one name.
    return nid ? *nid : store.createFolder(store.ipmSubtree(), name);
}

class TransferTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Each test gets its own mailbox, named after the running test.
        mb = makeMailbox(::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Both calls return 1 on success. On failure the reader's lastError is printed and the
        // test stops.
        ASSERT_EQ(1, reader.startSession(mb.config)) << reader.lastError;
        ASSERT_EQ(1, reader.openDatabase(mb.path, "")) << reader.lastError;
        // The fake item collection shares log with the fixture, so only() sees what it records.
        items = std::make_shared<FakeItems>(log);
    }
    void TearDown() override { reader.closeAll(); }

    // Opens the note stored under a key of mb.ids. An unknown key (std::out_of_range from at) is
    // not caught. A Notes error thrown as LNSTATUS becomes a test failure, and the unopened
    // document is returned.
    LNDocument document(const std::string& name) {
        LNDocument doc;
        try {
            reader.database.GetDocument(mb.ids.at(name), &doc);
            doc.Open();
        } catch (LNSTATUS status) {
            ADD_FAILURE() << name << ": " << LNGetErrorMessage(status);
        }
        return doc;
    }
    // Fails the test unless exactly one item was recorded. With none, it returns a static default
    // Recorded so callers can still read its fields. With several, it returns the last one.
    const Recorded& only() {
        EXPECT_EQ(1u, log->items.size());
        static Recorded none;
        return log->items.empty() ? none : *log->items.back();
    }

    Mailbox mb;
    notes::NotesReader reader;
    std::shared_ptr<Log> log = std::make_shared<Log>();
    DispatchPtr items;
};


}  // namespace transfertest
