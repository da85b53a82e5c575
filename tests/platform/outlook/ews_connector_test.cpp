// The Exchange mailbox connector against the local EWS server: log-on and its failures, the
// authentication it chooses, folders, items of every class with their extended properties, the
// UNID that lets a second run skip what is there, throttling as Exchange answers it, size limits,
// refused items, and a server that goes away. Every request the connector sends is validated by
// the server against Microsoft's published EWS schemas; faults come as the reference lays them out.
#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>

#include "platform/outlook/ews/ews_client.h"
#include "platform/outlook/ews/ews_items.h"
#include "platform/outlook/ews/ews_mailbox.h"
#include "platform/outlook/ews/ews_xml.h"
#include "platform/outlook/hresult.h"
#include "platform/outlook/standin.h"
#include "tests/platform/outlook/standin_fixture.h"
#include "tests/support/ews/ews_test_server.h"

namespace outlook {
namespace {

using namespace test;
using ewstest::EwsTestServer;
using ewstest::ServerOptions;

Variant bstr(const std::string& s) {
    return Variant::bstr(s);
}
void put(const DispatchPtr& item, DispId id, Variant v) {
    putProperty(item, id, std::move(v));
}

class ExchangeConnector : public StandInTest {
protected:
    void start(ServerOptions options = {}) {
        options_ = options;
        server_ = std::make_unique<EwsTestServer>(dir_, options);
        ::setenv("OSTRIM_EWS_CA_FILE", server_->caFile().c_str(), 1);
    }
    void TearDown() override {
        if (server_) {
            EXPECT_EQ(std::vector<std::string>{}, server_->invalidRequests());
        }
        server_.reset();
        ::unsetenv("OSTRIM_EWS_CA_FILE");
        ::unsetenv("OSTRIM_EWS_IMPERSONATE");
        StandInTest::TearDown();
    }
    // The mailbox's store, through the RDOSession as the store writer reaches it.
    DispatchPtr logon(const std::string& password) {
        session_ = makeRdoSession();
        call(session_, "LogonExchangeMailbox",
             {bstr(options_.user), bstr(server_->url()), bstr(password)});
        return obj(get(obj(get(session_, "Stores")), "DefaultStore"));
    }
    DispatchPtr logon() { return logon(options_.password); }
    // A folder under the root of the mailbox, made when missing.
    static DispatchPtr folder(const DispatchPtr& store, const std::string& name,
                              const std::string& cls) {
        DispatchPtr list = obj(get(obj(get(store, "IPMRootFolder")), "Folders"));
        for (Variant f = call(list, "GetFirst"); !f.isEmpty(); f = call(list, "GetNext"))
            if (get(obj(f), "Name").asBstr() == name) return obj(f);
        return obj(call(list, "Add", {bstr(name), bstr(cls)}));
    }
    std::string writeFile(const std::string& name, const std::string& text) {
        std::ofstream(path(name), std::ios::binary) << text;
        return path(name);
    }
    // Saves a mail imported from RFC 822 text, with the properties the mail transfer sets.
    // `before`: what the transfer sets after the import (recipients, attachments).
    void saveMail(const DispatchPtr& folder, const std::string& subject, const std::string& unid,
                  const std::function<void(const DispatchPtr&)>& before = {},
                  const std::string& mimeBody = "Hello.\r\n") {
        if (!unid.empty()) {
            EXPECT_FALSE(call(folder, "BeginSourceItem", {bstr(unid)}).asBool());
        }
        DispatchPtr item = obj(call(obj(get(folder, "Items")), "Add", {bstr("IPM.Note")}));
        std::string eml = writeFile("mail.eml",
                                    "From: Ann Lee <ann@example.com>\r\nTo: bob@example.com\r\n"
                                    "Subject: " +
                                        subject +
                                        "\r\nDate: Sat, 15 Mar 2008 10:04:05 +0000\r\n"
                                        "Message-ID: <" +
                                        subject + "@example.com>\r\n\r\n" + mimeBody);
        call(item, "Import", {bstr(eml), Variant::i4(1024)});
        put(item, 0x41, Variant::boolean(true));  // sent: clears mfUnsent
        if (before) before(item);
        call(item, "Save");
    }
    Variant storeReport(const DispatchPtr& store, const char* member) { return get(store, member); }
    // The connector's mailbox itself, for the settings the store road does not reach.
    ews::Settings settings() const {
        ews::Settings s;
        s.server = server_->url();
        s.user = options_.user;
        s.password = options_.password;
        s.caFile = server_->caFile();
        return s;
    }
    // Whether `f` throws an AutomationError, and its text.
    static std::string failure(const std::function<void()>& f) {
        try {
            f();
        } catch (const AutomationError& e) {
            return e.what();
        }
        return "";
    }

    ServerOptions options_;
    std::unique_ptr<EwsTestServer> server_;
    DispatchPtr session_;
};

TEST(ExchangeEndpoint, ServerFieldToEndpoint) {
    struct Case {
        const char* server;
        const char* endpoint;  // "" : refused
    };
    for (const Case& c : std::initializer_list<Case>{
             {"mail.example.com", "https://mail.example.com/EWS/Exchange.asmx"},
             {" 10.0.0.5 ", "https://10.0.0.5/EWS/Exchange.asmx"},
             {"https://127.0.0.1:8443/EWS/Exchange.asmx",
              "https://127.0.0.1:8443/EWS/Exchange.asmx"},
             {"HTTPS://mail/ews/exchange.asmx", "HTTPS://mail/ews/exchange.asmx"},
             {"http://mail.example.com/EWS/Exchange.asmx", ""},
             {"https://ann:secret@mail.example.com/EWS/Exchange.asmx", ""},
             {"https://mail.example.com/EWS/Exchange.asmx?on=a@b",
              "https://mail.example.com/EWS/Exchange.asmx?on=a@b"},
             {"   ", ""},
         }) {
        SCOPED_TRACE(c.server);
        if (*c.endpoint)
            EXPECT_EQ(c.endpoint, ews::endpointOf(c.server));
        else
            EXPECT_THROW(ews::endpointOf(c.server), std::invalid_argument);
    }
}

TEST(ExchangeXml, DateTimesAndBase64RoundTrip) {
    struct Case {
        const char* text;
        const char* canonical;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"2008-03-15T10:04:05Z", "2008-03-15T10:04:05Z"},
             {"2008-03-15T12:04:05+02:00", "2008-03-15T10:04:05Z"},
             {"1601-01-01T00:00:00Z", "1601-01-01T00:00:00Z"},
             {"2008-03-15T10:04:05.5Z", "2008-03-15T10:04:05.5000000Z"},
         }) {
        SCOPED_TRACE(c.text);
        uint64_t ticks = 0;
        ASSERT_TRUE(ews::filetimeOfDateTime(c.text, ticks));
        EXPECT_EQ(c.canonical, ews::dateTimeOfFiletime(ticks));
    }
    uint64_t ticks;
    EXPECT_FALSE(ews::filetimeOfDateTime("15.03.2008", ticks));
    for (std::string text : {"", "a", "ab", "abc", "\x01\xff\x80 binary"}) {
        std::string encoded;
        ews::appendBase64(
            encoded, base::ByteView(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
        base::Bytes back;
        ASSERT_TRUE(ews::decodeBase64(encoded, back));
        EXPECT_EQ(text, std::string(back.begin(), back.end()));
    }
}

std::string exampleText(const std::string& name) {
    std::ifstream in(std::string(OSTRIM_SOURCE_DIR "/tests/data/ews/examples/") + name);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The request examples of Microsoft's EWS reference pass the server's validation, and requests
// that stray from the schemas do not: the validation that every test relies on is real.
TEST_F(ExchangeConnector, TheDocumentsExamplesValidate) {
    if (!ewstest::schemasPresent())
        GTEST_SKIP() << "Microsoft's EWS schema files are not in " << ewstest::schemaDir();
    start();
    for (const char* name :
         {"createfolder-request.xml", "getfolder-request.xml", "findfolder-request.xml"}) {
        SCOPED_TRACE(name);
        std::string text = exampleText(name);
        ASSERT_FALSE(text.empty());
        EXPECT_EQ("", server_->validate(text));
    }
    struct Case {
        const char* name;
        std::string body;
    };
    for (const Case& c : std::vector<Case>{
             {"unknown folder name",
              "<m:GetFolder><m:FolderShape><t:BaseShape>IdOnly</t:BaseShape></m:FolderShape>"
              "<m:FolderIds><t:DistinguishedFolderId Id=\"nowhere\"/></m:FolderIds></m:GetFolder>"},
             {"elements out of order",
              "<m:CreateItem><m:Items><t:Message><t:ItemClass>IPM.Note</t:ItemClass>"
              "<t:MimeContent>AA==</t:MimeContent></t:Message></m:Items></m:CreateItem>"},
             {"property without a type",
              "<m:CreateItem><m:Items><t:Item><t:ExtendedProperty><t:ExtendedFieldURI "
              "PropertyTag=\"0x0037\"/><t:Value>x</t:Value></t:ExtendedProperty>"
              "</t:Item></m:Items></m:CreateItem>"},
             {"no traversal",
              "<m:FindItem><m:ItemShape><t:BaseShape>IdOnly</t:BaseShape></m:ItemShape>"
              "<m:ParentFolderIds><t:FolderId Id=\"x\"/></m:ParentFolderIds></m:FindItem>"},
         }) {
        SCOPED_TRACE(c.name);
        EXPECT_NE("", server_->validate(ews::soapEnvelope(c.body)));
    }
    // The headers are validated too.
    const std::string body =
        "<m:GetFolder><m:FolderShape><t:BaseShape>IdOnly</t:BaseShape></m:FolderShape>"
        "<m:FolderIds><t:DistinguishedFolderId Id=\"inbox\"/></m:FolderIds></m:GetFolder>";
    const std::string acting = ews::soapEnvelope(body, "bob@example.com");
    EXPECT_EQ("", server_->validate(acting));
    for (auto [from, to] : {std::pair{"PrimarySmtpAddress>", "Mailbox>"},
                            std::pair{"Exchange2010_SP2", "Exchange2099"}}) {
        SCOPED_TRACE(to);
        std::string changed = acting;
        for (size_t at; (at = changed.find(from)) != std::string::npos;)
            changed.replace(at, std::strlen(from), to);
        EXPECT_NE("", server_->validate(changed));
    }
}

// The response examples of Microsoft's EWS reference, replayed by the server in place of its own
// answers, are read by the connector as the reference means them.
TEST_F(ExchangeConnector, TheDocumentsExampleResponsesParse) {
    struct Case {
        const char* name;
        const char* operation;
        const char* file;
        std::function<void()> check;
    };
    auto oneMail = [&] {
        DispatchPtr store = logon();
        saveMail(folder(store, "Inbox", "IPF.Note"), "One", "U1");
        call(store, "Save");
        return store;
    };
    // An attachment too large to go in the CreateItem.
    auto mailWithAttachment = [&](const DispatchPtr& store) {
        DispatchPtr calendar = folder(store, "Calendar", "IPF.Appointment");
        DispatchPtr item = obj(call(obj(get(calendar, "Items")), "Add", {bstr("IPM.Appointment")}));
        put(item, 0x0, bstr("Review"));
        call(obj(get(item, "Attachments")), "Add",
             {bstr(writeFile("scan.bin", std::string(1 << 20, 'x'))), Variant::i4(1),
              Variant::i4(1), bstr("scan.bin")});
        call(item, "Save");
        call(store, "Save");
    };
    for (const Case& c : std::vector<Case>{
             {"GetFolder: the mailbox's root", "GetFolder", "getfolder-response.xml",
              [&] {
                  DispatchPtr store = logon();
                  EXPECT_EQ("Inbox", get(obj(get(store, "IPMRootFolder")), "Name").asBstr());
              }},
             {"GetFolder: an error", "GetFolder", "getfolder-error-response.xml",
              [&] {
                  try {
                      logon();
                      ADD_FAILURE() << "log-on succeeded";
                  } catch (const AutomationError& e) {
                      EXPECT_NE(std::string::npos,
                                std::string(e.what()).find("ErrorInvalidIdMalformed"))
                          << e.what();
                  }
              }},
             {"FindFolder: the subfolders", "FindFolder", "findfolder-response.xml",
              [&] {
                  DispatchPtr list = obj(get(obj(get(logon(), "IPMRootFolder")), "Folders"));
                  EXPECT_EQ("TestFolder", get(obj(call(list, "GetFirst")), "Name").asBstr());
                  EXPECT_TRUE(call(list, "GetNext").isEmpty());
              }},
             {"CreateItem: made", "CreateItem", "createitem-response.xml",
              [&] {
                  DispatchPtr store = oneMail();
                  EXPECT_EQ(1, get(store, "ItemsCreated").asI4());
                  EXPECT_EQ("", get(store, "RefusedCodes").asBstr());
              }},
             {"CreateItem: refused", "CreateItem", "createitem-error-response.xml",
              [&] {
                  DispatchPtr store = oneMail();
                  EXPECT_EQ(0, get(store, "ItemsCreated").asI4());
                  EXPECT_EQ("ErrorSendAsDenied: 1", get(store, "RefusedCodes").asBstr());
              }},
             {"CreateItem: busy, then made", "CreateItem", "serverbusy-response.xml",
              [&] {
                  DispatchPtr store = oneMail();
                  EXPECT_EQ(1, get(store, "ItemsCreated").asI4());
                  EXPECT_EQ(2, server_->operations()["CreateItem"]);
                  EXPECT_EQ(1u, server_->items().size());
              }},
             // The throttling answers of "EWS throttling in Exchange": the request goes again
             // after the back-off the server names (or one of the connector's own), and the
             // item is made; before, the fault refused the whole batch.
             {"CreateItem: an ErrorServerBusy fault, then made", "CreateItem",
              "serverbusy-fault.xml",
              [&] {
                  DispatchPtr store = oneMail();
                  EXPECT_EQ(1, get(store, "ItemsCreated").asI4());
                  EXPECT_EQ("", get(store, "RefusedCodes").asBstr());
                  EXPECT_EQ(2, server_->operations()["CreateItem"]);
              }},
             {"CreateItem: ErrorExceededConnectionCount, then made", "CreateItem",
              "exceededconnectioncount-fault.xml",
              [&] {
                  DispatchPtr store = oneMail();
                  EXPECT_EQ(1, get(store, "ItemsCreated").asI4());
                  EXPECT_EQ(2, server_->operations()["CreateItem"]);
              }},
             {"CreateItem: an inner ErrorServerBusy, then made", "CreateItem",
              "internalservererror-serverbusy-response.xml",
              [&] {
                  DispatchPtr store = oneMail();
                  EXPECT_EQ(1, get(store, "ItemsCreated").asI4());
                  EXPECT_EQ(2, server_->operations()["CreateItem"]);
              }},
             {"CreateAttachment: made", "CreateAttachment", "createattachment-response.xml",
              [&] {
                  DispatchPtr store = logon();
                  mailWithAttachment(store);
                  EXPECT_EQ(1, get(store, "ItemsCreated").asI4());
                  EXPECT_EQ("", get(store, "RefusedCodes").asBstr());
              }},
             {"CreateAttachment: refused", "CreateAttachment",
              "createattachment-error-response.xml",
              [&] {
                  DispatchPtr store = logon();
                  mailWithAttachment(store);
                  EXPECT_EQ("attachment ErrorRequiredPropertyMissing: 1",
                            get(store, "RefusedCodes").asBstr());
              }},
         }) {
        SCOPED_TRACE(c.name);
        ServerOptions options;
        std::string text = exampleText(c.file);
        ASSERT_FALSE(text.empty());
        options.canned[c.operation] = {text};
        start(options);
        c.check();
        EXPECT_EQ(std::vector<std::string>{}, server_->invalidRequests());
        server_.reset();
    }
}

TEST_F(ExchangeConnector, LogonFailuresSayWhy) {
    start();
    struct Case {
        const char* name;
        std::function<void()> setup;
        std::string server, password;
        uint32_t code;
        const char* text;
    };
    std::string url = server_->url();
    for (const Case& c : std::vector<Case>{
             {"wrong password", [] {}, url, "wrong", hr::kMapiLogonFailed,
              "refused the user name or password"},
             {"certificate not trusted", [] { ::unsetenv("OSTRIM_EWS_CA_FILE"); }, url,
              options_.password, hr::kMapiNetworkError, "certificate"},
             {"nothing listens", [] {}, "https://127.0.0.1:9/EWS/Exchange.asmx", options_.password,
              hr::kMapiNetworkError, "127.0.0.1:9"},
             {"plain http", [] {}, "http://127.0.0.1/EWS/Exchange.asmx", options_.password,
              hr::kInvalidArg, "https"},
         }) {
        SCOPED_TRACE(c.name);
        ::setenv("OSTRIM_EWS_CA_FILE", server_->caFile().c_str(), 1);
        c.setup();
        DispatchPtr session = makeRdoSession();
        try {
            call(session, "LogonExchangeMailbox",
                 {bstr(options_.user), bstr(c.server), bstr(c.password)});
            ADD_FAILURE() << "log-on succeeded";
        } catch (const AutomationError& e) {
            EXPECT_EQ(hr::hex(c.code), hr::hex(e.code()));
            EXPECT_NE(std::string::npos, std::string(e.what()).find(c.text)) << e.what();
            EXPECT_EQ(std::string::npos,
                      std::string(e.what()).find(c.password.empty() ? "\x01" : c.password.c_str()))
                << "the password is in the error text";
        }
        EXPECT_FALSE(get(session, "LoggedOn").asBool());
    }
}

// The connector chooses its authentication: NTLM where the server offers it, even beside
// Negotiate (which without a Kerberos ticket fails, and with one logs on as the ticket's owner);
// Basic, over TLS, only where the server offers nothing else; and it says which it used. Before,
// libcurl was let choose among all three and took Negotiate.
TEST_F(ExchangeConnector, AuthenticationIsChosenAndNamed) {
    struct Case {
        const char* name;
        std::vector<std::string> offer;
        std::string password;
        const char* scheme;  // "" : refused
    };
    for (const Case& c : std::vector<Case>{
             {"Negotiate and NTLM", {"Negotiate", "NTLM"}, "s3cret pass", "NTLM"},
             {"NTLM, Negotiate and Basic", {"NTLM", "Negotiate", "Basic"}, "s3cret pass", "NTLM"},
             {"Basic alone", {"Basic"}, "s3cret pass", "Basic"},
             {"Negotiate and NTLM, wrong password", {"Negotiate", "NTLM"}, "wrong", ""},
             {"NTLM alone, wrong password", {"NTLM"}, "wrong", ""},
         }) {
        SCOPED_TRACE(c.name);
        ServerOptions options;
        options.offerAuth = c.offer;
        start(options);
        std::string why;
        DispatchPtr store;
        try {
            store = logon(c.password);
        } catch (const AutomationError& e) {
            why = e.what();
            EXPECT_EQ(hr::hex(hr::kMapiLogonFailed), hr::hex(e.code())) << e.what();
        }
        if (*c.scheme) {
            ASSERT_TRUE(store) << why;
            EXPECT_EQ(c.scheme, get(store, "AuthScheme").asBstr());
            saveMail(folder(store, "Inbox", "IPF.Note"), "Signed in", "");
            call(store, "Save");
            EXPECT_EQ(1, get(store, "ItemsCreated").asI4());
        } else {
            EXPECT_FALSE(store);
        }
        std::vector<std::string> schemes;
        for (const ewstest::RequestHeaders& h : server_->requestHeaders())
            schemes.push_back(h.authorization);
        EXPECT_EQ(schemes.end(), std::find(schemes.begin(), schemes.end(), "Negotiate"));
        if (std::string(c.scheme) != "Basic") {
            EXPECT_EQ(schemes.end(), std::find(schemes.begin(), schemes.end(), "Basic"))
                << "no password in Basic where the server offers NTLM";
        }
        if (std::string(c.scheme) == "NTLM") {
            EXPECT_EQ(std::vector<std::string>{"CORP\\ann"}, server_->ntlmLogons())
                << "the typed user, over one connection";
        }
        server_.reset();
    }
}

// With OSTRIM_EWS_IMPERSONATE every request acts as that mailbox, in a header the server
// validates.
TEST_F(ExchangeConnector, EveryRequestActsAsTheImpersonatedMailbox) {
    start();
    ::setenv("OSTRIM_EWS_IMPERSONATE", "bob@example.com", 1);
    DispatchPtr store = logon();
    saveMail(folder(store, "Inbox", "IPF.Note"), "For Bob", "U1");
    call(store, "Save");
    ::unsetenv("OSTRIM_EWS_IMPERSONATE");
    EXPECT_EQ(1u, server_->items().size());
    std::vector<std::string> seen = server_->impersonated();
    EXPECT_GE(seen.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(seen.size(), "bob@example.com"), seen);
    // Every HTTP request, the authentication rounds included, names the mailbox acted for in
    // X-AnchorMailbox (which routes it to that mailbox's server), and the program.
    std::vector<ewstest::RequestHeaders> headers = server_->requestHeaders();
    ASSERT_FALSE(headers.empty());
    for (const ewstest::RequestHeaders& h : headers) {
        EXPECT_EQ("bob@example.com", h.anchorMailbox);
        EXPECT_EQ(ews::userAgent(), h.userAgent);
    }
    EXPECT_EQ(0u, ews::userAgent().find("Ostrim/"));
}

TEST_F(ExchangeConnector, FoldersAreFoundOrMadeWithTheirClass) {
    start();
    DispatchPtr store = logon();
    EXPECT_EQ("Mailbox - " + options_.user, get(store, "Name").asBstr());
    DispatchPtr inbox = folder(store, "Inbox", "IPF.Note");
    DispatchPtr calendar = folder(store, "Lotus Calendar", "IPF.Appointment");
    DispatchPtr sub =
        obj(call(obj(get(calendar, "Folders")), "Add", {bstr("2008"), bstr("IPF.Appointment")}));
    EXPECT_EQ(hr::hex(hr::kMapiCollision), hr::hex([&] {
                  try {
                      call(obj(get(calendar, "Folders")), "Add", {bstr("2008")});
                  } catch (const AutomationError& e) {
                      return e.code();
                  }
                  return hr::kOk;
              }()));
    std::vector<ewstest::Folder> all;
    EXPECT_EQ("F1", server_->folderByPath("Inbox", all)->id) << "the mailbox's own Inbox is reused";
    const ewstest::Folder* made = server_->folderByPath("Lotus Calendar/2008", all);
    ASSERT_NE(nullptr, made);
    EXPECT_EQ("IPF.Appointment", made->folderClass);
    EXPECT_EQ(12u + 2u, all.size());

    // Exchange keeps one folder of a name whatever its case: a folder whose name differs only in
    // case is that folder, and one made meanwhile by another session (ErrorFolderExists) is found.
    DispatchPtr rootFolders = obj(get(obj(get(store, "IPMRootFolder")), "Folders"));
    EXPECT_EQ("Lotus Calendar",
              get(obj(call(rootFolders, "Add", {bstr("LOTUS calendar"), bstr("IPF.Note")})),
                  "Name").asBstr());
    DispatchPtr other = logon();
    call(obj(get(obj(get(other, "IPMRootFolder")), "Folders")), "Add",
         {bstr("Projects"), bstr("IPF.Note")});
    DispatchPtr projects =
        obj(call(rootFolders, "Add", {bstr("projects"), bstr("IPF.Note")}));
    EXPECT_EQ("Projects", get(projects, "Name").asBstr());
    EXPECT_EQ(12u + 3u, server_->folders().size()) << "nothing made twice";
}

// The mailbox's default folders are found by DistinguishedFolderId, whatever the language of
// their names; GetDefaultFolder takes Outlook's folder kinds.
TEST_F(ExchangeConnector, DefaultFoldersAreFoundByTheirKindNotTheirName) {
    ServerOptions options;
    options.language = "de";
    start(options);
    DispatchPtr store = logon();
    struct Case {
        int32_t kind;
        const char* distinguished;
        const char* name;
    };
    for (const Case& c : std::initializer_list<Case>{{6, "inbox", "Posteingang"},
                                                    {5, "sentitems", "Gesendete Elemente"},
                                                    {3, "deleteditems", "Gelöschte Elemente"},
                                                    {16, "drafts", "Entwürfe"},
                                                    {23, "junkemail", "Junk-E-Mail"},
                                                    {9, "calendar", "Kalender"},
                                                    {10, "contacts", "Kontakte"},
                                                    {13, "tasks", "Aufgaben"}}) {
        SCOPED_TRACE(c.distinguished);
        DispatchPtr f = obj(call(store, "GetDefaultFolder", {Variant::i4(c.kind)}));
        EXPECT_EQ(c.name, get(f, "Name").asBstr());
        saveMail(f, std::string("In ") + c.distinguished, "");
    }
    call(store, "Save");
    std::vector<ewstest::Item> items = server_->items();
    ASSERT_EQ(8u, items.size());
    EXPECT_EQ(server_->distinguished("sentitems").id, items[1].folderId);
    EXPECT_NE("", failure([&] { call(store, "GetDefaultFolder", {Variant::i4(99)}); }))
        << "a kind without a default folder";
}

TEST_F(ExchangeConnector, ItemsArriveWithTheirPropertiesInBatches) {
    start();
    DispatchPtr store = logon();
    DispatchPtr inbox = folder(store, "Inbox", "IPF.Note");
    for (int i = 1; i <= 11; ++i)
        saveMail(inbox, "Note " + std::to_string(i), "UNID" + std::to_string(i));
    // As the mail transfer makes a mail: a MIME content without recipients, which are set after
    // the import, and attachments added after it.
    saveMail(inbox, "Note 12", "UNID12", [&](const DispatchPtr& mail) {
        put(mail, 0x40, bstr("Ann Lee <ann@example.com>; Bob Hill/Acme"));
        put(mail, 0x42, bstr("carl@example.com"));
        put(mail, 0x43, bstr("Eve <eve@example.com>"));
        call(obj(get(mail, "Attachments")), "Add",
             {bstr(writeFile("notes.txt", "minutes\n")), Variant::i4(1), Variant::i4(1),
              bstr("notes.txt")});
    });
    DispatchPtr calendar = folder(store, "Calendar", "IPF.Appointment");
    DispatchPtr meeting = obj(call(obj(get(calendar, "Items")), "Add", {bstr("IPM.Appointment")}));
    put(meeting, 0x0, bstr("Review & plan <Q2>"));
    put(meeting, 0x60040042, Variant::date(39522.5));  // 2008-03-15 12:00 local
    put(meeting, 0x6004000A, Variant::date(39522.5625));
    put(meeting, 0xD, bstr("Work; Plans"));
    put(meeting, 0x40, bstr("Ann Lee <ann@example.com>; Bob Hill/Acme"));
    call(obj(get(meeting, "Attachments")), "Add",
         {bstr(writeFile("agenda.txt", "1. plans\n")), Variant::i4(1), Variant::i4(1),
          bstr("agenda.txt")});
    // 1.4 MB as base64: too large for the CreateItem, it goes in a CreateAttachment after it.
    call(obj(get(meeting, "Attachments")), "Add",
         {bstr(writeFile("scan.bin", std::string(1 << 20, 'x'))), Variant::i4(1), Variant::i4(1),
          bstr("scan.bin")});
    call(meeting, "Save");
    // An all-day event: from one local midnight to the next.
    DispatchPtr day = obj(call(obj(get(calendar, "Items")), "Add", {bstr("IPM.Appointment")}));
    put(day, 0x0, bstr("Holiday"));
    put(day, 0x60040042, Variant::date(39523.0));
    put(day, 0x6004000A, Variant::date(39524.0));
    call(day, "Save");
    auto add = [&](const DispatchPtr& f, const char* cls, const char* subject,
                   const char* recipients) {
        DispatchPtr item = obj(call(obj(get(f, "Items")), "Add", {bstr(cls)}));
        put(item, 0x0, bstr(subject));
        if (*recipients) put(item, 0x40, bstr(recipients));
        call(item, "Save");
    };
    // A to-do in the tasks folder goes as a Task, which has no recipients; one in a mail folder
    // as a Message of its class, recipients and all (Exchange makes a task only in a tasks
    // folder). A contact in the contacts folder goes as a Contact, a journal entry as a Message
    // of its class.
    add(folder(store, "Tasks", "IPF.Task"), "IPM.Task", "Report",
        "dan@example.com; Eve <eve@example.com>");
    add(inbox, "IPM.Task", "Report too", "dan@example.com; Eve <eve@example.com>");
    add(folder(store, "Contacts", "IPF.Contact"), "IPM.Contact", "Ann Lee", "");
    add(folder(store, "Journal", "IPF.Journal"), "IPM.Activity", "Phone call", "");
    call(store, "Save");

    EXPECT_EQ(18, get(store, "ItemsCreated").asI4());
    EXPECT_EQ(0, get(store, "ItemsRefused").asI4()) << get(store, "RefusedCodes").asBstr();
    std::map<std::string, int> ops = server_->operations();
    EXPECT_EQ(6, ops["CreateItem"])
        << "12 mails in one request, then one for each folder after it";
    EXPECT_EQ(1, ops["CreateAttachment"]) << "small attachments go in the CreateItem";

    std::vector<ewstest::Item> items = server_->items();
    ASSERT_EQ(18u, items.size());
    const ewstest::Item& mail = items[0];
    EXPECT_EQ("Message", mail.element);
    EXPECT_EQ("Note 1", mail.mimeSubject);
    EXPECT_EQ("IPM.Note", mail.itemClass);
    // A received, read mail: mfRead without mfUnsent, with its sent and delivery times.
    EXPECT_EQ("1", mail.property("0x0E07"));
    EXPECT_EQ("2008-03-15T10:04:05Z", mail.property("0x0039"));
    EXPECT_EQ("2008-03-15T10:04:05Z", mail.property("0x0E06"));
    EXPECT_EQ("UNID1", mail.property("{4F535452-494D-4E6F-7465-73554E494400}:NotesUNID"));
    EXPECT_EQ("", mail.property("0x007D")) << "the headers travel in the MIME content";
    EXPECT_EQ(std::vector<std::string>{"mime"}, mail.bodySources) << "one body, the MIME's";

    using ewstest::Recipient;
    EXPECT_EQ((std::vector<Recipient>{{1, "bob@example.com", "bob@example.com", "SMTP"}}),
              mail.recipients);
    const std::vector<Recipient> annAndBob{{1, "Ann Lee", "ann@example.com", "SMTP"},
                                           {1, "Bob Hill/Acme", "Bob Hill/Acme", "NOTES"}};
    const ewstest::Item& last = items[11];
    std::vector<Recipient> all = annAndBob;
    all.push_back({2, "carl@example.com", "carl@example.com", "SMTP"});
    all.push_back({3, "Eve", "eve@example.com", "SMTP"});
    EXPECT_EQ(all, last.recipients);
    EXPECT_EQ("Ann Lee; Bob Hill/Acme", last.property("0x0E04"));
    EXPECT_EQ("carl@example.com", last.property("0x0E03"));
    EXPECT_EQ("Eve", last.property("0x0E02"));
    ASSERT_EQ(1u, last.attachments.size()) << "added after the import, not in the MIME content";
    EXPECT_EQ("notes.txt", last.attachments[0].first);
    const ewstest::Item& appointment = items[12];
    EXPECT_EQ("CalendarItem", appointment.element);
    EXPECT_EQ("IPM.Appointment", appointment.itemClass);
    EXPECT_EQ("Review & plan <Q2>", appointment.property("0x0037"));
    // Start and End as elements, in UTC, with the zone they were entered in; Exchange keeps
    // them in the properties the PST has.
    uint64_t start = 0, end = 0;
    ASSERT_TRUE(ews::filetimeOfDateTime(appointment.start, start)) << appointment.start;
    ASSERT_TRUE(ews::filetimeOfDateTime(appointment.end, end)) << appointment.end;
    EXPECT_EQ(90ull * 60 * 10000000, end - start);
    EXPECT_FALSE(appointment.allDay);
    EXPECT_EQ(ews::localWindowsTimeZone(), appointment.startTimeZone);
    EXPECT_NE("", appointment.startTimeZone);
    EXPECT_EQ("2", appointment.property("{00062002-0000-0000-C000-000000000046}:33285"));  // busy
    EXPECT_EQ("90",
              appointment.property("{00062002-0000-0000-C000-000000000046}:33299"));  // minutes
    EXPECT_EQ((std::vector<std::string>{"Work", "Plans"}),
              appointment.properties.at("{00020329-0000-0000-C000-000000000046}:Keywords"));
    ASSERT_EQ(2u, appointment.attachments.size());
    EXPECT_EQ("agenda.txt", appointment.attachments[0].first);
    EXPECT_EQ(9u, appointment.attachments[0].second);
    EXPECT_EQ("scan.bin", appointment.attachments[1].first);
    EXPECT_EQ(size_t(1) << 20, appointment.attachments[1].second);
    EXPECT_EQ(annAndBob, appointment.recipients) << "as required attendees";
    EXPECT_EQ("Ann Lee; Bob Hill/Acme", appointment.property("0x0E04"));
    EXPECT_TRUE(items[13].allDay) << items[13].start << " to " << items[13].end;
    struct Expected {
        const char* element;
        const char* itemClass;
        size_t recipients;
    };
    const Expected others[] = {{"Task", "IPM.Task", 0},
                               {"Message", "IPM.Task", 2},
                               {"Contact", "IPM.Contact", 0},
                               {"Message", "IPM.Activity", 0}};
    for (size_t i = 0; i < 4; ++i) {
        const ewstest::Item& item = items[14 + i];
        SCOPED_TRACE(item.property("0x0037"));
        EXPECT_EQ(others[i].element, item.element);
        EXPECT_EQ(others[i].itemClass, item.itemClass);
        EXPECT_EQ(others[i].recipients, item.recipients.size());
    }
    EXPECT_EQ("dan@example.com; Eve", items[15].property("0x0E04"));
}

// A mail kept as MIME whose recipients the Notes document sets after the import: the MIME content
// goes without its To and Cc fields, which Exchange would add to the recipient elements, and its
// body is not sent again as properties. Before, the server saw each recipient twice and two
// bodies.
TEST_F(ExchangeConnector, AMimeMailHasOneBodyAndEachRecipientOnce) {
    start();
    DispatchPtr store = logon();
    DispatchPtr inbox = folder(store, "Inbox", "IPF.Note");
    saveMail(inbox, "Minutes", "M1", [&](const DispatchPtr& mail) {
        put(mail, 0x40, bstr("bob@example.com; Carl <carl@example.com>"));
        put(mail, 0xB, bstr("Hello, as Notes has it."));
    });
    call(store, "Save");
    std::vector<ewstest::Item> items = server_->items();
    ASSERT_EQ(1u, items.size());
    using ewstest::Recipient;
    EXPECT_EQ((std::vector<Recipient>{{1, "bob@example.com", "bob@example.com", "SMTP"},
                                      {1, "Carl", "carl@example.com", "SMTP"}}),
              items[0].recipients);
    EXPECT_EQ(std::vector<std::string>{"mime"}, items[0].bodySources);
    EXPECT_EQ("Minutes", items[0].mimeSubject) << "the other header fields stay";
    bool hasBody = false;
    EXPECT_EQ("From: a\r\nSubject: s\r\n\r\nBody\r\nTo: not a header\r\n",
              ews::mimeWithoutRecipients("From: a\r\nTo: b,\r\n c\r\nSubject: s\r\nCC: d\r\n"
                                         "\r\nBody\r\nTo: not a header\r\n",
                                         hasBody));
    EXPECT_TRUE(hasBody);
    ews::mimeWithoutRecipients("From: a\r\n\r\n", hasBody);
    EXPECT_FALSE(hasBody);
}

TEST_F(ExchangeConnector, ASecondLogonFindsTheItemsByUnid) {
    start();
    {
        DispatchPtr store = logon();
        DispatchPtr inbox = folder(store, "Inbox", "IPF.Note");
        saveMail(inbox, "First", "AAAA");
        saveMail(inbox, "Second", "BBBB");
        call(store, "Save");
    }
    DispatchPtr store = logon();
    DispatchPtr inbox = folder(store, "Inbox", "IPF.Note");
    EXPECT_TRUE(call(inbox, "BeginSourceItem", {bstr("AAAA")}).asBool());
    EXPECT_TRUE(call(inbox, "BeginSourceItem", {bstr("BBBB")}).asBool());
    EXPECT_FALSE(call(inbox, "BeginSourceItem", {bstr("CCCC")}).asBool());
    EXPECT_FALSE(
        call(folder(store, "Drafts", "IPF.Note"), "BeginSourceItem", {bstr("AAAA")}).asBool())
        << "an item is looked for in its own folder";
}

// Throttling as "EWS throttling in Exchange" lists it, each answer in the form Exchange gives
// it: the items arrive, every one once. Before, the faults (their code in the errors namespace)
// and the other codes refused the whole batch.
TEST_F(ExchangeConnector, ThrottlingIsWaitedOutAsExchangeAnswersIt) {
    struct Case {
        const char* name;
        std::function<void(ServerOptions&)> set;
    };
    for (const Case& c : std::vector<Case>{
             {"ErrorServerBusy for each item", [](ServerOptions& o) { o.busyEvery = 2; }},
             {"ErrorServerBusy faults, HTTP 500", [](ServerOptions& o) { o.busyFaultEvery = 2; }},
             {"ErrorExceededConnectionCount faults",
              [](ServerOptions& o) { o.connectionCountEvery = 3; }},
             {"ErrorInternalServerError with an inner ErrorServerBusy",
              [](ServerOptions& o) { o.innerBusyEvery = 2; }},
             {"ErrorBatchProcessingStopped after a transient error",
              [](ServerOptions& o) {
                  o.batchStopEvery = 2;
                  o.stopAt = 7;
              }},
             {"HTTP 503 with Retry-After", [](ServerOptions& o) { o.http503Every = 5; }},
             {"HTTP 503 with a Retry-After date",
              [](ServerOptions& o) {
                  o.http503Every = 5;
                  o.retryAfter = "Thu, 01 Jan 1970 00:00:00 GMT";
              }},
             {"HTTP 429 without Retry-After",
              [](ServerOptions& o) {
                  o.http429Every = 9;
                  o.retryAfter = "";
              }},
         }) {
        SCOPED_TRACE(c.name);
        ServerOptions options;
        c.set(options);
        start(options);
        DispatchPtr store = logon();
        DispatchPtr inbox = folder(store, "Inbox", "IPF.Note");
        for (int i = 1; i <= 120; ++i) saveMail(inbox, "Throttled " + std::to_string(i), "");
        call(store, "Save");
        EXPECT_EQ(120, get(store, "ItemsCreated").asI4()) << get(store, "RefusedCodes").asBstr();
        EXPECT_EQ(120u, server_->items().size());
        EXPECT_EQ("", get(store, "WriteFailure").asBstr());
        server_.reset();
    }
}

// A Retry-After too large for the arithmetic is clamped while it is a count of seconds; waits
// the server does not name grow from one second, never above the bound.
TEST_F(ExchangeConnector, RetryAfterIsClampedAndUnnamedWaitsGrow) {
    using std::chrono::milliseconds;
    using std::chrono::seconds;
    const milliseconds bound = std::chrono::minutes(5);
    EXPECT_EQ(bound, ews::retryAfterOf("99999999999999999999999999", bound));
    EXPECT_EQ(bound, ews::retryAfterOf("9223372036854775807", bound));
    EXPECT_EQ(milliseconds(seconds(120)), ews::retryAfterOf("120", bound));
    EXPECT_EQ(milliseconds(0), ews::retryAfterOf("Thu, 01 Jan 1970 00:00:00 GMT", bound));
    EXPECT_LT(ews::retryAfterOf("soon", bound).count(), 0);
    EXPECT_LT(ews::retryAfterOf("", bound).count(), 0);
    EXPECT_EQ(milliseconds(seconds(1)), ews::growingBackOff(1, bound));
    EXPECT_EQ(milliseconds(seconds(4)), ews::growingBackOff(3, bound));
    EXPECT_EQ(bound, ews::growingBackOff(30, bound));
    EXPECT_EQ(bound, ews::growingBackOff(1000, bound));

    // Against the server: a huge Retry-After waits the bound (short here), and the request goes.
    ServerOptions options;
    options.http503Every = 2;
    options.retryAfter = "99999999999999999999";
    start(options);
    ews::Settings s = settings();
    s.maxBackOff = milliseconds(30);
    auto began = std::chrono::steady_clock::now();
    ews::Mailbox mailbox(s);
    EXPECT_EQ(11u, mailbox.subfolders(mailbox.root().id).size());
    EXPECT_LT(std::chrono::steady_clock::now() - began, seconds(5));
}

// ErrorQuotaExceeded ends the run: nothing more fits. The item that met it is refused, those the
// server did not try after it (ErrorBatchProcessingStopped) are not written, and the mailbox says
// why it stopped.
TEST_F(ExchangeConnector, AFullMailboxEndsTheRun) {
    ServerOptions options;
    options.quotaItems = 3;
    start(options);
    DispatchPtr store = logon();
    DispatchPtr inbox = folder(store, "Inbox", "IPF.Note");
    for (const char* unid : {"U1", "U2", "U3", "U4", "U5"}) saveMail(inbox, unid, unid);
    EXPECT_NE("", failure([&] { call(store, "Save"); }));
    EXPECT_EQ(3, get(store, "ItemsCreated").asI4());
    EXPECT_EQ(1, get(store, "ItemsRefused").asI4());
    EXPECT_EQ(1, get(store, "ItemsLost").asI4());
    EXPECT_EQ("ErrorQuotaExceeded: 1", get(store, "RefusedCodes").asBstr());
    EXPECT_NE(std::string::npos, get(store, "WriteFailure").asBstr().find("ErrorQuotaExceeded"));
    EXPECT_NE("", failure([&] { saveMail(inbox, "U6", "U6"); })) << "the mailbox takes no more";
    EXPECT_EQ(1, server_->operations()["CreateItem"]) << "no item is sent after a full mailbox";
}

// A batch that the server slows down item by item for its throttling budget takes long: the wait
// for its answer is no lost connection, though no byte moves meanwhile. Only an answer that does
// not come at all is. Before, the stall limit applied to the wait too.
TEST_F(ExchangeConnector, ASlowBatchIsNoLostConnection) {
    ServerOptions options;
    options.createDelay = std::chrono::milliseconds(2500);
    start(options);
    for (long answerSeconds : {600L, 1L}) {
        SCOPED_TRACE(answerSeconds);
        ews::Settings s = settings();
        s.stallSeconds = 1;
        s.answerSeconds = answerSeconds;
        ews::Mailbox mailbox(s);
        ews::ItemRequest item;
        item.element = "<t:Message><t:ItemClass>IPM.Note</t:ItemClass></t:Message>";
        mailbox.add(server_->distinguished("inbox").id, item);
        if (answerSeconds > 1) {
            EXPECT_NO_THROW(mailbox.flush());
            EXPECT_EQ(1, mailbox.report().created);
            EXPECT_EQ("", mailbox.report().failure);
        } else {
            EXPECT_THROW(mailbox.flush(), ews::EwsError);
            EXPECT_EQ(1, mailbox.report().lost);
            EXPECT_NE(std::string::npos, mailbox.report().failure.find("no answer within 1 s"))
                << mailbox.report().failure;
        }
    }
}

// A server that ignores Offset and always says there is more is not asked forever: a page with
// nothing new ends the listing. Before, the connector asked again and again.
TEST_F(ExchangeConnector, PagingEndsWhenTheServerIgnoresOffset) {
    ServerOptions options;
    options.ignoreOffset = true;
    start(options);
    DispatchPtr store = logon();
    DispatchPtr inbox = folder(store, "Inbox", "IPF.Note");
    saveMail(inbox, "First", "AAAA");
    saveMail(inbox, "Second", "BBBB");
    call(store, "Save");
    DispatchPtr again = logon();
    DispatchPtr list = obj(get(obj(get(again, "IPMRootFolder")), "Folders"));
    EXPECT_EQ(11, get(list, "Count").asI4());
    EXPECT_TRUE(call(folder(again, "Inbox", "IPF.Note"), "BeginSourceItem", {bstr("BBBB")}).asBool());
    // Three listings of the root, two pages each; the Inbox's items, empty at first (one page),
    // then two.
    std::map<std::string, int> ops = server_->operations();
    EXPECT_EQ(6, ops["FindFolder"]);
    EXPECT_EQ(3, ops["FindItem"]);
}

// Answers are read within bounds: no document type declaration (where entity expansion starts),
// libxml2's own limits (no XML_PARSE_HUGE: no nesting deeper than 256), and a cap on the size of an answer.
TEST_F(ExchangeConnector, AnswersAreReadWithinBounds) {
    EXPECT_THROW(ews::XmlDoc("<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY a \"aaaa\">]><r>&a;</r>"),
                 std::runtime_error);
    EXPECT_THROW(ews::XmlDoc("<!DOCTYPE r SYSTEM \"file:///etc/passwd\"><r/>"), std::runtime_error);
    auto nested = [](int depth) {
        std::string text;
        for (int i = 0; i < depth; ++i) text += "<a>";
        for (int i = 0; i < depth; ++i) text += "</a>";
        return text;
    };
    EXPECT_THROW(ews::XmlDoc(nested(300)), std::runtime_error) << "deeper than libxml2's 256";
    EXPECT_NO_THROW(ews::XmlDoc(nested(100)));

    start();
    ews::Settings s = settings();
    s.maxResponseBytes = 1000;
    try {
        ews::Mailbox mailbox(s);
        mailbox.subfolders(mailbox.root().id);
        ADD_FAILURE() << "an answer over the cap was read";
    } catch (const ews::EwsError& e) {
        EXPECT_EQ("answer too large", e.code()) << e.what();
    }
}

// When an attachment's upload loses the server, the items of the batch set aside to go again
// after a back-off are counted as not written, with the items after the one whose attachment
// failed. Before, they were neither created, refused nor lost.
TEST_F(ExchangeConnector, ItemsSetAsideAreCountedWhenAnAttachmentLosesTheServer) {
    ServerOptions options;
    options.busySubject = "[busy]";
    options.goAwayOnAttachment = true;
    start(options);
    DispatchPtr store = logon();
    DispatchPtr inbox = folder(store, "Inbox", "IPF.Note");
    saveMail(inbox, "First [busy]", "U1");
    saveMail(inbox, "Second", "U2", [&](const DispatchPtr& mail) {
        call(obj(get(mail, "Attachments")), "Add",
             {bstr(writeFile("scan.bin", std::string(1 << 20, 'x'))), Variant::i4(1),
              Variant::i4(2), bstr("scan.bin")});
    });
    saveMail(inbox, "Third", "U3");
    EXPECT_NE("", failure([&] { call(store, "Save"); }));
    int created = get(store, "ItemsCreated").asI4();
    EXPECT_EQ(2, created);
    EXPECT_EQ(3, created + get(store, "ItemsRefused").asI4() + get(store, "ItemsLost").asI4());
    EXPECT_NE("", get(store, "WriteFailure").asBstr());
}

// Stop while the server's back-off is waited out (ten minutes here): the wait ends at once, and
// the items it held back count as not written, to be written by a later run.
TEST_F(ExchangeConnector, StopEndsTheWaitForTheServersBackOff) {
    ServerOptions options;
    options.busyEvery = 1;
    options.backOffMs = 10 * 60 * 1000;
    DispatchPtr store;
    // Stop comes from another thread while the request is in flight.
    options.onCreateItem = [&](int) { call(store, "Abort"); };
    start(options);
    store = logon();
    DispatchPtr inbox = folder(store, "Inbox", "IPF.Note");
    for (const char* unid : {"U1", "U2", "U3"}) saveMail(inbox, unid, unid);
    call(store, "Save");
    EXPECT_EQ(0, get(store, "ItemsCreated").asI4());
    EXPECT_EQ(3, get(store, "ItemsLost").asI4());
    EXPECT_EQ("", get(store, "WriteFailure").asBstr()) << "a stop is no failure of the mailbox";
    EXPECT_EQ(1, server_->operations()["CreateItem"]);
    EXPECT_TRUE(server_->items().empty());
    EXPECT_FALSE(call(inbox, "BeginSourceItem", {bstr("U2")}).asBool())
        << "an item held back is not taken for one that is there";
}

// A server that takes requests up to 2 MB: a batch over it goes again in halves, a mail larger
// than that is refused alone, and the large attachments of an item go one to a request; whether
// the server refuses a request as too large with HTTP 413 (EWS's maxReceivedMessageSize) or, as
// IIS's request filtering does, with HTTP 404.13 (maxAllowedContentLength).
TEST_F(ExchangeConnector, RequestsStayUnderTheServersLimit) {
    for (bool as404 : {false, true}) {
        SCOPED_TRACE(as404 ? "404.13" : "413");
        ServerOptions options;
        options.maxRequestBytes = 2u << 20;
        options.as404_13 = as404;
        start(options);
        DispatchPtr store = logon();
        DispatchPtr inbox = folder(store, "Inbox", "IPF.Note");
        auto body = [&](std::string text) {
            return [text](const DispatchPtr& mail) { put(mail, 0xB, bstr(text)); };
        };
        // 0.4 MB each: a batch of six is over the limit.
        for (int i = 1; i <= 6; ++i)
            saveMail(inbox, "Scan " + std::to_string(i), "S" + std::to_string(i),
                     body(std::string(400 << 10, char('a' + i))), "");
        saveMail(inbox, "Too large", "L1", body(std::string(2600 << 10, 'z')), "");
        DispatchPtr calendar = folder(store, "Calendar", "IPF.Appointment");
        DispatchPtr meeting =
            obj(call(obj(get(calendar, "Items")), "Add", {bstr("IPM.Appointment")}));
        put(meeting, 0x0, bstr("Two scans"));
        for (const char* name : {"one.bin", "two.bin"})
            call(obj(get(meeting, "Attachments")), "Add",
                 {bstr(writeFile(name, std::string(900 << 10, 'x'))), Variant::i4(1),
                  Variant::i4(1), bstr(name)});
        call(meeting, "Save");
        call(store, "Save");

        EXPECT_EQ(7, get(store, "ItemsCreated").asI4());
        EXPECT_EQ(1, get(store, "ItemsRefused").asI4());
        EXPECT_EQ(as404 ? "HTTP 404.13: 1" : "HTTP 413: 1", get(store, "RefusedCodes").asBstr());
        EXPECT_EQ("", get(store, "WriteFailure").asBstr());
        std::vector<ewstest::Item> items = server_->items();
        ASSERT_EQ(7u, items.size());
        EXPECT_EQ(2u, items.back().attachments.size());
        EXPECT_EQ(2, server_->operations()["CreateAttachment"]);
        server_.reset();
    }
}

// A request over what current servers take (64 MB; 1 MB here) is not sent at all: the batch goes
// in halves, and the one item over the limit is refused alone without crossing the network.
TEST_F(ExchangeConnector, ARequestOverTheServersLimitIsNotSent) {
    start();
    ews::Settings s = settings();
    s.maxRequestBytes = 1u << 20;
    ews::Mailbox mailbox(s);
    auto message = [](const std::string& subject) {
        ews::ItemRequest item;
        item.element = "<t:Message><t:ItemClass>IPM.Note</t:ItemClass><t:Subject>" + subject +
                       "</t:Subject></t:Message>";
        item.subject = subject.substr(0, 10);
        return item;
    };
    const std::string inbox = server_->distinguished("inbox").id;
    mailbox.add(inbox, message("small"));
    mailbox.add(inbox, message(std::string(1200 << 10, 'x')));
    mailbox.flush();
    EXPECT_EQ(1, mailbox.report().created);
    EXPECT_EQ(1, mailbox.report().refused);
    EXPECT_EQ((std::map<std::string, long>{{"HTTP 413", 1}}), mailbox.report().refusedCodes);
    EXPECT_EQ(1, server_->operations()["CreateItem"]) << "only the small item's request was sent";
}

// One item the server cannot read fails alone: a request answered as a whole with a fault goes
// again in halves, down to that item. Characters XML forbids (not UTF-8, U+FFFF) never reach the
// server: they become U+FFFD, and their items arrive. Before, either refused the whole batch.
TEST_F(ExchangeConnector, AnItemTheServerCannotReadFailsAlone) {
    ServerOptions options;
    options.faultSubject = "[unreadable]";
    start(options);
    DispatchPtr store = logon();
    DispatchPtr inbox = folder(store, "Inbox", "IPF.Note");
    auto subject = [&](const std::string& text) {
        return [text](const DispatchPtr& mail) { put(mail, 0x0, bstr(text)); };
    };
    saveMail(inbox, "One", "U1");
    saveMail(inbox, "Two", "U2", subject("Two \xEF\xBF\xBF and \xC3"));
    saveMail(inbox, "Three", "U3", subject("Three [unreadable]"));
    saveMail(inbox, "Four", "U4", subject("Four \xED\xA0\x80"));
    saveMail(inbox, "Five", "U5");
    call(store, "Save");
    EXPECT_EQ(4, get(store, "ItemsCreated").asI4());
    EXPECT_EQ("ErrorSchemaValidation: 1", get(store, "RefusedCodes").asBstr());
    std::vector<ewstest::Item> items = server_->items();
    ASSERT_EQ(4u, items.size());
    EXPECT_EQ("Two \xEF\xBF\xBD and \xEF\xBF\xBD", items[1].property("0x0037"));
    EXPECT_EQ("Four \xEF\xBF\xBD", items[2].property("0x0037"));
    EXPECT_FALSE(call(inbox, "BeginSourceItem", {bstr("U3")}).asBool());
}

TEST_F(ExchangeConnector, ARefusedItemIsCountedAndTheOthersArrive) {
    ServerOptions options;
    options.refuseSubject = "[refuse]";
    start(options);
    DispatchPtr store = logon();
    DispatchPtr inbox = folder(store, "Inbox", "IPF.Note");
    saveMail(inbox, "Before", "U1");
    saveMail(inbox, "Bad [refuse]", "U2");
    saveMail(inbox, "After", "U3");
    call(store, "Save");
    EXPECT_EQ(2, get(store, "ItemsCreated").asI4());
    EXPECT_EQ(1, get(store, "ItemsRefused").asI4());
    EXPECT_EQ("ErrorInvalidPropertySet: 1", get(store, "RefusedCodes").asBstr());
    EXPECT_EQ("", get(store, "WriteFailure").asBstr());
    EXPECT_FALSE(call(inbox, "BeginSourceItem", {bstr("U2")}).asBool())
        << "a refused item is not taken for one that is there";
}

TEST_F(ExchangeConnector, AServerThatGoesAwayFailsTheRestAndSaysSo) {
    ServerOptions options;
    options.goAwayAfterCreates = 1;
    start(options);
    DispatchPtr store = logon();
    DispatchPtr inbox = folder(store, "Inbox", "IPF.Note");
    int failedSaves = 0;
    for (int i = 1; i <= 150; ++i) {
        try {
            saveMail(inbox, "Item " + std::to_string(i), "");
        } catch (const AutomationError& e) {
            EXPECT_EQ(hr::hex(hr::kMapiNetworkError), hr::hex(e.code()));
            ++failedSaves;
        }
    }
    EXPECT_THROW(call(store, "Save"), AutomationError);
    int created = get(store, "ItemsCreated").asI4();
    int lost = get(store, "ItemsLost").asI4();
    EXPECT_EQ(50, created) << "the first batch arrived";
    EXPECT_EQ(size_t(created), server_->items().size());
    EXPECT_EQ(150, created + lost + failedSaves) << "every item is counted once";
    EXPECT_NE("", get(store, "WriteFailure").asBstr());
}

}  // namespace
}  // namespace outlook
