// pstgen's JSON into a store and pstdump's JSON out of it.
#include <gtest/gtest.h>

#include <sstream>

#include "tests/platform/pst/messaging/test_util.h"
#include "tools/pstgen/pst_json.h"

namespace pstjson {
namespace {

using nlohmann::json;

// Generates a store from one description that uses every kind of input, then dumps it and checks
// that each part comes back.
TEST(PstJson, DescriptionSurvivesGenerateAndDump) {
    json d = json::parse(R"({
      "store": "Described",
      "folders": [{"name": "Calendar", "class": "IPF.Appointment", "messages": [{
        "class": "IPM.Appointment",
        "properties": {"PidTagSubject": "Standup", "PidTagBody": "daily", "0x3A09001F": "555",
                       "PidTagClientSubmitTime": "2024-05-01T09:00:00.5Z", "PidTagImportance": 2},
        "named": [{"set": "PSETID_Appointment", "lid": 33293, "type": "PT_SYSTIME", "value": "2024-05-01T09:00:00Z"},
                  {"set": "PS_PUBLIC_STRINGS", "name": "Keywords", "type": "PT_MV_UNICODE", "value": ["x", "y"]}],
        "rtf": "{\\rtf1 hi}",
        "recipients": [{"name": "Bob", "address": "bob@example.com", "kind": "bcc"}],
        "attachments": [{"name": "a.txt", "text": "abc"}, {"name": "b.bin", "size": 70000}]}],
        "folders": [{"name": "Old"}]}]})");
    std::string path = pst::test::scratch("described.pst");
    generate(d, path);
    json out = dump(path);
    EXPECT_EQ("Described", out["store"]);
    // folders[0] is a folder the store makes on its own, so the described folder comes second.
    json folder = out["folders"][1];  // after Deleted Items
    EXPECT_EQ("Calendar", folder["name"]);
    EXPECT_EQ("IPF.Appointment", folder["class"]);
    EXPECT_EQ("Old", folder["folders"][0]["name"]);
    json m = folder["messages"][0];
    EXPECT_EQ("IPM.Appointment", m["class"]);
    EXPECT_EQ("Standup", m["properties"]["PidTagSubject"]);
    // A property given by its raw hex tag is dumped under its name.
    EXPECT_EQ("555", m["properties"]["PidTagHomeTelephoneNumber"]);
    // Half a second is dumped with seven fractional digits, the 100 ns resolution of the stored
    // time.
    EXPECT_EQ("2024-05-01T09:00:00.5000000Z", m["properties"]["PidTagClientSubmitTime"]);
    EXPECT_EQ(2, m["properties"]["PidTagImportance"]);
    EXPECT_EQ("{\\rtf1 hi}", m["rtf"]);
    // Named properties must come back exactly as described; lid 33293 is 0x820D in decimal.
    EXPECT_EQ(d["folders"][0]["messages"][0]["named"][0], m["named"][0]);
    EXPECT_EQ(d["folders"][0]["messages"][0]["named"][1], m["named"][1]);
    // The dump adds an address type of SMTP, which the description left out.
    EXPECT_EQ(json({{"name", "Bob"}, {"address", "bob@example.com"}, {"addressType", "SMTP"}, {"kind", "bcc"}}),
              m["recipients"][0]);
    // An attachment given as text is dumped by name, size and SHA-256 digest rather than by
    // content.
    EXPECT_EQ(json({{"name", "a.txt"}, {"size", 3},
                    {"sha256", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"}}),
              m["attachments"][0]);
    // The size-only attachment must keep its 70,000 bytes.
    EXPECT_EQ(70000, m["attachments"][1]["size"]);
}

// Each bad description must throw JsonError whose text contains the given part, mostly the JSON
// path of the fault; any other exception escapes and fails the test.
TEST(PstJson, BadDescriptionsNameThePlace) {
    struct Case { const char* json; const char* message; };
    for (const Case& c : std::initializer_list<Case>{
             {R"({"folders": [{"class": "IPF.Note"}]})", "folders[0]: a folder needs a \"name\""},
             {R"({"folders": [{"name": "F", "messages": [{"properties": {"PidTagNoSuch": 1}}]}]})", "unknown property \"PidTagNoSuch\""},
             {R"({"folders": [{"name": "F", "messages": [{"properties": {"PidTagSubject": 5}}]}]})", "folders[0].messages[0].properties.PidTagSubject"},
             {R"({"folders": [{"name": "F", "messages": [{"properties": {"PidTagClientSubmitTime": "yesterday"}}]}]})", "not an ISO 8601"},
             {R"({"messages": [{"named": [{"set": "PSETID_Nowhere", "lid": 1, "type": "PT_LONG", "value": 1}]}]})", "messages[0].named[0]: unknown property set"},
             {R"({"messages": [{"recipients": [{"name": "x", "kind": "from"}]}]})", "none of to, cc, bcc"},
             {R"({"messages": [{"attachments": [{"name": "x"}]}]})", "messages[0].attachments[0]: an attachment needs"},
             {R"({"messages": [{"attachments": [{"name": "x", "base64": "!!"}]}]})", "invalid base64"},
         }) {
        SCOPED_TRACE(c.json);
        try {
            generate(json::parse(c.json), pst::test::scratch("bad.pst"));
            ADD_FAILURE() << "accepted";
        } catch (const JsonError& e) {
            EXPECT_NE(std::string::npos, std::string(e.what()).find(c.message)) << e.what();
        }
    }
}

TEST(PstJson, DumpsOutlookMadeFiles) {
    for (const char* name : pst::test::kReferenceFiles) {
        SCOPED_TRACE(name);
        json j = dump(pst::test::referenceFile(name));
        EXPECT_FALSE(j["folders"].empty());
    }
    // The contacts reference file must dump at least one contact folder that has messages.
    json j = dump(pst::test::referenceFile("outlook-contacts-calendar.pst"));
    bool contact = false;
    for (const json& f : j["folders"]) {
        if (f.value("class", "") == "IPF.Contact" && f.contains("messages")) contact = true;
    }
    EXPECT_TRUE(contact) << j.dump(1);
}

// pstdump writes while it walks the store; indented or on one line, the text is the same JSON
// (nested folders, empty and full arrays, messages at several depths).
TEST(PstJson, StreamedDumpIsTheSameJsonIndentedOrNot) {
    std::string generated = pst::test::scratch("streamed.pst");
    // A is nested three levels deep, its subject holds a newline that must survive escaping, and
    // Empty has no messages.
    generate(json::parse(R"({"store": "S", "folders": [
        {"name": "A", "messages": [{"class": "IPM.Note", "properties": {"PidTagSubject": "one\ntwo"}}],
         "folders": [{"name": "B", "folders": [{"name": "C", "messages": [{"class": "IPM.Note"}]}]}]},
        {"name": "Empty"}]})"),
             generated);
    std::vector<std::string> paths = {generated};
    for (const char* name : pst::test::kReferenceFiles) paths.push_back(pst::test::referenceFile(name));
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        std::ostringstream indented, compact;
        dumpTo(path, indented, 2);
        // -1 asks for compact output, 2 for an indent of two spaces, following the json library's
        // dump convention.
        dumpTo(path, compact, -1);
        json a = json::parse(indented.str()), b = json::parse(compact.str());
        EXPECT_EQ(a, b);
        // Streamed output must also equal the dump built in memory.
        EXPECT_EQ(a, dump(path));
        // Compact output may hold only one newline, its last character; with none, find returns
        // npos and this fails.
        EXPECT_EQ(compact.str().size() - 1, compact.str().find('\n'));  // one line
    }
    json g = dump(generated);
    EXPECT_EQ("C", g["folders"][1]["folders"][0]["folders"][0]["name"]);
    EXPECT_EQ("one\ntwo", g["folders"][1]["messages"][0]["properties"]["PidTagSubject"]);
    // A folder with no messages is dumped without a messages key at all.
    EXPECT_FALSE(g["folders"][2].contains("messages"));
}

// Each value must survive JSON to PropValue and back unchanged: time at the earliest and latest
// representable instants and one second past the 32-bit time_t limit, base64 of 0, 1 and 3 bytes
// for each padding case, a GUID, a multi-valued long, and a 64-bit integer above 32 bits.
TEST(PstJson, ValueConversionsRoundTrip) {
    using pst::PropValue;
    struct Case { pst::PropType type; json value; };
    for (const Case& c : std::initializer_list<Case>{
             {pst::PT_SYSTIME, "1601-01-01T00:00:00Z"},
             {pst::PT_SYSTIME, "2038-01-19T03:14:08Z"},
             {pst::PT_SYSTIME, "9999-12-31T23:59:59.9999999Z"},
             {pst::PT_BINARY, ""},
             {pst::PT_BINARY, "AQ=="},
             {pst::PT_BINARY, "AQID"},
             {pst::PT_CLSID, "{00062002-0000-0000-C000-000000000046}"},
             {pst::PT_MV_LONG, json::array({1, -2})},
             {pst::PT_I8, int64_t(1) << 40},
         }) {
        SCOPED_TRACE(c.value.dump());
        EXPECT_EQ(c.value, valueToJson(valueFromJson(c.type, c.value)));
    }
}

}  // namespace
}  // namespace pstjson
