// The Exchange mailbox connector against the local EWS server: log-on and its failures, folders,
// items of every class with their extended properties, the UNID that lets a second run skip what
// is there, throttling, refused items, and a server that goes away. Every request the connector
// sends is validated by the server against the transcribed EWS schemas.
#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>

#include "platform/outlook/ews/ews_client.h"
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
                  const std::function<void(const DispatchPtr&)>& before = {}) {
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
                                        subject + "@example.com>\r\n\r\nHello.\r\n");
        call(item, "Import", {bstr(eml), Variant::i4(1024)});
        put(item, 0x41, Variant::boolean(true));  // sent: clears mfUnsent
        if (before) before(item);
        call(item, "Save");
    }
    Variant storeReport(const DispatchPtr& store, const char* member) { return get(store, member); }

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

// A server that offers NTLM alone gets an NTLM negotiation, never the password in Basic; as the
// test server cannot complete NTLM, the log-on fails as a refused password.
TEST_F(ExchangeConnector, NoBasicCredentialsWhenTheServerOffersOnlyNtlm) {
    ServerOptions options;
    options.offerAuth = "NTLM";
    start(options);
    try {
        logon();
        ADD_FAILURE() << "log-on succeeded";
    } catch (const AutomationError& e) {
        EXPECT_EQ(hr::hex(hr::kMapiLogonFailed), hr::hex(e.code())) << e.what();
    }
    std::vector<std::string> seen = server_->authorizations();
    EXPECT_NE(seen.end(), std::find(seen.begin(), seen.end(), "NTLM"));
    EXPECT_EQ(seen.end(), std::find(seen.begin(), seen.end(), "Basic"));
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
    EXPECT_EQ(9u + 2u, all.size());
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
    // A to-do with recipients: EWS's Task has none, so it goes as a Message of its class.
    DispatchPtr tasks = folder(store, "Tasks", "IPF.Task");
    DispatchPtr task = obj(call(obj(get(tasks, "Items")), "Add", {bstr("IPM.Task")}));
    put(task, 0x0, bstr("Report"));
    put(task, 0x40, bstr("dan@example.com; Eve <eve@example.com>"));
    call(task, "Save");
    call(store, "Save");

    EXPECT_EQ(14, get(store, "ItemsCreated").asI4());
    EXPECT_EQ(0, get(store, "ItemsRefused").asI4());
    std::map<std::string, int> ops = server_->operations();
    EXPECT_EQ(3, ops["CreateItem"])
        << "12 mails in one request, the appointment and the to-do each in the next";
    EXPECT_EQ(1, ops["CreateAttachment"]) << "small attachments go in the CreateItem";

    std::vector<ewstest::Item> items = server_->items();
    ASSERT_EQ(14u, items.size());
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
    const ewstest::Item& todo = items[13];
    EXPECT_EQ("Message", todo.element);
    EXPECT_EQ("IPM.Task", todo.itemClass);
    EXPECT_EQ((std::vector<Recipient>{{1, "dan@example.com", "dan@example.com", "SMTP"},
                                      {1, "Eve", "eve@example.com", "SMTP"}}),
              todo.recipients);
    EXPECT_EQ("dan@example.com; Eve", todo.property("0x0E04"));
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

TEST_F(ExchangeConnector, ThrottledRequestsAreSentAgainAfterTheBackOff) {
    ServerOptions options;
    options.busyEvery = 2;     // every second CreateItem: ErrorServerBusy for all its items
    options.http503Every = 5;  // every fifth request: HTTP 503 with Retry-After
    start(options);
    DispatchPtr store = logon();
    DispatchPtr inbox = folder(store, "Inbox", "IPF.Note");
    for (int i = 1; i <= 120; ++i) saveMail(inbox, "Throttled " + std::to_string(i), "");
    call(store, "Save");
    EXPECT_EQ(120, get(store, "ItemsCreated").asI4());
    EXPECT_EQ(120u, server_->items().size());
    EXPECT_GT(server_->operations()["CreateItem"], 3) << "the busy batches went again";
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
// than that is refused alone, and the large attachments of an item go one to a request.
TEST_F(ExchangeConnector, RequestsStayUnderTheServersLimit) {
    ServerOptions options;
    options.maxRequestBytes = 2u << 20;
    start(options);
    DispatchPtr store = logon();
    DispatchPtr inbox = folder(store, "Inbox", "IPF.Note");
    for (int i = 1; i <= 6; ++i) {
        // 0.4 MB each: a batch of six is over the limit.
        saveMail(inbox, "Scan " + std::to_string(i), "S" + std::to_string(i),
                 [&](const DispatchPtr& mail) {
                     put(mail, 0xB, bstr(std::string(400 << 10, 'a' + char(i))));
                 });
    }
    saveMail(inbox, "Too large", "L1",
             [&](const DispatchPtr& mail) { put(mail, 0xB, bstr(std::string(2600 << 10, 'z'))); });
    DispatchPtr calendar = folder(store, "Calendar", "IPF.Appointment");
    DispatchPtr meeting = obj(call(obj(get(calendar, "Items")), "Add", {bstr("IPM.Appointment")}));
    put(meeting, 0x0, bstr("Two scans"));
    for (const char* name : {"one.bin", "two.bin"})
        call(obj(get(meeting, "Attachments")), "Add",
             {bstr(writeFile(name, std::string(900 << 10, 'x'))), Variant::i4(1), Variant::i4(1),
              bstr(name)});
    call(meeting, "Save");
    call(store, "Save");

    EXPECT_EQ(7, get(store, "ItemsCreated").asI4());
    EXPECT_EQ(1, get(store, "ItemsRefused").asI4());
    EXPECT_EQ("HTTP 413: 1", get(store, "RefusedCodes").asBstr());
    EXPECT_EQ("", get(store, "WriteFailure").asBstr());
    std::vector<ewstest::Item> items = server_->items();
    ASSERT_EQ(7u, items.size());
    EXPECT_EQ(2u, items.back().attachments.size());
    EXPECT_EQ(2, server_->operations()["CreateAttachment"]);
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
