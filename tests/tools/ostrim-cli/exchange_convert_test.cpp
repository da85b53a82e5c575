// `ostrim-cli convert --exchange` against the local EWS server: the demo mailbox arrives with the
// folders and item properties the PST road writes, a second run skips what is there, and a wrong
// password, a refused item and a server that goes away are reported as what they are.
#include <gtest/gtest.h>
#include <libxml/tree.h>
#include <stdlib.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "platform/outlook/ews/ews_items.h"
#include "platform/outlook/ews/ews_xml.h"
#include "platform/outlook/profiles.h"
#include "platform/pst/messaging/property_tags.h"
#include "platform/pst/messaging/pst_store.h"
#include "tests/support/ews/ews_test_server.h"
#include "tests/support/scratch.h"
#include "tests/tools/ostrim-cli/run_in_process.h"

namespace {

namespace fs = std::filesystem;
using ewstest::EwsTestServer;
using ewstest::ServerOptions;
using nlohmann::json;

const std::string kDemo = OSTRIM_BINARY_DIR "/samples/demo.nsf";
constexpr const char* kPasswordVar = "OSTRIM_TEST_EWS_PASSWORD";

class ExchangeConvert : public testing::Test {
public:
    void SetUp() override {
        dir_ = testsupport::freshScratchDir(
            "exchange-convert", testing::UnitTest::GetInstance()->current_test_info()->name());
        // The road asks the MAPI profiles first, as on a machine with Outlook set up.
        profiles_ = (dir_ / "profiles.json").string();
        std::ofstream(profiles_) << R"({"profiles": [{"name": "Outlook", "stores": []}]})";
        ::setenv("OSTRIM_MAPI_PROFILES", profiles_.c_str(), 1);
    }
    void TearDown() override {
        if (server_) {
            EXPECT_EQ(std::vector<std::string>{}, server_->invalidRequests());
        }
        server_.reset();
        ::unsetenv("OSTRIM_EWS_CA_FILE");
        ::unsetenv(kPasswordVar);
    }
    void start(ServerOptions options = {}) {
        options_ = options;
        server_ = std::make_unique<EwsTestServer>(dir_.string(), options);
        ::setenv("OSTRIM_EWS_CA_FILE", server_->caFile().c_str(), 1);
        ::setenv(kPasswordVar, options.password.c_str(), 1);
    }
    ostrimcli::Result convert(std::vector<std::string> files, const std::string& report) {
        std::vector<std::string> args{"--quiet", "convert"};
        args.insert(args.end(), files.begin(), files.end());
        std::vector<std::string> options{
            "--out-dir", (dir_ / "out").string(), "--exchange",     server_->url(),
            "--user",    options_.user,           "--password-env", kPasswordVar,
            "--report",  (dir_ / report).string()};
        args.insert(args.end(), options.begin(), options.end());
        return ostrimcli::runInProcess(args);
    }
    json report(const std::string& name) {
        std::ifstream in(dir_ / name);
        return json::parse(in);
    }

    fs::path dir_;
    std::string profiles_;
    ServerOptions options_;
    std::unique_ptr<EwsTestServer> server_;
};

// A PST value as EWS text, through the connector's own writer of extended properties.
std::vector<std::string> ewsValues(const pst::PstStore& store, pst::PropTag tag,
                                   const pst::PropValue& v) {
    std::string xml = std::string("<r xmlns:t=\"") + outlook::ews::kTypesNs + "\">";
    if (!outlook::ews::appendExtendedProperty(xml, store, tag, v)) return {};
    outlook::ews::XmlDoc doc(xml + "</r>");
    xmlNode* p = outlook::ews::child(doc.root(), outlook::ews::kTypesNs, "ExtendedProperty");
    std::vector<std::string> out;
    if (xmlNode* one = outlook::ews::child(p, outlook::ews::kTypesNs, "Value"))
        out.push_back(outlook::ews::textOf(one));
    for (xmlNode* n :
         outlook::ews::children(outlook::ews::child(p, outlook::ews::kTypesNs, "Values"),
                                outlook::ews::kTypesNs, "Value"))
        out.push_back(outlook::ews::textOf(n));
    return out;
}

// "name:value" per header line of a header block (up to its blank line), names in lower case and
// blanks around the value left out, so that GMime's header text and the file's compare.
std::vector<std::string> headerLines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) break;
        size_t colon = line.find(':');
        std::string name = line.substr(0, colon);
        for (char& ch : name) ch = char(std::tolower(static_cast<unsigned char>(ch)));
        std::string value = colon == std::string::npos ? "" : line.substr(colon + 1);
        value.erase(0, value.find_first_not_of(" \t"));
        value.erase(value.find_last_not_of(" \t") + 1);
        out.push_back(name + ":" + value);
    }
    return out;
}

// The recipient rows of a PST message as the server keeps recipients.
std::vector<ewstest::Recipient> recipientsOf(const pst::Message& m) {
    std::vector<ewstest::Recipient> out;
    for (const pst::PropertyMap& row : m.recipients()) {
        auto text = [&](pst::PropTag tag) {
            auto it = row.find(tag);
            return it == row.end() ? std::string() : it->second.text();
        };
        out.push_back({int(row.at(pst::PidTagRecipientType).asInt()), text(pst::PidTagDisplayName),
                       text(pst::PidTagEmailAddress), text(pst::PidTagAddressType)});
    }
    return out;
}

std::string describe(const std::vector<ewstest::Recipient>& list) {
    std::string out;
    for (const ewstest::Recipient& r : list)
        out +=
            std::to_string(r.type) + ":" + r.name + " <" + r.address + "> " + r.routingType + "; ";
    return out;
}

// The server's key of a PST property: "0x0E07", or "{GUID}:33285" / "{GUID}:Keywords".
std::string keyOf(const pst::PstStore& store, pst::PropTag tag) {
    char hex[16];
    if (tag.id() < pst::kFirstNamedId) {
        std::snprintf(hex, sizeof hex, "0x%04X", tag.id());
        return hex;
    }
    std::optional<pst::NamedPropKey> key = store.namedPropertyKey(tag.id());
    if (!key) return "?";
    return pst::guidToString(key->set) + ":" +
           (key->isString ? key->name : std::to_string(key->lid));
}

TEST_F(ExchangeConvert, DemoMailboxArrivesAsThePstHasIt) {
    start();
    ostrimcli::Result pstRun = ostrimcli::runInProcess(
        {"--quiet", "convert", kDemo, "--out-dir", (dir_ / "pst").string()});
    ASSERT_EQ(0, pstRun.code) << pstRun.out << pstRun.err;
    ostrimcli::Result r = convert({kDemo}, "report.json");
    ASSERT_EQ(0, r.code) << r.out << r.err;
    json files = report("report.json")["files"];
    ASSERT_EQ(1u, files.size());
    EXPECT_EQ("Save Done...", files[0]["status"]);
    EXPECT_EQ("", files[0]["pst"]);
    EXPECT_EQ(0, files[0]["itemsFailed"]);
    EXPECT_EQ("NTLM", files[0]["authentication"]) << "the report says how it logged on";

    std::string pstPath;
    for (const auto& e : fs::directory_iterator(dir_ / "pst"))
        if (e.path().extension() == ".pst") pstPath = e.path().string();
    std::unique_ptr<pst::PstStore> pst = pst::PstStore::open(pstPath, false);
    std::vector<ewstest::Folder> serverFolders;
    std::vector<ewstest::Item> serverItems = server_->items();
    EXPECT_EQ(files[0]["itemsWritten"].get<size_t>(), serverItems.size());
    size_t compared = 0;
    std::map<std::string, int> withRecipients;  // item class -> items with recipients

    // The Notes system folders went into the mailbox's own folders, found by their
    // DistinguishedFolderId; the others by their path of names, under those.
    const std::map<std::string, std::string> kSystem = {
        {"Inbox", "inbox"},          {"Sent", "sentitems"},  {"Trash", "deleteditems"},
        {"Drafts", "drafts"},        {"Junk Mails", "junkemail"}, {"Calendar", "calendar"},
        {"My Contacts", "contacts"}, {"To Do", "tasks"}};
    auto serverPath = [&](const std::string& path) {
        std::string top = path.substr(0, path.find('/'));
        if (!kSystem.count(top)) return path;
        return server_->distinguished(kSystem.at(top)).name + path.substr(top.size());
    };
    std::function<void(pst::Nid, const std::string&)> walk = [&](pst::Nid folder,
                                                                 const std::string& path) {
        for (pst::Nid sub : pst->subfolders(folder)) {
            pst::FolderInfo info = pst->folderInfo(sub);
            std::string subPath = path.empty() ? info.name : path + "/" + info.name;
            SCOPED_TRACE(subPath);
            if (subPath == "Deleted Items" || subPath == "Search Root")
                continue;  // the store's own
            ewstest::Folder system;
            if (path.empty() && kSystem.count(info.name))
                system = server_->distinguished(kSystem.at(info.name));
            const ewstest::Folder* f = !system.id.empty()
                                           ? &system
                                           : server_->folderByPath(serverPath(subPath), serverFolders);
            ASSERT_NE(nullptr, f);
            EXPECT_EQ(info.containerClass, f->folderClass);
            std::vector<const ewstest::Item*> inFolder;
            for (const ewstest::Item& i : serverItems)
                if (i.folderId == f->id) inFolder.push_back(&i);
            std::vector<pst::Nid> messages = pst->messages(sub);
            EXPECT_EQ(messages.size(), inFolder.size());
            for (pst::Nid nid : messages) {
                pst::Message m = pst->openMessage(nid);
                // As XML carries it: XML 1.0 has no C0 controls but tab, CR and LF.
                std::string subject;
                if (auto v = m.get(pst::PidTagSubject))
                    subject = ewsValues(*pst, pst::PidTagSubject, *v).at(0);
                SCOPED_TRACE(subject);
                const ewstest::Item* match = nullptr;
                for (const ewstest::Item* i : inFolder)
                    if (i->property("0x0037") == subject) match = i;
                if (!match) {
                    std::string seen;
                    for (const ewstest::Item* i : inFolder)
                        seen += "[" + i->property("0x0037") + "] ";
                    ADD_FAILURE() << "no item [" << subject << "] in the mailbox folder; it has "
                                  << seen;
                    continue;
                }
                EXPECT_EQ(m.get(pst::PidTagMessageClass)->text(), match->itemClass);
                // The recipients, of every class; the display strings the server computed
                // from them are among the properties compared below.
                // EWS's Task and Contact have no recipients: a to-do in the tasks folder goes
                // without them.
                if (match->element == "Task" || match->element == "Contact")
                    EXPECT_EQ("", describe(match->recipients));
                else
                    EXPECT_EQ(describe(recipientsOf(m)), describe(match->recipients));
                if (!match->recipients.empty()) ++withRecipients[match->itemClass];
                // Every attachment arrives: in the MIME content, or in CreateAttachment.
                EXPECT_EQ(m.attachments().size(),
                          match->mimeAttachments + match->attachments.size());
                // Every property the mailbox received holds the PST's value.
                std::map<std::string, std::vector<std::string>> pstValues;
                for (const auto& [tag, value] : m.properties())
                    pstValues[keyOf(*pst, tag)] = ewsValues(*pst, tag, value);
                for (const auto& [key, values] : match->properties) {
                    if (key.find(":NotesUNID") != std::string::npos) continue;
                    SCOPED_TRACE(key);
                    ASSERT_TRUE(pstValues.count(key)) << "the PST has no such property";
                    if (key == "0x0E07") {
                        // mfHasAttach (0x10) is the store's to set, from the attachments it holds.
                        EXPECT_EQ(std::stol(pstValues[key].at(0)) & ~0x10L,
                                  std::stol(values.at(0)));
                        continue;
                    }
                    EXPECT_EQ(pstValues[key], values);
                }
                // A mail's MIME content is the file the PST's mail was imported from: its header
                // block is the PST's transport headers.
                // Its To, Cc and Bcc fields are left out: the recipients travel as elements.
                if (!match->mime.empty()) {
                    auto headers = m.get(pst::PidTagTransportMessageHeaders);
                    ASSERT_TRUE(headers);
                    std::vector<std::string> lines = headerLines(headers->text());
                    std::erase_if(lines, [](const std::string& l) {
                        return l.starts_with("to:") || l.starts_with("cc:") || l.starts_with("bcc:");
                    });
                    EXPECT_EQ(lines, headerLines(match->mime));
                    EXPECT_LE(match->bodySources.size(), 1u) << "one body";
                }
                ++compared;
            }
            walk(sub, subPath);
        }
    };
    walk(pst->ipmSubtree(), "");
    EXPECT_EQ(serverItems.size(), compared);
    // The demo mailbox has recipients on mails and on items of other classes.
    EXPECT_GT(withRecipients["IPM.Note"], 0);
    EXPECT_GT(withRecipients.size(), 1u) << withRecipients.size();
}

// On a server set up in another language the Notes system folders go into the mailbox's own
// folders, found by their DistinguishedFolderId; none is made beside them under an English name.
// Before, "Sent", "Trash", "Calendar" and the others were made as new folders.
TEST_F(ExchangeConvert, SystemFoldersGoIntoTheMailboxsOwnFolders) {
    ServerOptions options;
    options.language = "de";
    start(options);
    ostrimcli::Result r = convert({kDemo}, "report.json");
    ASSERT_EQ(0, r.code) << r.out << r.err;
    EXPECT_EQ(0, report("report.json")["files"][0]["itemsFailed"]);
    std::vector<ewstest::Folder> all = server_->folders();
    for (const ewstest::Folder& f : all) {
        if (f.parentId != "root") continue;
        for (const char* english :
             {"Inbox", "Sent", "Trash", "Drafts", "Junk Mails", "Calendar", "To Do", "My Contacts"})
            EXPECT_NE(english, f.name);
    }
    std::map<std::string, int> perFolder;
    for (const ewstest::Item& i : server_->items()) ++perFolder[i.folderId];
    for (const char* id : {"inbox", "sentitems", "calendar", "tasks"}) {
        SCOPED_TRACE(id);
        EXPECT_GT(perFolder[server_->distinguished(id).id], 0);
    }
}

// On a fresh machine (Outlook never used, no MAPI profile) the Exchange road works at once: its
// first use of Outlook makes the default profile, as the PST road's does. Before, it ended with
// "Outlook is not installed or no profile exist".
TEST_F(ExchangeConvert, WorksOnAFreshMachine) {
    fs::remove(profiles_);
    start();
    ostrimcli::Result r = convert({kDemo}, "report.json");
    ASSERT_EQ(0, r.code) << r.out << r.err;
    EXPECT_EQ("Save Done...", report("report.json")["files"][0]["status"]);
    EXPECT_FALSE(server_->items().empty());
    EXPECT_EQ(std::vector<std::string>{"Outlook"}, outlook::ProfileRegistry(profiles_).profileNames());
}

TEST_F(ExchangeConvert, ASecondRunSkipsWhatIsThere) {
    start();
    ostrimcli::Result first = convert({kDemo}, "first.json");
    ASSERT_EQ(0, first.code) << first.out;
    size_t items = server_->items().size();
    ostrimcli::Result second = convert({kDemo}, "second.json");
    ASSERT_EQ(0, second.code) << second.out;
    EXPECT_EQ(items, server_->items().size());
    json a = report("first.json")["files"][0], b = report("second.json")["files"][0];
    EXPECT_EQ(0, b["itemsWritten"]);
    EXPECT_EQ(a["itemsWritten"], b["itemsSkipped"]);
}

TEST_F(ExchangeConvert, FailuresAreReportedAsWhatTheyAre) {
    struct Case {
        const char* name;
        ServerOptions options;
        std::string password;  // "" : the right one
        int exitCode;
        const char* status;
        const char* endText;
    };
    ServerOptions refusing;
    refusing.refuseSubject = "Lunch?";
    ServerOptions leaving;
    leaving.goAwayAfterCreates = 2;
    for (const Case& c : std::vector<Case>{
             {"wrong password",
              {},
              "not it",
              1,
              "Fail to save...",
              "Exchange Server refused the user name or password , "},
             {"refused item", refusing, "", 1, "Save Done...",
              "Saving finished , 2 item(s) not saved , items refused by Exchange Server "
              "(ErrorInvalidPropertySet: 2) , "},
             {"server goes away", leaving, "", 1, "Fail to save...",
              "Exchange Server stopped taking items ("},
         }) {
        SCOPED_TRACE(c.name);
        start(c.options);
        if (!c.password.empty()) ::setenv(kPasswordVar, c.password.c_str(), 1);
        ostrimcli::Result r = convert({kDemo}, "report.json");
        EXPECT_EQ(c.exitCode, r.code) << r.out;
        json file = report("report.json")["files"][0];
        EXPECT_EQ(c.status, file["status"]);
        std::string end = report("report.json")["endText"];
        EXPECT_EQ(0u, end.find(c.endText)) << end;
        EXPECT_EQ(std::string::npos,
                  r.out.find(c.password.empty() ? options_.password : c.password))
            << "the password is in the output";
        // Nothing counts as written that the mailbox does not hold.
        EXPECT_EQ(file["itemsWritten"].get<size_t>(), server_->items().size());
        // Every refused item is listed, with the document it came from and the server's code.
        if (!c.options.refuseSubject.empty()) {
            ASSERT_EQ(2u, file["failedItems"].size()) << file;
            for (const json& item : file["failedItems"]) {
                EXPECT_NE("", item["folder"].get<std::string>());
                EXPECT_NE("0x0", item["noteId"].get<std::string>());
                EXPECT_NE(std::string::npos,
                          item["subject"].get<std::string>().find(c.options.refuseSubject));
                EXPECT_EQ("refused by Exchange Server (ErrorInvalidPropertySet)", item["reason"]);
            }
        }
        server_.reset();
    }
}

// With a list of files a refused password fails each file's row, and the run goes on.
TEST_F(ExchangeConvert, WrongPasswordFailsEveryRowOfAList) {
    start();
    ::setenv(kPasswordVar, "not it", 1);
    ostrimcli::Result r = convert({kDemo, kDemo}, "report.json");
    EXPECT_EQ(1, r.code) << r.out;
    json whole = report("report.json");
    ASSERT_EQ(2u, whole["files"].size());
    for (const json& file : whole["files"]) {
        EXPECT_EQ("Fail to save...", file["status"]);
        EXPECT_EQ("Exchange Server refused the user name or password", file["failure"]);
    }
    EXPECT_EQ(
        0u, whole["endText"].get<std::string>().find("Saving finished , 2 of 2 file(s) not saved"))
        << whole["endText"];
    EXPECT_TRUE(server_->items().empty());
}

// Ctrl-C while the first CreateItem is in flight: the run ends as stopped. The report's file.
json stoppedRun(ExchangeConvert& t, ServerOptions options) {
    options.onCreateItem = [](int n) {
        if (n == 1) std::raise(SIGINT);
    };
    t.start(options);
    ostrimcli::Result r = t.convert({kDemo}, "report.json");
    EXPECT_EQ(1, r.code) << r.out;
    json whole = t.report("report.json");
    EXPECT_EQ(0u, whole["endText"].get<std::string>().find("Process aborted by user")) << whole;
    return whole["files"][0];
}

// The run ends after the request in flight, sends what it had queued, and counts nothing as
// written that the mailbox does not hold.
TEST_F(ExchangeConvert, StopEndsAfterTheRequestInFlight) {
    json file = stoppedRun(*this, {});
    EXPECT_LE(server_->operations()["CreateItem"], 2);
    EXPECT_EQ(file["itemsWritten"].get<size_t>(), server_->items().size());
    EXPECT_LT(server_->items().size(), 27u);
}

// While the server asks for a back-off of ten minutes: the run ends at once, and the items the
// server held back are not counted as written.
TEST_F(ExchangeConvert, StopEndsTheWaitForTheServersBackOff) {
    ServerOptions options;
    options.busyEvery = 1;
    options.backOffMs = 10 * 60 * 1000;
    json file = stoppedRun(*this, options);
    EXPECT_TRUE(server_->items().empty());
    EXPECT_EQ(0, file["itemsWritten"]);
    EXPECT_GT(file["itemsFailed"].get<int>(), 0);
}

TEST_F(ExchangeConvert, PasswordMustComeFromSomewhere) {
    start();
    ::unsetenv(kPasswordVar);
    ostrimcli::Result r = convert({kDemo}, "report.json");
    EXPECT_EQ(2, r.code);
    EXPECT_NE(std::string::npos, r.err.find(kPasswordVar)) << r.err;
    EXPECT_EQ(0, server_->httpRequests());
}

}  // namespace
