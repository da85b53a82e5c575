/*
 * Tests nsfgen, which builds NSF databases from a JSON description and dumps databases back to
 * JSON. Each item form must survive a build followed by a dump, and a dump of the demo must
 * rebuild into an identical database. MIME bodies are checked in the raw items and again through
 * the LN client classes. Bad descriptions must fail with a message that names their place and must
 * leave no file, and synthetic mailboxes must come out the same for the same seed. Each test works
 * in its own scratch folder under the nsfgen group.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/notes/api/itemvalue.h"
#include "platform/notes/api/lncppapi.h"
#include "platform/notes/api/nsfreader.h"
#include "tools/nsfgen/base64.h"
#include "tools/nsfgen/nsfjson.h"
#include "tools/nsfgen/synthetic.h"
#include "tests/support/scratch.h"

using namespace nsfgen;

namespace {

// Empties test-scratch/nsfgen/<name> on each call, so a test starts from an empty folder and keeps
// what it leaves for inspection after a failure.
std::string scratch(const std::string& name) {
    return testsupport::freshScratchDir("nsfgen", name).string();
}

// The dump is read from the file just written, so comparing it with the input checks the builder
// and the dumper together.
Json roundTrip(const Json& description, const std::string& dir, const std::string& name = "a") {
    std::string path = dir + "/" + name + ".nsf";
    buildDatabase(description, path);
    return dumpDatabase(path);
}

// Reads the demo description from the source tree, not from the build tree.
Json demo() {
    std::ifstream in(std::string(OSTRIM_SOURCE_DIR) + "/samples/demo.json");
    return Json::parse(in);
}

}  // namespace

TEST(Nsfgen, ItemFormsComeBackAsWritten) {
    std::string dir = scratch("forms");
    struct Case { const char* what; Json value; };
    // Each case is a label for the trace and the value written as the single item "Item".
    for (const Case& c : std::initializer_list<Case>{
             {"text", "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC"},
             {"text list", Json::array({"CN=Ann Lee/O=Acme", "bob@example.com"})},
             {"number", 4.5},
             {"numbers", Json{{"numbers", {1, 2.5}}}},
             {"datetime", Json{{"datetime", "2008-03-15T10:04:05-05:00"}}},
             {"datetime with dst", Json{{"datetime", "2008-07-01T16:30:00+02:00"}, {"dst", true}}},
             {"date", Json{{"datetime", "2008-03-15"}}},
             {"datetimes", Json{{"datetimes", {"2008-03-15T10:04:05Z", "2008-03-16"}}}},
             {"untranslatable", Json{{"lmbcs", "6f6b14d80021"}}},
             {"mime", Json{{"mime",
                            "MIME-Version: 1.0\nContent-Type: text/plain; charset=UTF-8\n\n"
                            "Gr\u00fc\u00dfe\n"}}},
             {"rich text", Json{{"richtext", Json::parse(R"j([{"par": [{"text": "Hi", "bold": true},
                 {"link": "https://a.example", "text": "a"}]}, {"hr": true}])j")}}},
         }) {
        SCOPED_TRACE(c.what);
        // A minimal database: one document "x" holding the one item under test.
        Json d = {{"title", "t"}, {"documents", {{{"id", "x"}, {"items", {{"Item", c.value}}}}}}};
        Json back = roundTrip(d, dir);
        // Compared as unordered JSON: the rich-text form does not keep key order.
        EXPECT_EQ(nlohmann::json::parse(c.value.dump()),
                  nlohmann::json::parse(back["documents"][0]["items"]["Item"].dump()));
    }
}

TEST(Nsfgen, DumpRebuildsTheSameDatabase) {
    std::string dir = scratch("demo");
    // Builds the demo, dumps it, builds a second database from that dump and dumps again; equal
    // dumps mean the dump carries everything the builder needs.
    Json first = roundTrip(demo(), dir, "first");
    Json second = roundTrip(first, dir, "second");
    EXPECT_EQ(first, second);

    // Collections keep their order; documents their note IDs and attachment bytes.
    EXPECT_EQ("($Inbox)", first["collections"][0]["name"]);
    // The demo's sixteenth collection is Archive, and it has no entries.
    EXPECT_EQ("Archive", first["collections"][15]["name"]);
    EXPECT_TRUE(first["collections"][15]["entries"].empty());
    const Json& welcome = first["documents"][0];
    // The first document keeps the note ID its description gives.
    EXPECT_EQ(2102, welcome["noteid"]);
    EXPECT_EQ(base64Encode(base::asBytes("Week 1: introduction\nWeek 2: first project\n")),
              welcome["attachments"][0]["base64"]);
    const Json& report = first["documents"][1];
    EXPECT_EQ(base64Encode(generatedBytes("Q2 report.xlsx", 250000)),
              report["attachments"][0]["base64"]);

    // The long body spans several "Body" items and still dumps as one rich-text value.
    auto r = nsf::NsfReader::open(dir + "/first.nsf");
    // Counts the Body items of note 2110 and sums their sizes; more than one item and over 61440
    // bytes show that the body was split across items.
    int bodies = 0;
    uint32_t bytes = 0;
    for (auto& item : r->items(2110))
        if (item.name == "Body") ++bodies, bytes += item.size;
    EXPECT_GT(bodies, 1);
    EXPECT_GT(bytes, 61440u);
    // The dump still presents the third document's split Body as a single richtext value.
    EXPECT_TRUE(first["documents"][2]["items"]["Body"].contains("richtext"));
}

// A MIME body: one MIME part item per part, the part too long for an item in an object of its
// own, the whole read back through the client exactly as built (CR LF line breaks), and the
// dump giving the text again without the object among the attachments.
TEST(Nsfgen, MimeBodiesKeepTheirPartsAndLongBodiesInObjects) {
    std::string dir = scratch("mime");
    // 100000 characters make the base64 part too long for one item, so the builder puts it in an
    // object.
    const std::string big(100000, 'A');
    const std::string text =
        "Content-Type: multipart/mixed; boundary=\"b\"\n\n--b\n"
        "Content-Type: text/plain\n\nsee attached\n--b\n"
        "Content-Type: application/octet-stream; name=big.bin\n"
        "Content-Transfer-Encoding: base64\n\n" +
        big + "\n--b--\n";
    // The document also has a real attachment, plain.txt, so the dump must tell it apart from the
    // object that holds the long part.
    Json d = {{"title", "t"},
              {"documents",
               {{{"id", "m"},
                 {"items", {{"$NoteHasNativeMIME", "1"}, {"Body", {{"mime", text}}}}},
                 {"attachments", {{{"name", "plain.txt"}, {"text", "x"}}}}}}}};
    Json back = roundTrip(d, dir);
    // value() yields "" when there is no "mime" key, so a wrong form fails the comparison instead
    // of throwing.
    EXPECT_EQ(text, back["documents"][0]["items"]["Body"].value("mime", ""));
    // Only plain.txt is listed; the object of the long MIME part must not appear as an attachment.
    ASSERT_EQ(1u, back["documents"][0]["attachments"].size());
    EXPECT_EQ("plain.txt", back["documents"][0]["attachments"][0]["name"]);

    auto r = nsf::NsfReader::open(dir + "/a.nsf");
    std::vector<std::string> items;
    // Records name:type for each item of note 2102, the ID the single document receives.
    for (auto& item : r->items(2102)) items.push_back(item.name + ":" + std::to_string(item.type));
    // The expected items are the flag item, four Body part items, and two $FILE items, which
    // matches one attachment plus the object of the long part.
    EXPECT_EQ((std::vector<std::string>{"$NoteHasNativeMIME:1280", "Body:25", "Body:25", "Body:25",
                                        "Body:25", "$FILE:2048", "$FILE:2048"}),
              items);

    // Writes a client configuration into the scratch folder; Initialize reads it below.
    std::ofstream(dir + "/notes.json") << R"({"dataDirectory": "."})";
    LNNotesSession session;
    ASSERT_EQ(LNNOERROR, session.Initialize(300, 0, nullptr, true, (dir + "/notes.json").c_str()));
    LNDatabase db;
    ASSERT_EQ(LNNOERROR, session.GetDatabase(LNString(dir + "/a.nsf"), &db));
    ASSERT_EQ(LNNOERROR, db.Open());
    LNDocument doc;
    ASSERT_EQ(LNNOERROR, db.GetDocument(2102, &doc));
    ASSERT_EQ(LNNOERROR, doc.Open());
    EXPECT_TRUE(doc.HasMIMEPart());
    std::string entity;
    // The item is requested as "body" while it is named "Body"; the test expects the name to match
    // regardless of case.
    ASSERT_EQ(LNNOERROR, doc.GetMIMEText("body", &entity));
    std::string crlf;
    // The expected text is the built MIME text with each LF turned into CR LF.
    for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    EXPECT_EQ(crlf, entity);
    // Asking for MIME text from an item that is not MIME fails with the wrong-type error.
    EXPECT_EQ(LNERR_ITEM_WRONG_TYPE, doc.GetMIMEText("$NoteHasNativeMIME", &entity));
    session.Term(0);
}

TEST(Nsfgen, BadDescriptionsNameTheirPlace) {
    std::string dir = scratch("bad");
    struct Case { const char* json; const char* message; };
    // Each case pairs a faulty description with the text the error message must contain, for
    // example "document m1, item D" for the impossible date 2008-02-30.
    for (const Case& c : std::initializer_list<Case>{
             {R"j({"documents": [{"id": "m1", "items": {"D": {"datetime": "2008-02-30"}}}]})j",
              "document m1, item D: not a date and time"},
             {R"j({"documents": [{"id": "m1"}, {"id": "m1"}]})j",
              "document m1: the id is used twice"},
             {R"j({"documents": [{"id": "m1", "noteid": 8}, {"id": "m2", "noteid": 8}]})j",
              "document m2: note ID 8 is used twice"},
             {R"j({"collections": [{"name": "($Inbox)", "entries": ["nope"]}]})j",
              "collection ($Inbox): no document nope"},
             {R"j({"documents": [{"id": "m1", "items": {"X": {"lmbcs": "4"}}}]})j",
              "document m1, item X: \"lmbcs\" takes hex digits"},
             {R"j({"documents": [{"id": "m1", "items": {"X": {"what": 1}}}]})j",
              "document m1, item X: unknown item value"},
         }) {
        SCOPED_TRACE(c.json);
        try {
            buildDatabase(Json::parse(c.json), dir + "/bad.nsf");
            // Reached only when the build did not throw.
            ADD_FAILURE() << "built";
        } catch (const std::runtime_error& e) {
            // Only runtime_error is caught; any other exception escapes and fails the test.
            EXPECT_NE(std::string::npos, std::string(e.what()).find(c.message)) << e.what();
        }
        // Checked both after the expected throw and after an unexpected success.
        EXPECT_FALSE(std::filesystem::exists(dir + "/bad.nsf")) << "no half-made file is left";
    }
}

TEST(Nsfgen, SyntheticMailboxesAreRepeatable) {
    std::string dir = scratch("synthetic");
    SyntheticOptions o;
    o.documents = 300;
    o.seed = 7;
    o.extraViews = 3;
    o.extraFolders = 5;
    // largeFolder asks for a folder of 1000 entries even though there are only 300 documents.
    o.largeFolder = 1000;
    buildSynthetic(o, dir + "/a.nsf");
    // Identical options must give identical dumps; a different seed must change the documents.
    buildSynthetic(o, dir + "/b.nsf");
    o.seed = 8;
    buildSynthetic(o, dir + "/c.nsf");
    Json a = dumpDatabase(dir + "/a.nsf"), b = dumpDatabase(dir + "/b.nsf"),
         c = dumpDatabase(dir + "/c.nsf");
    EXPECT_EQ(a, b);
    EXPECT_NE(a["documents"], c["documents"]);
    EXPECT_EQ(300u, a["documents"].size());

    // Maps each collection name to its entry count. operator[] inserts 0 for a missing name, so
    // EXPECT_GT also fails when a collection is absent.
    std::map<std::string, size_t> entries;
    for (const Json& coll : a["collections"])
        entries[coll["name"].get<std::string>()] = coll["entries"].size();
    for (const char* name : {"($Inbox)", "($Sent)", "($All)", "($Calendar)", "($ToDo)",
                             "By Diary Date", "My Contacts", "Projects\\Alpha"})
        EXPECT_GT(entries[name], 0u) << name;
    EXPECT_EQ(1000u, entries["Large Folder"]);
    // extraViews = 3 and extraFolders = 5 produce a "View 3" and a nested "Archive\Year 2000\Box
    // 5".
    EXPECT_TRUE(entries.count("View 3"));
    EXPECT_TRUE(entries.count("Archive\\Year 2000\\Box 5"));
    EXPECT_EQ(0u, entries["Empty Folder"]);
}

TEST(Nsfgen, Base64) {
    struct Case { std::string bytes, text; };
    // Covers every padding case: "f" (0x66 = 01100110) splits into 011001 = 'Z' and 10 padded to
    // 100000 = 'g', followed by "==". Two bytes give one '=' and three give none. 0xFF 0xFE checks
    // bytes above 0x7F.
    for (const Case& c : std::initializer_list<Case>{
             {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"\xFF\xFE", "//4="}}) {
        EXPECT_EQ(c.text, base64Encode(base::asBytes(c.bytes)));
        // value() throws when decoding fails, so a rejected valid text also fails the test.
        EXPECT_EQ(base::asString(base::asBytes(c.bytes)),
                  base::asString(base64Decode(c.text).value()));
    }
    // '!' is outside the alphabet, and in the next case data follows the padding; both must be
    // rejected.
    EXPECT_FALSE(base64Decode("Zm9v!"));
    EXPECT_FALSE(base64Decode("Zg==Zg"));
}

TEST(Samples, DemoServerIsReachableThroughTheClient) {
    LNNotesSession session;
    // Uses the built samples configuration, which must list one server, MAILSRV/ACME, with three
    // mail databases in path order and demo.nsf containing ($Inbox).
    std::string config = std::string(OSTRIM_BINARY_DIR) + "/samples/notes.json";
    ASSERT_EQ(LNNOERROR, session.Initialize(300, 0, nullptr, true, config.c_str()));
    LNText servers;
    session.GetServerNames(&servers);
    ASSERT_EQ(1, servers.GetCount());
    EXPECT_EQ("MAILSRV/ACME", servers[0].GetBytes());
    LNDatabaseArray dbs;
    ASSERT_EQ(LNNOERROR, session.GetDatabases(&dbs, "MAILSRV/ACME", "", 5));
    std::vector<std::string> paths;
    // Opens each database before reading its path, so every listed database must also open.
    for (LNINT i = 0; i < dbs.GetCount(); ++i) {
        LNDatabase db = dbs[i];
        EXPECT_EQ(LNNOERROR, db.Open());
        paths.push_back(db.GetFilepath().GetBytes());
    }
    EXPECT_EQ((std::vector<std::string>{"mail/alee.nsf", "mail/asmith.nsf", "mail/jdoe.nsf"}),
              paths);
    LNDatabase demo;
    ASSERT_EQ(LNNOERROR, session.GetDatabase("demo.nsf", &demo));
    EXPECT_EQ(LNNOERROR, demo.Open());
    EXPECT_TRUE(demo.ViewFolderExists("($Inbox)"));
    session.Term(0);
}
