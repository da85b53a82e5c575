// Stores we write, read by readers we did not write: readpst (pst-utils), pffexport (pff-tools)
// and pypff (python3-pypff under /usr/bin/python3).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/pst/messaging/property_tags.h"
#include "platform/pst/messaging/pst_check.h"
#include "platform/pst/messaging/pst_store.h"
#include "platform/pst/ndb/ndb_layout.h"
#include "tests/platform/pst/messaging/test_util.h"

namespace pst {
namespace {

namespace fs = std::filesystem;

// Makes deterministic pseudo-random bytes from a seed with xorshift steps, so exported attachments
// can be compared byte for byte without storing them.
base::Bytes pattern(size_t size, uint32_t seed) {
    base::Bytes b(size);
    uint32_t x = seed * 2654435761u + 1;
    for (auto& c : b) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        c = uint8_t(x);
    }
    return b;
}

std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Like the crash test, allows warnings but fails on any error, naming the file in each failure.
void expectNoErrors(const std::string& path) {
    for (const Finding& f : checkPst(path)) {
        EXPECT_EQ(Finding::Severity::Warning, f.severity) << path << ": " << f.toString();
    }
}

// RTF for the mail that has no plain body; the readpst and pffexport tests look for this exact
// text in what they export.
const char* const kRtfOnly = "{\\rtf1\\ansi\\deff0 Only {\\i RTF} in this mail\\par}";

// One store with what the proof covers: a folder tree with classes, mail with senders,
// recipients, plain and RTF bodies, an RTF-only mail, attachments (one across many blocks), a contact and an
// appointment made of named properties.
struct Fixture {
    std::string path;
    // Just over 3 MiB, so this attachment spans many data blocks.
    base::Bytes big = pattern(3 * 1024 * 1024 + 17, 5);
    base::Bytes small = pattern(5000, 9);

    // Writes the whole store once and commits it; every test reads this one file.
    Fixture() : path(test::scratch("external.pst")) {
        auto s = PstStore::create(path, "Proof Store");
        Nid inbox = s->createFolder(s->ipmSubtree(), "Inbox", "IPF.Note");
        Nid archive = s->createFolder(inbox, "Archive 2024", "IPF.Note");
        Nid contacts = s->createFolder(s->ipmSubtree(), "Contacts", "IPF.Contact");
        Nid calendar = s->createFolder(s->ipmSubtree(), "Calendar", "IPF.Appointment");
        s->createFolder(s->ipmSubtree(), "Tasks", "IPF.Task");

        Message m = s->createMessage(inbox, "IPM.Note");
        m.set(PidTagSubject, PropValue::unicode("Quarterly report – ünïcode"));
        m.set(PidTagSenderName, PropValue::unicode("Alice Sender"));
        m.set(PidTagSenderEmailAddress, PropValue::unicode("alice@example.com"));
        m.set(PidTagSenderAddressType, PropValue::unicode("SMTP"));
        m.set(PidTagSentRepresentingName, PropValue::unicode("Alice Sender"));
        m.set(PidTagSentRepresentingEmailAddress, PropValue::unicode("alice@example.com"));
        m.set(PidTagSentRepresentingAddressType, PropValue::unicode("SMTP"));
        m.set(PidTagBody, PropValue::unicode("Plain body line one\r\nline two"));
        m.setRtfBody("{\\rtf1\\ansi\\deff0 RTF body {\\b bold}\\par}");
        m.addRecipient({"Bob To", "bob@example.com", "SMTP", RecipientType::To, {}});
        m.addRecipient({"Carol Cc", "carol@example.com", "SMTP", RecipientType::Cc, {}});
        m.addRecipient({"Dave Bcc", "dave@example.com", "SMTP", RecipientType::Bcc, {}});
        m.addAttachment({"big.bin", big, "application/octet-stream", {}});
        m.addAttachment({"small.dat", small, "", {}});
        m.save();
        for (int i = 0; i < 3; ++i) {
            Message n = s->createMessage(archive, "IPM.Note");
            n.set(PidTagSubject, PropValue::unicode("Archived " + std::to_string(i)));
            n.set(PidTagBody, PropValue::unicode("old"));
            n.save();
        }

        // A mail whose only body is the compressed RTF (PidTagRtfCompressed, no PidTagBody).
        Nid drafts = s->createFolder(s->ipmSubtree(), "Drafts", "IPF.Note");
        Message r = s->createMessage(drafts, "IPM.Note");
        r.set(PidTagSubject, PropValue::unicode("RTF only"));
        r.setRtfBody(kRtfOnly);
        r.save();

        Message c = s->createMessage(contacts, "IPM.Contact");
        c.set(PidTagSubject, PropValue::unicode("Jane Doe"));
        c.set(PidTagDisplayName, PropValue::unicode("Jane Doe"));
        c.set(PidTagGivenName, PropValue::unicode("Jane"));
        c.set(PidTagSurname, PropValue::unicode("Doe"));
        // A contact's e-mail address as a named property in the address set, which the readpst
        // test expects as EMAIL in the vCard.
        c.set(NamedPropKey::number(PSETID_Address, 0x8083), PropValue::unicode("jane@example.com"));
        c.save();

        Message a = s->createMessage(calendar, "IPM.Appointment");
        a.set(PidTagSubject, PropValue::unicode("Team meeting"));
        // 2024-05-01 09:00 and 10:30 UTC
        a.set(NamedPropKey::number(PSETID_Appointment, 0x820D), PropValue::sysTime({133590276000000000ULL}));
        a.set(NamedPropKey::number(PSETID_Appointment, 0x820E), PropValue::sysTime({133590330000000000ULL}));
        a.set(NamedPropKey::number(PSETID_Appointment, 0x8208), PropValue::unicode("Room 4"));
        a.save();
        s->commit();
    }
};

// Function-local static: the fixture is built on first use, only once, and only by tests that need
// it, since skipped tests return before calling it.
const Fixture& fixture() {
    static Fixture f;
    return f;
}

// What the store holds, in the shape of tests/support/pst-extractor/list.js: every folder from
// the root by its hierarchy table with its message count, each message's subject, and each
// attachment's long file name and size.
void listFolder(const PstStore& s, Nid folder, const std::string& path, std::string& out) {
    // Walks one folder by its contents table: the folder line with its message count, then each
    // message's subject and each attachment's long file name and data size, then each subfolder in
    // turn with its name appended to the path.
    std::vector<Nid> messages = s.messages(folder);
    out += "folder " + path + " " + std::to_string(messages.size()) + "\n";
    for (Nid nid : messages) {
        Message m = s.openMessage(nid);
        auto subject = m.get(PidTagSubject);
        out += "message " + (subject ? subject->text() : std::string()) + "\n";
        for (const PropertyMap& a : m.attachments()) {
            // at throws if an attachment lacks a long file name or data, so such an attachment
            // fails the listing rather than being skipped.
            out += "attachment " + a.at(PidTagAttachLongFilename).text() + " " +
                   std::to_string(a.at(PidTagAttachDataBinary).asBytes().size()) + "\n";
        }
    }
    for (Nid sub : s.subfolders(folder))
        listFolder(s, sub, path + "/" + s.folderInfo(sub).name, out);
}

std::string listing(const std::string& path) {
    auto s = PstStore::open(path, false);
    std::string out;
    // Starts at the root with an empty path, so the root prints as "folder " followed by a space
    // and its count.
    listFolder(*s, s->rootFolder(), "", out);
    return out;
}

void expectPstExtractorListing(const std::string& path) {
    auto [out, rc] = test::pstExtractorListing(path);
    // Only the first 2,000 characters of the tool's output are shown, enough to see the failure
    // without flooding the log.
    ASSERT_EQ(0, rc) << "pst-extractor failed or ran out of time on " << path << ": "
                     << out.substr(0, 2000);
    // The external tool's listing must match ours exactly, line for line and in the same order.
    EXPECT_EQ(listing(path), out);
}

TEST(PstExternal, PstExtractorListsFoldersMessagesAndAttachments) {
    if (!test::havePstExtractor()) GTEST_SKIP() << "node not installed";
    expectPstExtractorListing(fixture().path);
    for (const char* name : test::kReferenceFiles) {
        SCOPED_TRACE(name);
        auto [out, rc] = test::pstExtractorListing(test::referenceFile(name));
        // For the reference files only a clean exit is required, not a matching listing.
        EXPECT_EQ(0, rc) << out.substr(0, 2000);
    }
}

TEST(PstExternal, OurCheckerPassesTheProofStore) { expectNoErrors(fixture().path); }

TEST(PstExternal, ReadpstReadsFoldersMailContactsAndAppointments) {
    if (!test::have("readpst")) GTEST_SKIP() << "pst-utils not installed";
    std::string out = test::scratch("readpst-out");
    // Cleared first so mbox files from an earlier run cannot satisfy the checks.
    fs::remove_all(out);
    fs::create_directories(out);
    auto [log, rc] = test::runReader("readpst -q -r -o " + out + " " + fixture().path);
    ASSERT_EQ(0, rc) << log;
    fs::path root = fs::path(out) / "Proof Store";
    // readpst names the top directory after the store's display name and puts each folder's mail
    // in an mbox file.
    std::string inbox = readFile(root / "Inbox" / "mbox");
    // readpst writes a non-ASCII subject as an RFC 2047 word: base64 of the UTF-8 text.
    EXPECT_NE(std::string::npos, inbox.find("Subject: =?utf-8?B?UXVhcnRlcmx5IHJlcG9ydCDigJMgw7xuw69jb2Rl?="))
        << inbox.substr(0, 600);
    EXPECT_NE(std::string::npos, inbox.find("From: \"Alice Sender\" <alice@example.com>"));
    EXPECT_NE(std::string::npos, inbox.find("To: Bob To"));
    EXPECT_NE(std::string::npos, inbox.find("Cc: Carol Cc"));
    EXPECT_NE(std::string::npos, inbox.find("Plain body line one"));
    // When a part is missing, show what readpst did write and how much room the scratch disk had.
    EXPECT_NE(std::string::npos, inbox.find("filename=\"big.bin\""))
        << "mbox of " << inbox.size() << " bytes; readpst said: " << log << "\n"
        << inbox.substr(0, 1000) << "\n"
        << test::run("ls -lR '" + out + "'; df -h '" + out + "'").first;
    // readpst exports the RTF body as a separate attachment named rtf-body.rtf.
    EXPECT_NE(std::string::npos, inbox.find("filename=\"rtf-body.rtf\""));
    // The RTF-only mail: its RTF as readpst's rtf-body.rtf part (base64 of kRtfOnly).
    std::string drafts = readFile(root / "Drafts" / "mbox");
    EXPECT_NE(std::string::npos, drafts.find("Subject: RTF only")) << drafts;
    EXPECT_NE(std::string::npos, drafts.find("filename=\"rtf-body.rtf\"")) << drafts;
    EXPECT_NE(std::string::npos, drafts.find("e1xydGYxXGFuc2lcZGVmZjAgT25seSB7XGkgUlRGfSBpbiB0aGlzIG1haWxccGFyfQ==")) << drafts;
    std::string archive = readFile(root / "Inbox" / "Archive 2024" / "mbox");
    for (int i = 0; i < 3; ++i) EXPECT_NE(std::string::npos, archive.find("Subject: Archived " + std::to_string(i)));
    std::string vcard = readFile(root / "Contacts" / "contacts");
    EXPECT_NE(std::string::npos, vcard.find("N:Doe;Jane;")) << vcard;
    EXPECT_NE(std::string::npos, vcard.find("EMAIL:jane@example.com")) << vcard;
    std::string ical = readFile(root / "Calendar" / "calendar");
    EXPECT_NE(std::string::npos, ical.find("SUMMARY:Team meeting")) << ical;
    EXPECT_NE(std::string::npos, ical.find("DTSTART;VALUE=DATE-TIME:20240501T090000Z")) << ical;
    EXPECT_NE(std::string::npos, ical.find("DTEND;VALUE=DATE-TIME:20240501T103000Z")) << ical;
    EXPECT_NE(std::string::npos, ical.find("LOCATION:Room 4")) << ical;
    fs::remove_all(out);
}

TEST(PstExternal, PffexportExportsBodiesRecipientsAndAttachmentsByteForByte) {
    if (!test::have("pffexport")) GTEST_SKIP() << "pff-tools not installed";
    std::string out = test::scratch("pffexport-out");
    // pffexport writes to the target name with .export appended, so that is the directory removed
    // before and after.
    fs::remove_all(out + ".export");
    auto [log, rc] = test::runReader("pffexport -q -f all -t " + out + " " + fixture().path);
    ASSERT_EQ(0, rc) << log;
    // Message00001 is the first message of the Inbox, the one carrying both attachments.
    fs::path msg = fs::path(out + ".export") / "Top of Personal Folders" / "Inbox" / "Message00001";
    ASSERT_TRUE(fs::exists(msg)) << log;
    // Attachments are numbered in the order they were added, so 1_ is big.bin and 2_ is small.dat.
    EXPECT_EQ(std::string(fixture().big.begin(), fixture().big.end()), readFile(msg / "Attachments" / "1_big.bin"));
    EXPECT_EQ(std::string(fixture().small.begin(), fixture().small.end()),
              readFile(msg / "Attachments" / "2_small.dat"));
    EXPECT_EQ("Plain body line one\r\nline two", readFile(msg / "Message.txt"));
    std::string rtf = readFile(msg / "Message.rtf");
    // The RTF must appear at offset 0, at the start of the file; any trailing bytes after it are
    // allowed.
    EXPECT_EQ(0u, rtf.find("{\\rtf1\\ansi\\deff0 RTF body {\\b bold}\\par}")) << rtf;
    fs::path rtfOnly = fs::path(out + ".export") / "Top of Personal Folders" / "Drafts" / "Message00001";
    EXPECT_EQ(0u, readFile(rtfOnly / "Message.rtf").find(kRtfOnly)) << readFile(rtfOnly / "Message.rtf");
    // The RTF-only mail has no PidTagBody, so pffexport must not make a plain-text file for it.
    EXPECT_FALSE(fs::exists(rtfOnly / "Message.txt"));
    std::string recipients = readFile(msg / "Recipients.txt");
    for (const char* s : {"Bob To", "carol@example.com", "Recipient type:\t\tBCC"}) {
        EXPECT_NE(std::string::npos, recipients.find(s)) << s << "\n" << recipients;
    }
    std::string headers = readFile(msg / "OutlookHeaders.txt");
    EXPECT_NE(std::string::npos, headers.find("Sender email address:\t\t\talice@example.com")) << headers;
    fs::remove_all(out + ".export");
}

// pypff walks the tree through the hierarchy and contents tables.
TEST(PstExternal, PypffSeesFolderTreeClassesCountsAndAttachments) {
    if (!test::havePypff()) GTEST_SKIP() << "python3-pypff not installed";
    std::string script = test::scratch("walk.py");
    std::ofstream(script) << R"(import sys, pypff, hashlib
f = pypff.file(); f.open(sys.argv[1])
def container_class(fo):
    for e in fo.get_record_set(0).entries:
        if e.entry_type == 0x3613: return e.data.decode('utf-16-le')
    return ''
def walk(fo, path):
    print('F', path, fo.number_of_sub_messages, container_class(fo))
    for i in range(fo.number_of_sub_messages):
        m = fo.get_sub_message(i)
        atts = [hashlib.sha256(m.get_attachment(k).read_buffer(m.get_attachment(k).size)).hexdigest()[:16]
                for k in range(m.number_of_attachments)]
        print('M', path, m.message_class if hasattr(m, 'message_class') else '', m.subject, m.sender_name, atts)
    for i in range(fo.number_of_sub_folders):
        s = fo.get_sub_folder(i); walk(s, path + '/' + (s.name or ''))
walk(f.get_root_folder(), '')
)";
    // Walks the whole tree and prints a line for each folder and each message, with each
    // attachment shown as the first 16 hex digits of its SHA-256.
    auto [out, rc] = test::runReader("/usr/bin/python3 " + script + " " + fixture().path);
    ASSERT_EQ(0, rc) << out;
    for (const char* line : {"F /Top of Personal Folders/Inbox 1 IPF.Note", "F /Top of Personal Folders/Inbox/Archive 2024 3 IPF.Note",
                             "F /Top of Personal Folders/Contacts 1 IPF.Contact", "F /Top of Personal Folders/Calendar 1 IPF.Appointment",
                             "F /Top of Personal Folders/Tasks 0 IPF.Task", "F /Top of Personal Folders/Drafts 1 IPF.Note", "F /Top of Personal Folders/Deleted Items 0 ",
                             "F /Search Root 0 "}) {
        // Matched with the newline, so a folder with a class cannot pass as one with an empty
        // class, and a wrong count cannot pass as a longer one.
        EXPECT_NE(std::string::npos, out.find(std::string(line) + "\n")) << line << "\n" << out;
    }
    // Subject and sender name appear side by side on the message line, separated by a space.
    EXPECT_NE(std::string::npos, out.find("Quarterly report – ünïcode Alice Sender")) << out;
    // The attachments, byte for byte, by their SHA-256 prefixes.
    auto prefix = [](const base::Bytes& b) {
        std::string path = test::scratch("attachment.bin");
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
        // sha256sum prints the digest and more, and cut keeps its first 16 characters; a newline
        // follows them, which substr strips below.
        return test::run("sha256sum " + path + " | cut -c1-16").first;
    };
    std::string expected = "['" + prefix(fixture().big).substr(0, 16) + "', '" + prefix(fixture().small).substr(0, 16) + "']";
    EXPECT_NE(std::string::npos, out.find(expected)) << expected << "\n" << out;
}

// A folder of 10,000 messages: the contents table's row matrix and heap span many blocks.
// A store past about 2 GB, where the first FPMap page stands (region 8,192), written once in
// the plain build: under the sanitizers it would take minutes.
TEST(PstExternal, StorePastTheFirstFPMapReadsInEveryReader) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the 2 GB store is written in the plain build only";
#else
    constexpr unsigned kFPMapRegion = 8192;
    // The FPMap page is the third page of its region, after the AMap and PMap pages.
    const uint64_t fpmapPage = regionStart(kFPMapRegion) + kPageSize * 2;  // after AMap, PMap
    std::string path = test::scratch("past-fpmap.pst");
    base::Bytes chunk = pattern(64 << 20, 11);
    // Enough 64 MiB attachments to push the file past the start of region 8,256, so it reaches
    // past the FPMap page and well beyond it.
    const int messages = int(regionStart(kFPMapRegion + 64) / chunk.size()) + 1;
    {
        auto s = PstStore::create(path, "Large");
        Nid f = s->createFolder(s->ipmSubtree(), "Large", "IPF.Note");
        for (int i = 0; i < messages; ++i) {
            Message m = s->createMessage(f);
            m.set(PidTagSubject, PropValue::unicode("Large " + std::to_string(i)));
            // The first byte changes with each message, so each attachment differs and the last
            // one can be checked against chunk as it was left.
            chunk[0] = uint8_t(i);
            m.addAttachment({"part" + std::to_string(i) + ".bin", chunk, "", {}});
            m.save();
        }
        s->commit();
    }
    // The file must hold the whole FPMap page before its trailer can be read.
    ASSERT_GT(fs::file_size(path), fpmapPage + kPageSize);
    {
        std::ifstream in(path, std::ios::binary);
        // The page trailer follows the data area; its first two bytes are the page type and its
        // repeat, so both must equal ptypeFPMap.
        in.seekg(std::streamoff(fpmapPage + kPageDataSize));
        char trailer[2] = {};
        in.read(trailer, 2);
        EXPECT_EQ(ptypeFPMap, uint8_t(trailer[0]));
        EXPECT_EQ(ptypeFPMap, uint8_t(trailer[1]));
    }
    expectNoErrors(path);  // pstcheck's checks
    if (test::have("pffinfo")) {
        auto [info, rc2] = test::runReader("pffinfo '" + path + "'");
        EXPECT_EQ(0, rc2) << info;
    }
    auto back = PstStore::open(path, false);
    std::vector<Nid> ids = back->messages(*back->findFolder(back->ipmSubtree(), "Large"));
    ASSERT_EQ(size_t(messages), ids.size());
    Message last = back->openMessage(ids.back());
    ASSERT_EQ(1u, last.attachments().size());
    // chunk still holds the last message's first byte, so this compares the last attachment
    // exactly.
    EXPECT_TRUE(chunk == last.attachments()[0].at(PidTagAttachDataBinary).asBytes());
    // The file is about 2 GB, so it is removed as soon as the checks end.
    fs::remove(path);
#endif
}

TEST(PstExternal, TenThousandRowContentsTableReadsInEveryReader) {
    std::string path = test::scratch("tenthousand.pst");
    {
        auto s = PstStore::create(path, "Many");
        Nid f = s->createFolder(s->ipmSubtree(), "Bulk", "IPF.Note");
        for (int i = 0; i < 10000; ++i) {
            Message m = s->createMessage(f);
            m.set(PidTagSubject, PropValue::unicode("Bulk " + std::to_string(i)));
            m.save();
        }
        s->commit();
    }
    expectNoErrors(path);
    auto s = PstStore::open(path, false);
    Nid f = *s->findFolder(s->ipmSubtree(), "Bulk");
    std::vector<Nid> ids = s->messages(f);
    ASSERT_EQ(10000u, ids.size());
    // The last row of the contents table must still yield its subject, which needs the row matrix
    // read across its blocks.
    EXPECT_EQ("Bulk 9999", s->contentsTable(f).cell(ids.back(), PidTagSubject)->asString());
    if (test::havePypff()) {
        auto [out, rc] = test::runReader(
            "/usr/bin/python3 -c \"import pypff; f=pypff.file(); f.open('" + path +
            "'); b=f.get_root_folder().get_sub_folder(1).get_sub_folder(1); "
            "print(b.name, b.number_of_sub_messages, b.get_sub_message(9999).subject)\"");
        // Folder name, message count and the subject at index 9999, printed on one line separated
        // by spaces.
        EXPECT_EQ("Bulk 10000 Bulk 9999\n", out);
    }
    // The row matrix spans many blocks: java-libpst readers find every row only when each
    // block but the last is padded to the full block size.
    if (test::havePstExtractor()) expectPstExtractorListing(path);
    if (test::have("readpst")) {
        std::string dir = test::scratch("readpst-many");
        fs::remove_all(dir);
        fs::create_directories(dir);
        auto [log, rc2] = test::runReader("readpst -q -r -o " + dir + " " + path);
        EXPECT_EQ(0, rc2) << log;
        // readpst must write all 10,000 messages into the one mbox.
        auto [count, rc3] = test::run("grep -c '^Subject: Bulk ' '" + dir + "/Many/Bulk/mbox'");
        EXPECT_EQ("10000\n", count);
        fs::remove_all(dir);
    }
}

}  // namespace
}  // namespace pst
