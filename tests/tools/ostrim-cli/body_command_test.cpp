// ostrim-cli body on the demo mailbox: the JSON object for each body kind, format and mode, and
// the failures.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "platform/rtf/plain_text.h"
#include "tests/tools/ostrim-cli/run_in_process.h"
#include "tools/ostrim-cli/body_command.h"
#include "tools/ostrim-cli/commands.h"

namespace ostrimcli {
namespace {

// The demo mailbox in the build tree; the samples target builds it, and SetUp stops each test when
// it is missing.
const std::string kDemo = std::string(OSTRIM_BINARY_DIR) + "/samples/demo.nsf";

// Note IDs of the demo's mails by subject, as `items` lists them.
std::map<std::string, std::string> noteIdsBySubject() {
    // The items listing is tab-separated: field 1 is the subject and the last field is the note
    // ID. Lines with fewer than seven fields are skipped, and when a subject repeats, its later
    // line wins.
    Result r = runInProcess({"-q", "items", kDemo, "($All)"});
    // EXPECT rather than ASSERT, because the function returns a value; on failure the map holds
    // whatever could be parsed.
    EXPECT_EQ(0, r.code) << r.err;
    std::map<std::string, std::string> ids;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> fields;
        std::istringstream cells(line);
        for (std::string cell; std::getline(cells, cell, '\t');) fields.push_back(cell);
        if (fields.size() >= 7) ids[fields[1]] = fields.back();
    }
    return ids;
}

class BodyCliTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(std::filesystem::exists(kDemo)) << "the samples target builds " << kDemo;
        ids = noteIdsBySubject();
        // Both subjects must be present, or every test below would look up an empty note ID.
        ASSERT_TRUE(ids.count("Meeting minutes (long)"));
        ASSERT_TRUE(ids.count("Plain text body"));
    }
    std::map<std::string, std::string> ids;
};

}  // namespace

TEST_F(BodyCliTest, PrintsTheResultAndTheBodyTripleAsOneObject) {
    const std::string longId = ids["Meeting minutes (long)"];
    const std::string plainId = ids["Plain text body"];
    // rtfAvailable is the expected flag, and rtfText and previewRtf say whether those strings must
    // be non-empty.
    struct Case {
        std::vector<std::string> args;
        int rtfAvailable;
        bool rtfText, previewRtf;
    };
    // The long body gets RTF only with formats 2 and 3. With --preview the RTF moves into
    // previewRtf and rtfText stays empty, even with format 3. The plain body never gets RTF.
    for (const Case& c : std::vector<Case>{
             {{"body", kDemo, longId}, 0, false, false},
             {{"body", kDemo, longId, "--body-format", "1"}, 0, false, false},
             {{"body", kDemo, longId, "--body-format", "2"}, 1, true, false},
             {{"body", kDemo, longId, "--body-format", "3"}, 1, true, false},
             {{"body", kDemo, longId, "--preview"}, 1, false, true},
             {{"body", kDemo, longId, "--body-format", "3", "--preview"}, 1, false, true},
             {{"body", kDemo, plainId, "--body-format", "3"}, 0, false, false},
             {{"body", kDemo, plainId, "--preview"}, 0, false, false},
         }) {
        std::string line;
        for (const std::string& a : c.args) line += a + " ";
        SCOPED_TRACE(line);
        Result r = runInProcess(c.args);
        ASSERT_EQ(0, r.code) << r.err;
        ASSERT_EQ('\n', r.out.back());
        // Exactly one newline, the trailing one: the whole result is one JSON line.
        EXPECT_EQ(1u, size_t(std::count(r.out.begin(), r.out.end(), '\n'))) << "one line";
        // ordered_json keeps the printed key order, so the key-order check means something.
        nlohmann::ordered_json j = nlohmann::ordered_json::parse(r.out);
        std::vector<std::string> keys;
        for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
        std::vector<std::string> expectedKeys{"result", "rtfAvailable", "plainText", "rtfText"};
        const bool preview = std::find(c.args.begin(), c.args.end(), "--preview") != c.args.end();
        // previewRtf is printed only when --preview is given, and then as the last key.
        if (preview) expectedKeys.push_back("previewRtf");
        EXPECT_EQ(expectedKeys, keys);
        EXPECT_EQ(1, j["result"]);
        EXPECT_EQ(c.rtfAvailable, j["rtfAvailable"]);
        const std::string plain = j["plainText"];
        // In every case args[2] is the note ID, which tells which mail was asked for.
        if (c.args[2] == plainId) {
            EXPECT_EQ("First line of a plain body;second value of the list", plain);
        } else {
            // The long minutes body yields more than 60000 characters of plain text.
            EXPECT_GT(plain.size(), 60000u);
        }
        const std::string rtfText = j["rtfText"];
        EXPECT_EQ(c.rtfText, !rtfText.empty());
        if (c.rtfText) {
            // Converting the RTF back to plain text must reproduce plainText exactly.
            EXPECT_EQ(plain, rtf::plainText(rtfText));
        }
        if (preview) {
            const std::string previewRtf = j["previewRtf"];
            EXPECT_EQ(c.previewRtf, !previewRtf.empty());
            if (c.previewRtf) {
                EXPECT_EQ(plain, rtf::plainText(previewRtf));
            }
        }
    }
}

TEST_F(BodyCliTest, FailuresAndUsageErrors) {
    const std::string longId = ids["Meeting minutes (long)"];
    struct Case {
        std::vector<std::string> args;
        int code;
        const char* err;  // contained in standard error
    };
    // Exit code 1 is for failures while reading and 2 is for usage errors. The "-4" case checks
    // only the code, since "" is found in any output.
    for (const Case& c : std::vector<Case>{
             {{"body", kDemo, "999999"}, 1, "ostrim-cli: note 999999: "},
             {{"body", kDemo + ".missing", longId}, 1, "ostrim-cli: File does not exist"},
             {{"body", kDemo, "0x10"}, 2, "NOTEID must be a decimal note ID"},
             {{"body", kDemo, "-4"}, 2, ""},
             {{"body", kDemo, "4294967296"}, 2, "NOTEID must be a decimal note ID"},
             {{"body", kDemo, longId, "--body-format", "4"}, 2, "--body-format"},
             {{"body", kDemo}, 2, "NOTEID"},
         }) {
        std::string line;
        for (const std::string& a : c.args) line += a + " ";
        SCOPED_TRACE(line);
        Result r = runInProcess(c.args);
        EXPECT_EQ(c.code, r.code);
        EXPECT_NE(std::string::npos, r.err.find(c.err)) << r.err;
        // Nothing reaches standard output on any failure.
        EXPECT_EQ("", r.out);
    }
}

TEST(BodyCliText, NoteIdsAreDecimal) {
    struct Case {
        const char* text;
        bool ok;
        uint32_t id;
    };
    // Only plain decimal digits within uint32 are accepted: 4294967295 is the largest value, and
    // one more is rejected. An empty text, a sign, a trailing letter, a 0x prefix and a leading
    // space are all refused.
    for (const Case& c : std::initializer_list<Case>{
             {"0", true, 0},
             {"2318", true, 2318},
             {"4294967295", true, 4294967295u},
             {"4294967296", false, 0},
             {"", false, 0},
             {"+4", false, 0},
             {"12a", false, 0},
             {"0x10", false, 0},
             {" 4", false, 0},
         }) {
        SCOPED_TRACE(c.text);
        uint32_t id = 0;
        EXPECT_EQ(c.ok, parseNoteId(c.text, id));
        // The parsed value is compared only on success; for rejected text nothing is expected of
        // it.
        if (c.ok) {
            EXPECT_EQ(c.id, id);
        }
    }
}

}  // namespace ostrimcli
