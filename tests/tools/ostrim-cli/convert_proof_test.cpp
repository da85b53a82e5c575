// End-to-end proof of `ostrim-cli convert`: the built binary converts nsfgen mailboxes and the
// PST files are read back with readers we did not write (pypff and readpst).
#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

#include "platform/notes/api/mimepart.h"
#include "platform/notes/api/nsfwriter.h"
#include "tests/support/damaged_mime.h"
#include "tests/support/shell.h"
#include "tests/tools/ostrim-cli/convert_proof.h"

namespace {

using namespace convertproof;

struct ProofCase {
    const char* tz;
    int bodyFormat;
};

class ConvertProof : public testing::TestWithParam<ProofCase> {};

// The demo mailbox holds every kind of item; the PST must show them all in their Outlook
// folders and classes, with dates that do not depend on the machine's time zone.
TEST_P(ConvertProof, ReadersWeDidNotWriteSeeEveryItem) {
    const ProofCase& pc = GetParam();
    std::string name = std::string(pc.tz) + "-" + std::to_string(pc.bodyFormat);
    for (char& c : name)
        if (c == '/') c = '_';
    fs::path dir = scratch(name);

    Conversion c = convert(dir, pc.tz, pc.bodyFormat, {kDemo});
    ASSERT_EQ(c.exitCode, 0) << c.output;
    std::vector<std::string> psts = pstPaths(c.output);
    ASSERT_EQ(psts.size(), 1u) << c.output;
    EXPECT_TRUE(emptyDir(dir / "tmp")) << "the run left files in its temporary folder";
    EXPECT_EQ(run(quote(kBin + "pstcheck") + " " + quote(psts[0]) + " >/dev/null"), 0);

    json dump = pypffDump(psts[0]);
    const std::string top = "/Top of Personal Folders";
    struct FolderRow {
        std::string path, containerClass;
        size_t items;
    };
    const FolderRow folders[] = {
        {top + "/Inbox", "IPF.Note", 9},
        {top + "/Sent", "IPF.Note", 1},
        {top + "/Drafts", "IPF.Note", 1},
        {top + "/All", "IPF.Note", 14},
        {top + "/Calendar", "IPF.Appointment", 1},
        {top + "/To Do", "IPF.Task", 1},
        {top + "/By Diary Date", "IPF.Journal", 1},
        {top + "/My Contacts", "IPF.Contact", 1},
        {top + "/Follow Up", "IPF.Note", 0},
        {top + "/Junk Mails", "IPF.Note", 1},
        {top + "/Trash", "IPF.Note", 1},
        {top + "/Projects", "IPF.Note", 1},
        {top + "/Projects/Alpha", "IPF.Note", 1},
        {top + "/Projects/Alpha/2008", "IPF.Note", 2},
        {top + "/Archive", "IPF.Note", 0},
    };
    for (const auto& row : folders) {
        SCOPED_TRACE(row.path);
        const json* f = findFolder(dump, row.path);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ((*f)["class"], row.containerClass);
        EXPECT_EQ((*f)["items"].size(), row.items);
    }

    struct ItemRow {
        std::string subject, messageClass, sender, senderEmail, sent;
        std::vector<std::string> attachmentSha256;
    };
    // Attachment hashes are those of the attachment bytes in samples/demo.json.
    const ItemRow items[] = {
        {"Welcome to the team", "IPM.Note", "Bob Meyer", "Bob Meyer/Acme", "2008-03-15T15:04:05Z",
         {"5053c837d6cc55f0112b71a6d5842afd7870dfe5a75b5d1645f265e5f200743e",
          "bc09c2590d2502c8ffaf1a3c09aa89df222e03d186a8daa0c7fce6321fb6e928"}},
        // From "Carl Jones <carl@example.com>": a reply must reach the bare address.
        {"Plain text body", "IPM.Note", "Carl Jones", "carl@example.com", "2008-01-15T15:04:05Z",
         {}},
        {"Re: Welcome to the team", "IPM.Note", "Ann Lee", "Ann Lee/Acme", "2008-03-15T16:30:00Z",
         {}},
        {"You have won!!!", "IPM.Note", "winner@lottery.example", "winner@lottery.example",
         "2008-05-05T05:05:05Z", {}},
        {"Design review", "IPM.Appointment", "Bob Meyer", "Bob Meyer/Acme", "",
         {"e1e619c2a8eb420c60cf908abd9d42b4a2f4692ee5f57a7e7333baaf2e78f407"}},
        {"Send the signed contract", "IPM.Task", "Ann Lee", "Ann Lee/Acme", "", {}},
        {"First day", "IPM.Activity", "Ann Lee", "Ann Lee/Acme", "", {}},
    };
    for (const auto& row : items) {
        SCOPED_TRACE(row.subject);
        const json* m = findItem(dump, row.subject);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ((*m)["class"], row.messageClass);
        EXPECT_EQ((*m)["sender"], row.sender);
        EXPECT_EQ((*m)["senderEmail"], row.senderEmail);
        if (!row.sent.empty()) {
            EXPECT_EQ((*m)["sent"], row.sent);
            // "DeliveredDate" when the mail has one, else "PostedDate".
            EXPECT_EQ((*m)["received"],
                      row.subject == "Welcome to the team" ? "2008-03-15T15:04:09Z" : row.sent);
        }
        std::vector<std::string> hashes;
        for (const auto& a : (*m)["attachments"]) hashes.push_back(a["sha256"]);
        EXPECT_EQ(hashes, row.attachmentSha256);
    }
    // Mails kept as MIME arrive from their own MIME in every body format: the plain body (the
    // HTML's text when there is no plain part), the HTML body, attachments with their names and
    // sizes, inline images with their content IDs, every charset as UTF-8.
    struct MimeRow {
        std::string subject, sent, plain, html;
        std::vector<std::string> attachments;  // name|size|MIME type|content ID
    };
    const MimeRow mimeMails[] = {
        {"Gr\u00fc\u00dfe aus Mailand",
         "2008-03-20T08:14:58Z",
         "Hallo Ann,\r\n\r\nviele Gr\u00fc\u00dfe aus Mailand.\r\nCarla\r\n",
         "",
         {}},
        {"Our new logo",
         "2008-03-21T13:02:11Z",
         "Hello Ann,\r\n\r\nhere is our new logo.",
         "<img src=\"cid:logo@acme.example\" alt=\"logo\">",
         {"logo.png|70|image/png|logo@acme.example"}},
        {"Price list as PDF",
         "2008-03-22T07:30:00Z",
         "Dear Ann,\r\n\r\nthe price list is attached. Caf\xC3\xA9 prices are on page 2.",
         "Caf\xC3\xA9 prices are on page&nbsp;2.",
         {"prices.pdf|77|application/pdf|", "notes.txt|22|text/plain|"}},
        {"\xD0\x9E\xD1\x82\xD1\x87\xD1\x91\xD1\x82",
         "2008-03-23T09:00:00Z",
         "Caf\xC3\xA9 cr\xC3\xA8me, \xC3\xA0 bient\xC3\xB4t.",
         "<p>\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82, "
         "\xD0\x90\xD0\xBD\xD0\xBD\xD0\xB0!</p>",
         {}},
    };
    auto str = [](const json& v) { return v.is_string() ? v.get<std::string>() : std::string(); };
    for (const auto& row : mimeMails) {
        SCOPED_TRACE(row.subject);
        const json* m = findItem(dump, row.subject);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ((*m)["class"], "IPM.Note");
        EXPECT_EQ((*m)["sent"], row.sent);
        EXPECT_EQ((*m)["plain"], row.plain);
        EXPECT_EQ((*m)["rtf"], "");
        const std::string html = str((*m)["html"]);
        if (row.html.empty())
            EXPECT_EQ(html, "");
        else
            EXPECT_NE(html.find(row.html), std::string::npos) << html;
        std::vector<std::string> attachments;
        for (const auto& a : (*m)["attachments"])
            attachments.push_back(str(a["name"]) + "|" + std::to_string(a["size"].get<int>()) +
                                  "|" + str(a["mimeType"]) + "|" + str(a["contentId"]));
        EXPECT_EQ(attachments, row.attachments);
    }
    const json* carla = findItem(dump, "Our new logo");
    ASSERT_NE(carla, nullptr);
    EXPECT_EQ((*carla)["sender"], "Carla Rossi");
    EXPECT_EQ((*carla)["senderEmail"], "carla.rossi@example.com");

    const json* welcome = findItem(dump, "Welcome to the team");
    ASSERT_NE(welcome, nullptr);
    EXPECT_NE((*welcome)["plain"].get<std::string>().find("Welcome to Acme!"), std::string::npos);
    // libpff decompresses the RTF body; format 1 writes none, format 3 keeps the rich text.
    const std::string rtf = (*welcome)["rtf"];
    if (pc.bodyFormat == 3) {
        EXPECT_EQ(rtf.rfind("{\\rtf1", 0), 0u) << rtf.substr(0, 80);
        EXPECT_NE(rtf.find("{\\b\\cf1 Acme}"), std::string::npos) << "bold red \"Acme\" is lost";
    } else {
        EXPECT_EQ(rtf, "");
    }

    std::string exported = readpstText(psts[0], dir / "readpst");
    for (const char* expected : {
             "Date: Sat, 15 Mar 2008 15:04:05 +0000",  // posted 2008-03-15T10:04:05-05:00
             "LOCATION:Room 4.12",
             "DTSTART;VALUE=DATE-TIME:20080318T180000Z",  // 14:00 -04:00
             "DTEND;VALUE=DATE-TIME:20080318T193000Z",
             "N:Schmidt;Greta;M;;",
             "From: \"Carl Jones\" <carl@example.com>",
             // Names with units, and a CC value holding two addresses, one person each.
             "Cc: ann@x.org; Bob Roe; Eva Berg/East/Sales/Acme/DE",
             // The contact's name is the common name of the first "FullName" value; its
             // dates show in the details text.
             "FN:Greta M Schmidt",
             "\\nBirthday : 06/01/1975\\nAnniversary : 09/15/2001\\n",
             "Content-ID: <logo@acme.example>",
             "filename=\"prices.pdf\"",
         })
        EXPECT_NE(exported.find(expected), std::string::npos) << expected;
}

// readpst does not export the task folder; pffexport does, and resolves the named properties of
// tasks and journal entries through the store's name-to-id map. A Notes date without a time
// (the to-do's start and due, the diary date) is that day's local midnight: the task keeps it
// as a date (MS-OXOTASK writes the local midnight as if it were UTC), every other property
// holds the instant, so it moves with the zone; a date with a time never does.
TEST_P(ConvertProof, TaskAndJournalDatesThroughPffexport) {
    const ProofCase& pc = GetParam();
    std::string name = std::string("pff-") + pc.tz + "-" + std::to_string(pc.bodyFormat);
    for (char& c : name)
        if (c == '/') c = '_';
    fs::path dir = scratch(name);
    Conversion c = convert(dir, pc.tz, pc.bodyFormat, {kDemo});
    ASSERT_EQ(c.exitCode, 0) << c.output;
    std::vector<std::string> psts = pstPaths(c.output);
    ASSERT_EQ(psts.size(), 1u) << c.output;
    json dump = pffExportDump(psts[0], dir / "pffexport");

    const std::vector<std::string> zones = {"UTC", "America/New_York", "Asia/Kolkata"};
    const size_t zone = size_t(std::find(zones.begin(), zones.end(), pc.tz) - zones.begin());
    ASSERT_LT(zone, zones.size()) << "no expected values for " << pc.tz;
    const std::string task = "Send the signed contract", journal = "First day";
    struct ValueRow {
        const std::string& subject;
        const char *key, *property;
        const char* expected[3];  // under UTC, America/New_York, Asia/Kolkata
    };
    const ValueRow rows[] = {
        // STARTDATETIME 2008-03-17 and DueDate 2008-03-21, dates alone.
        {task, "0x8104", "PidLidTaskStartDate",
         {"2008-03-17T00:00:00Z", "2008-03-17T00:00:00Z", "2008-03-17T00:00:00Z"}},
        {task, "0x8105", "PidLidTaskDueDate",
         {"2008-03-21T00:00:00Z", "2008-03-21T00:00:00Z", "2008-03-21T00:00:00Z"}},
        {task, "0x8516", "PidLidCommonStart",
         {"2008-03-17T00:00:00Z", "2008-03-17T04:00:00Z", "2008-03-16T18:30:00Z"}},
        {task, "0x8517", "PidLidCommonEnd",
         {"2008-03-21T00:00:00Z", "2008-03-21T04:00:00Z", "2008-03-20T18:30:00Z"}},
        // TimeCreated 2008-03-15T18:00:00-05:00; DiaryDate 2008-03-15, a date alone.
        {journal, "0x3007", "PidTagCreationTime",
         {"2008-03-15T23:00:00Z", "2008-03-15T23:00:00Z", "2008-03-15T23:00:00Z"}},
        {journal, "0x8706", "PidLidLogStart",
         {"2008-03-15T00:00:00Z", "2008-03-15T04:00:00Z", "2008-03-14T18:30:00Z"}},
        {journal, "0x8708", "PidLidLogEnd",
         {"2008-03-15T00:00:00Z", "2008-03-15T04:00:00Z", "2008-03-14T18:30:00Z"}},
    };
    for (const ValueRow& row : rows) {
        SCOPED_TRACE(row.subject + " " + row.property);
        const json* item = findExported(dump, row.subject);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ((*item)["values"].value(row.key, json()), row.expected[zone]);
    }

    const json* t = findExported(dump, task);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ((*t)["fields"].value("Start date", ""), "Mar 17, 2008 00:00:00.000000000 UTC");
    EXPECT_EQ((*t)["fields"].value("Due date", ""), "Mar 21, 2008 00:00:00.000000000 UTC");
    const json* j = findExported(dump, journal);
    ASSERT_NE(j, nullptr);
    EXPECT_EQ((*j)["files"], json({"Activity.txt", "Message.txt"}));
    EXPECT_EQ((*j)["values"].value("Keywords", json()), json({"Personal"}));
}

INSTANTIATE_TEST_SUITE_P(TimeZonesAndFormats, ConvertProof,
                         testing::Values(ProofCase{"UTC", 1}, ProofCase{"America/New_York", 1},
                                         ProofCase{"Asia/Kolkata", 3},
                                         ProofCase{"America/New_York", 3}));

// The demo mailbox converted once for the tests that read the whole PST; "" when it failed.
const std::string& convertedDemo() {
    static const std::string pst = [] {
        fs::path dir = scratch("demo-readers");
        Conversion c = convert(dir, "UTC", 1, {kDemo});
        std::vector<std::string> psts = pstPaths(c.output);
        EXPECT_EQ(c.exitCode, 0) << c.output;
        return c.exitCode == 0 && psts.size() == 1 ? psts[0] : std::string();
    }();
    return pst;
}

// Outlook finds a store's calendar, contacts, tasks, journal and drafts by the entry IDs in the
// root folder and the Inbox; each must name the converted folder of that kind.
TEST(ConvertedDemo, SpecialFolderEntryIdsNameTheConvertedFolders) {
    ASSERT_FALSE(convertedDemo().empty());
    json dump = pypffDump(convertedDemo());
    const std::string top = "/Top of Personal Folders";
    const json* inbox = findFolder(dump, top + "/Inbox");
    ASSERT_NE(inbox, nullptr);
    const json& root = dump["root"]["specialFolders"];
    const json& inboxIds = (*inbox)["specialFolders"];
    for (const auto& [kind, path] : std::initializer_list<std::pair<const char*, std::string>>{
             {"calendar", top + "/Calendar"},
             {"contacts", top + "/My Contacts"},
             {"tasks", top + "/To Do"},
             {"journal", top + "/By Diary Date"},
             {"drafts", top + "/Drafts"},
         }) {
        SCOPED_TRACE(kind);
        const json* f = findFolder(dump, path);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(root.value(kind, json()), (*f)["id"]);
        EXPECT_EQ(inboxIds.value(kind, json()), (*f)["id"]);
    }
    // A Notes mailbox has no folder for Outlook's notes.
    EXPECT_FALSE(root.contains("notes"));
}

// A listing in the shape of tests/support/pst-extractor/list.js cut into one block per folder
// (its line, then its messages' and attachments' lines), sorted: readers agree on what each
// folder holds but not on the order of sibling folders (pypff builds its tree from the node
// index, pst-extractor from the hierarchy tables).
std::vector<std::string> folderBlocks(const std::string& listing) {
    std::vector<std::string> blocks;
    std::istringstream in(listing);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("folder ", 0) == 0 || blocks.empty()) blocks.emplace_back();
        blocks.back() += line + "\n";
    }
    std::sort(blocks.begin(), blocks.end());
    return blocks;
}

// pst-extractor (a java-libpst port) reads the converted mailbox to the end, in its time limit,
// and finds what pypff finds: every folder with its message count, every subject, every
// attachment's name and size.
TEST(ConvertedDemo, PstExtractorListsWhatPypffReads) {
    if (!testsupport::havePstExtractor()) GTEST_SKIP() << "node not installed";
    ASSERT_FALSE(convertedDemo().empty());
    json dump = pypffDump(convertedDemo());
    auto text = [](const json& v) { return v.is_string() ? v.get<std::string>() : std::string(); };
    std::string expected = "folder  " + std::to_string(dump["root"]["items"].get<int>()) + "\n";
    for (const auto& f : dump["folders"]) {
        expected += "folder " + text(f["path"]) + " " + std::to_string(f["items"].size()) + "\n";
        for (const auto& m : f["items"]) {
            expected += "message " + text(m["subject"]) + "\n";
            for (const auto& a : m["attachments"])
                expected += "attachment " + text(a["name"]) + " " +
                            std::to_string(a["size"].get<int64_t>()) + "\n";
        }
    }
    auto [listing, rc] = testsupport::pstExtractorListing(convertedDemo());
    ASSERT_EQ(rc, 0) << "pst-extractor failed or ran out of time: " << listing.substr(0, 2000);
    EXPECT_EQ(folderBlocks(expected), folderBlocks(listing));
}

// A corrupt and a missing database among good ones fail alone; the good one's PST is complete.
TEST(ConvertBadInputs, FailingFilesDoNotSpoilTheOthers) {
    fs::path dir = scratch("bad-inputs");
    fs::create_directories(dir / "in");
    fs::copy_file(kDemo, dir / "in/good.nsf");
    std::ofstream(dir / "in/corrupt.nsf", std::ios::binary) << std::string(4096, '\x5a');
    std::string missing = (dir / "in/missing.nsf").string();

    Conversion c = convert(dir, "UTC", 1,
                           {(dir / "in/corrupt.nsf").string(), (dir / "in/good.nsf").string(),
                            missing});
    EXPECT_EQ(c.exitCode, 1) << c.output;
    EXPECT_NE(c.output.find("Fail to save"), std::string::npos) << c.output;
    EXPECT_TRUE(emptyDir(dir / "tmp")) << "the run left files in its temporary folder";

    std::vector<std::string> psts = pstPaths(c.output);
    ASSERT_EQ(psts.size(), 1u) << c.output;
    EXPECT_EQ(run(quote(kBin + "pstcheck") + " " + quote(psts[0]) + " >/dev/null"), 0);
    json dump = pypffDump(psts[0]);
    const json* all = findFolder(dump, "/Top of Personal Folders/All");
    ASSERT_NE(all, nullptr);
    EXPECT_EQ((*all)["items"].size(), 14u);
    ASSERT_NE(findItem(dump, "Welcome to the team"), nullptr);
    EXPECT_EQ((*findItem(dump, "Welcome to the team"))["attachments"].size(), 2u);
}

// An output folder that cannot be made (its parent is a regular file) fails clearly.
TEST(ConvertBadInputs, UnwritableOutputFolderFails) {
    fs::path dir = scratch("unwritable");
    std::ofstream(dir / "file") << "x";
    Conversion c = convert(dir, "UTC", 1, {kDemo}, dir / "file/out");
    EXPECT_NE(c.exitCode, 0) << c.output;
    EXPECT_TRUE(pstPaths(c.output).empty()) << c.output;
    EXPECT_FALSE(c.output.empty());
    EXPECT_TRUE(emptyDir(dir / "tmp"));
}

// A temporary folder that cannot be made (TMPDIR runs through a regular file) stops nothing:
// attachments go over in memory, as the mail transfer does, so every item is written with its
// attachments and every folder ends cleanly.
TEST(ConvertBadInputs, UnusableTemporaryFolderIsNotNeeded) {
    fs::path dir = scratch("no-tmp");
    std::ofstream(dir / "file") << "x";
    const fs::path report = dir / "report.json";
    std::string cmd = "env TZ=UTC TMPDIR=" + quote((dir / "file/tmp").string()) + " " +
                      quote(kBin + "ostrim-cli") + " convert --out-dir " +
                      quote((dir / "out").string()) + " --report " + quote(report.string()) + " " +
                      quote(kDemo) + " >" + quote((dir / "log.txt").string()) + " 2>&1";
    EXPECT_EQ(run(cmd), 0);
    const std::string output = readAll(dir / "log.txt");
    std::vector<std::string> psts = pstPaths(output);
    ASSERT_EQ(psts.size(), 1u) << output;

    json r = json::parse(readAll(report));
    const json& file = r["files"][0];
    EXPECT_EQ(file["status"], "Save Done...");
    EXPECT_EQ(file["folders"], 15);
    EXPECT_EQ(file["itemsWritten"], 35);
    EXPECT_EQ(file["itemsFailed"], 0);
    EXPECT_TRUE(file["failedItems"].empty());

    // The folders whose items carry attachments: two mails and a meeting, and their copies.
    json dump = pypffDump(psts[0]);
    for (const auto& [folder, items, attachments] :
         std::initializer_list<std::tuple<const char*, size_t, size_t>>{
             {"/Top of Personal Folders/All", 14, 6},
             {"/Top of Personal Folders/Inbox", 9, 6},
             {"/Top of Personal Folders/Calendar", 1, 1}}) {
        SCOPED_TRACE(folder);
        const json* f = findFolder(dump, folder);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ((*f)["items"].size(), items);
        size_t attached = 0;
        for (const json& m : (*f)["items"]) attached += m["attachments"].size();
        EXPECT_EQ(attached, attachments);
    }
}

}  // namespace

// Mails kept as MIME as real mail arrives, broken (tests/data/mime-damaged): the whole save road,
// from the parts Notes keeps to the PST, read back by pypff. Every text arrives, in the body or
// in an attachment, and the store passes pstcheck.
TEST(ConvertDamagedMime, EveryTextArrives) {
    fs::path dir = scratch("damaged-mime");
    const std::string nsfPath = (dir / "damaged.nsf").string();
    const std::vector<testsupport::DamagedMime> cases = testsupport::damagedMimeMails();
    {
        nsf::NsfWriter w(nsfPath);
        w.setTitle("Damaged MIME");
        std::vector<nsf::NOTEID> ids;
        for (const testsupport::DamagedMime& c : cases) {
            std::vector<nsf::ItemRecord> items = {
                nsf::textItem("Subject", c.file),
                nsf::textItem("From", "Ann Lee <ann@example.com>"),
                nsf::textItem("SendTo", "CN=Bob Roe/O=Acme"),
                nsf::textItem("$NoteHasNativeMIME", "1"),
            };
            for (const nsf::MimePart& part : nsf::itemizeMime(base::withCrLf(c.text)))
                items.push_back({"Body", nsf::TYPE_MIME_PART, 0, nsf::encodeMimePart(part)});
            ids.push_back(w.addNote(items));
        }
        w.addCollection("($Inbox)", true, ids);
        w.finish();
    }
    Conversion c = convert(dir, "UTC", 1, {nsfPath});
    ASSERT_EQ(c.exitCode, 0) << c.output;
    std::vector<std::string> psts = pstPaths(c.output);
    ASSERT_EQ(psts.size(), 1u) << c.output;
    EXPECT_EQ(run(quote(kBin + "pstcheck") + " " + quote(psts[0]) + " >/dev/null"), 0);

    json dump = pypffDump(psts[0]);
    auto str = [](const json& v) { return v.is_string() ? v.get<std::string>() : std::string(); };
    for (const testsupport::DamagedMime& mail : cases) {
        SCOPED_TRACE(mail.file + ": " + mail.what);
        const json* m = findItem(dump, mail.file);
        ASSERT_NE(m, nullptr);
        const std::string body = str((*m)["plain"]) + "\n" + str((*m)["html"]);
        for (const std::string& t : mail.body) EXPECT_NE(body.find(t), std::string::npos) << body;
        std::string attached;
        for (const auto& a : (*m)["attachments"]) attached += str(a["text"]) + "\n";
        for (const std::string& t : mail.attachments)
            EXPECT_NE(attached.find(t), std::string::npos) << t << " in:\n" << attached;
    }
}
