// ostrim-cli preview on the demo mailbox: what the preview pane gets for each kind of item.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "platform/rtf/plain_text.h"
#include "tests/tools/ostrim-cli/run_in_process.h"
#include "tools/ostrim-cli/commands.h"

namespace ostrimcli {
namespace {

// The demo mailbox produced by the samples build target.
const std::string kDemo = std::string(OSTRIM_BINARY_DIR) + "/samples/demo.nsf";

// Note IDs of the demo's documents by subject, and the contact's by its row texts.
std::map<std::string, std::string> noteIds() {
    // The first run only checks that listing works; its result is overwritten inside the loop.
    Result r = runInProcess({"-q", "items", kDemo, "($All)"});
    EXPECT_EQ(0, r.code) << r.err;
    std::map<std::string, std::string> ids;
    // The calendar, to-do, journal and contacts views hold the other kinds of item, so each
    // subject in the cases below can be found.
    for (const char* folder :
         {"($All)", "($Calendar)", "($ToDo)", "By Diary Date", "My Contacts"}) {
        r = runInProcess({"-q", "items", kDemo, folder});
        std::istringstream lines(r.out);
        for (std::string line; std::getline(lines, line);) {
            std::vector<std::string> fields;
            std::istringstream cells(line);
            for (std::string cell; std::getline(cells, cell, '\t');) fields.push_back(cell);
            // Field 1 is the key, since the contact row has its name there, and the last field is
            // the note ID. Shorter rows are skipped, and a subject seen in a later folder
            // overwrites the earlier entry.
            if (fields.size() >= 7) ids[fields[1]] = fields.back();
        }
    }
    return ids;
}

}  // namespace

// Each case fetches the preview JSON by note ID and checks the kind code, the body-file flag, the
// text shown, the sender, the subject and the attachment count.
TEST(PreviewCli, PrintsWhatThePaneGetsForEachKind) {
    ASSERT_TRUE(std::filesystem::exists(kDemo)) << "the samples target builds " << kDemo;
    std::map<std::string, std::string> ids = noteIds();
    struct Case {
        const char* subject;
        int kindCode;
        bool bodyFile;
        const char* shows;  // in the plain text of rtf, or of bodyRtf for a body file
        const char* sender;
        size_t attachments;
    };
    for (const Case& c : std::vector<Case>{
             {"Welcome to the team", 0, true, "Welcome to Acme", "Bob Meyer", 2},
             {"Plain text body", 0, false, "", "Carl Jones <carl@example.com>", 0},
             {"Our new logo", 0, false, "here is our new logo",
              "Carla Rossi <carla.rossi@example.com>", 0},
             {"Design review", 1, false, "Calender Details", "Bob Meyer", 1},
             {"Send the signed contract", 2, false, "To Do Item Details", "", 0},
             {"First day", 4, false, "Journal Details", "", 0},
             {"Acme GmbH", 3, false, "Contact Item", "", 0},
         }) {
        SCOPED_TRACE(c.subject);
        ASSERT_TRUE(ids.count(c.subject));
        Result r = runInProcess({"-q", "preview", kDemo, ids[c.subject]});
        ASSERT_EQ(0, r.code) << r.err;
        const nlohmann::json j = nlohmann::json::parse(r.out);
        EXPECT_EQ(c.kindCode, j["kindCode"]);
        EXPECT_EQ(c.bodyFile, j["bodyFile"]);
        // With a body file the text comes from bodyRtf. For kind 0 without one, the rtf string is
        // searched as it stands. Every other kind is searched in the plain text of rtf.
        const std::string text = c.bodyFile        ? rtf::plainText(j["bodyRtf"].get<std::string>())
                                 : c.kindCode == 0 ? j["rtf"].get<std::string>()
                                                   : rtf::plainText(j["rtf"].get<std::string>());
        EXPECT_NE(std::string::npos, text.find(c.shows)) << text;
        // An empty sender in a case means that the sender is not checked.
        if (*c.sender) {
            EXPECT_EQ(c.sender, j["header"]["sender"]);
        }
        // For a contact (kind 3) the header subject is empty, even though the case is keyed by the
        // contact's row text.
        if (c.kindCode == 3) {
            EXPECT_EQ("", j["header"]["subject"]);
        } else {
            EXPECT_EQ(c.subject, j["header"]["subject"]);
        }
        EXPECT_EQ(c.attachments, j["attachments"].size());
    }
    // The same item's preview also carries an HTML form, in which the bold run survives.
    const nlohmann::json html =
        nlohmann::json::parse(runInProcess({"-q", "preview", kDemo, ids["Our new logo"]}).out);
    EXPECT_NE(std::string::npos, html["html"].get<std::string>().find("<b>new logo</b>"));
}

TEST(PreviewCli, Failures) {
    struct Case {
        std::vector<std::string> args;
        int code;
    };
    // A note ID that is not a number is a usage error. A number with no note behind it, and a
    // missing file, are ordinary failures.
    for (const Case& c : std::vector<Case>{
             {{"preview", kDemo, "12x"}, kUsage},
             {{"preview", kDemo, "999996"}, kFailed},
             {{"preview", "/no/such.nsf", "4"}, kFailed},
         }) {
        SCOPED_TRACE(c.args[2]);
        EXPECT_EQ(c.code, runInProcess(c.args).code);
    }
}

}  // namespace ostrimcli
