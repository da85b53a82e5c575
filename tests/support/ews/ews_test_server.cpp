#include "tests/support/ews/ews_test_server.h"

#include <arpa/inet.h>
#include <gmime/gmime.h>
#include <libxml/tree.h>
#include <libxml/xmlschemas.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <cstring>
#include <stdexcept>

#include "platform/outlook/ews/ews_xml.h"
#include "tests/support/ews/ntlm_server.h"

namespace ewstest {

namespace {

using outlook::ews::attribute;
using outlook::ews::child;
using outlook::ews::children;
using outlook::ews::descendant;
using outlook::ews::escaped;
using outlook::ews::kMessagesNs;
using outlook::ews::kSoapNs;
using outlook::ews::kTypesNs;
using outlook::ews::localName;
using outlook::ews::textOf;
using outlook::ews::XmlDoc;

// A request head longer than this (64 KiB) without its terminating blank line ends the connection.
constexpr size_t kMaxHeader = 64 << 10;
// What current Exchange servers take in one request: 64 MB (maxAllowedContentLength of the EWS
// virtual directory, and EWS's own maxReceivedMessageSize). Larger bodies are read and dropped, up
// to a bound after which the connection is closed.
constexpr size_t kServerLimit = 64u << 20;
// A Content-Length above this 256 MiB bound closes the connection without reading the body.
// Between kServerLimit and this bound, the body is read and dropped so the connection can still
// answer.
constexpr size_t kDiscardLimit = 256u << 20;
constexpr const char* kErrorsNs = "http://schemas.microsoft.com/exchange/services/2006/errors";

// A self-signed certificate for 127.0.0.1 (subjectAltName IP), its own trust anchor.
void makeCertificate(SSL_CTX* ctx, const std::string& pemPath) {
    // The EC key signs its own certificate. X509 version value 2 is v3, which the extensions below
    // need.
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* cert = X509_new();
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    // Valid from an hour back to a day ahead, which covers any test run. Starting early leaves
    // room for a clock slightly behind.
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    // Issuer equals subject: the certificate is self-signed.
    X509_set_issuer_name(cert, name);
    X509_set_pubkey(cert, key);
    X509V3_CTX v3;
    X509V3_set_ctx_nodb(&v3);
    X509V3_set_ctx(&v3, cert, cert, nullptr, nullptr, 0);
    for (auto [nid, value] : {std::pair{NID_subject_alt_name, "IP:127.0.0.1"},
                              std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
        X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &v3, nid, value);
        X509_add_ext(cert, ext, -1);
        X509_EXTENSION_free(ext);
    }
    X509_sign(cert, key, EVP_sha256());
    // Written first, so a client can be handed caFile_ as its CA bundle.
    FILE* f = std::fopen(pemPath.c_str(), "w");
    if (!f) throw std::runtime_error("cannot write " + pemPath);
    PEM_write_X509(f, cert);
    std::fclose(f);
    // The context takes its own references to the certificate and key, so the local ones are freed
    // afterwards.
    SSL_CTX_use_certificate(ctx, cert);
    SSL_CTX_use_PrivateKey(ctx, key);
    X509_free(cert);
    EVP_PKEY_free(key);
}

// Used only to build the exact "Basic user:password" credentials a request is compared with.
std::string base64(const std::string& text) {
    std::string out;
    outlook::ews::appendBase64(
        out, base::ByteView(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    return out;
}

// Wraps an operation's response in a SOAP envelope with a ServerVersionInfo header. It declares
// the m: and t: prefixes on Body, so every fragment operation() builds can use them without
// declaring them.
std::string envelope(const std::string& body) {
    return std::string("<?xml version=\"1.0\" encoding=\"utf-8\"?><s:Envelope xmlns:s=\"") +
           kSoapNs + "\"><s:Header><h:ServerVersionInfo xmlns:h=\"" + kTypesNs +
           "\" MajorVersion=\"15\" MinorVersion=\"1\" MajorBuildNumber=\"2507\" "
           "MinorBuildNumber=\"6\" Version=\"V2017_07_11\"/></s:Header><s:Body "
           "xmlns:m=\"" +
           kMessagesNs + "\" xmlns:t=\"" + kTypesNs + "\">" + body + "</s:Body></s:Envelope>";
}

// One failed response message. extra, typically a MessageXml element, goes after
// DescriptiveLinkKey inside the element.
std::string errorMessage(const std::string& element, const std::string& code,
                         const std::string& text, const std::string& extra = {}) {
    return "<m:" + element + " ResponseClass=\"Error\"><m:MessageText>" + escaped(text) +
           "</m:MessageText><m:ResponseCode>" + code +
           "</m:ResponseCode><m:DescriptiveLinkKey>0</m:DescriptiveLinkKey>" + extra +
           "</m:" + element + ">";
}

// A SOAP fault as the EWS reference's fault samples lay it out ("AddImGroup operation error
// response", "FindConversation Error response example"): HTTP 500, the code in faultcode and, in
// the detail, ResponseCode and Message in the errors namespace and MessageXml in the types
// namespace. ErrorServerBusy carries its back-off hint there ("EWS throttling in Exchange").
std::string fault(const std::string& code, const std::string& text,
                  const std::string& messageXml = {}) {
    // When messageXml is empty, no MessageXml element appears in the detail.
    return std::string("<?xml version=\"1.0\" encoding=\"utf-8\"?><s:Envelope xmlns:s=\"") +
           kSoapNs + "\"><s:Body><s:Fault><faultcode xmlns:a=\"" + kTypesNs + "\">a:" + code +
           "</faultcode><faultstring xml:lang=\"en-US\">" + escaped(text) +
           "</faultstring><detail><e:ResponseCode xmlns:e=\"" + kErrorsNs + "\">" + code +
           "</e:ResponseCode><e:Message xmlns:e=\"" + kErrorsNs + "\">" + escaped(text) +
           "</e:Message>" +
           (messageXml.empty() ? std::string()
                               : "<t:MessageXml xmlns:t=\"" + std::string(kTypesNs) + "\">" +
                                     messageXml + "</t:MessageXml>") +
           "</detail></s:Fault></s:Body></s:Envelope>";
}

// Used both in SOAP faults and in per-item ErrorServerBusy messages.
std::string backOffXml(int ms) {
    return "<t:Value Name=\"BackOffMilliseconds\">" + std::to_string(ms) + "</t:Value>";
}

// Every folder is given the same ChangeKey "AQ". Name and class are escaped because tests create
// folders with arbitrary names.
std::string folderElement(const Folder& f) {
    return "<t:Folder><t:FolderId Id=\"" + escaped(f.id) + "\" ChangeKey=\"AQ\"/><t:FolderClass>" +
           escaped(f.folderClass) + "</t:FolderClass><t:DisplayName>" + escaped(f.name) +
           "</t:DisplayName></t:Folder>";
}

// The MIME content's subject, recipients and attachment count, read with GMime.
void readMime(const std::string& bytes, Item& item) {
    // GMime is initialised once per process, whichever server instance reads MIME first.
    static std::once_flag once;
    std::call_once(once, [] { g_mime_init(); });
    GMimeStream* stream = g_mime_stream_mem_new_with_buffer(bytes.data(), bytes.size());
    GMimeParser* parser = g_mime_parser_new_with_stream(stream);
    // Content that GMime cannot turn into a message leaves the item's MIME fields untouched.
    GMimeMessage* message = g_mime_parser_construct_message(parser, nullptr);
    if (message) {
        if (const char* s = g_mime_message_get_subject(message)) item.mimeSubject = s;
        // The codes 1, 2 and 3 for To, Cc and Bcc are the same ones readRecipients uses for the
        // XML lists, so recipients from both sources sort together.
        for (auto [header, type] :
             {std::pair{GMIME_ADDRESS_TYPE_TO, 1}, std::pair{GMIME_ADDRESS_TYPE_CC, 2},
              std::pair{GMIME_ADDRESS_TYPE_BCC, 3}}) {
            InternetAddressList* list = g_mime_message_get_addresses(message, header);
            for (int i = 0; list && i < internet_address_list_length(list); ++i) {
                InternetAddress* a = internet_address_list_get_address(list, i);
                // Group addresses are skipped; only mailboxes count.
                if (!INTERNET_ADDRESS_IS_MAILBOX(a)) continue;
                const char* name = internet_address_get_name(a);
                const char* address =
                    internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(a));
                // The display name falls back to the address, and then to an empty string. Every
                // MIME recipient gets routing type "SMTP".
                item.recipients.push_back({type,
                                           name && *name ? name
                                           : address     ? address
                                                         : "",
                                           address ? address : "", "SMTP"});
            }
        }
        // A single text part counts as a body only when it has text. Any multipart body counts
        // regardless of content.
        GMimeObject* body = g_mime_message_get_body(message);
        if (body && GMIME_IS_TEXT_PART(body)) {
            char* text = g_mime_text_part_get_text(GMIME_TEXT_PART(body));
            if (text && *text) item.bodySources.push_back("mime");
            g_free(text);
        } else if (body && GMIME_IS_MULTIPART(body)) {
            item.bodySources.push_back("mime");
        }
        GMimePartIter* it = g_mime_part_iter_new(reinterpret_cast<GMimeObject*>(message));
        // do/while so the iterator's first current part is looked at before it advances.
        do {
            GMimeObject* part = g_mime_part_iter_get_current(it);
            // As a reader of the mail sees its attachments: parts marked so, and those with a
            // file name or a content ID (inline pictures).
            if (part && GMIME_IS_PART(part) &&
                (g_mime_part_is_attachment(GMIME_PART(part)) ||
                 g_mime_part_get_filename(GMIME_PART(part)) || g_mime_object_get_content_id(part)))
                ++item.mimeAttachments;
        } while (g_mime_part_iter_next(it));
        g_mime_part_iter_free(it);
        g_object_unref(message);
    }
    g_object_unref(parser);
    g_object_unref(stream);
}

// The recipient elements of an item in a CreateItem request: a Message's ToRecipients/
// CcRecipients/BccRecipients, a CalendarItem's RequiredAttendees/OptionalAttendees/Resources.
// Exchange adds them to the recipients the MIME content names: a recipient in both is there twice.
void readRecipients(xmlNode* element, Item& item) {
    // Indexed as [calendar][type - 1], so type 2 of a CalendarItem reads OptionalAttendees.
    static const char* const kLists[2][3] = {
        {"ToRecipients", "CcRecipients", "BccRecipients"},
        {"RequiredAttendees", "OptionalAttendees", "Resources"}};
    const bool calendar = localName(element) == "CalendarItem";
    for (int type = 1; type <= 3; ++type) {
        xmlNode* list = child(element, kTypesNs, kLists[calendar][type - 1]);
        // Attendees wrap their Mailbox one level deeper than Message recipients.
        for (xmlNode* entry : children(list, kTypesNs, calendar ? "Attendee" : "Mailbox")) {
            xmlNode* mailbox = calendar ? child(entry, kTypesNs, "Mailbox") : entry;
            item.recipients.push_back({type, textOf(child(mailbox, kTypesNs, "Name")),
                                       textOf(child(mailbox, kTypesNs, "EmailAddress")),
                                       textOf(child(mailbox, kTypesNs, "RoutingType"))});
        }
    }
    // stable_sort groups recipients by type and keeps their order within a type. MIME recipients,
    // read first, stay ahead of XML ones of the same type.
    std::stable_sort(item.recipients.begin(), item.recipients.end(),
                     [](const Recipient& a, const Recipient& b) { return a.type < b.type; });
    // Each type's names are joined with "; ". For example, To recipients A and B give "A; B" under
    // 0x0E04. A type with no recipients leaves its key unset. Recipients with empty names still
    // add a separator.
    for (auto [type, key] : {std::pair{1, "0x0E04"}, {2, "0x0E03"}, {3, "0x0E02"}}) {
        std::string display;
        for (const Recipient& r : item.recipients)
            if (r.type == type) display += (display.empty() ? "" : "; ") + r.name;
        if (display.empty()) continue;
        item.properties[key] = {display};
        item.types[key] = "String";
    }
}

// A FileAttachment of a CreateItem's item or a CreateAttachment request.
void addAttachment(xmlNode* attachment, Item& item) {
    // Only the name and the decoded byte count are kept, not the contents.
    base::Bytes bytes;
    outlook::ews::decodeBase64(textOf(child(attachment, kTypesNs, "Content")), bytes);
    item.attachments.emplace_back(textOf(child(attachment, kTypesNs, "Name")), bytes.size());
}

// Normalises an ExtendedFieldURI to the key items are stored under. strtoul with base 0 takes
// "0x37" or "55" alike and prints them as "0x0037". A named property becomes "{SET}:id", with the
// set upper-cased. For example, DistinguishedPropertySetId "PublicStrings" and PropertyName
// "Keywords" give "{PUBLICSTRINGS}:Keywords". The upper-casing lets GUID keys match
// kAppointmentSet and kCommonSet.
std::string propertyKey(xmlNode* uri) {
    std::string tag = attribute(uri, "PropertyTag");
    if (!tag.empty()) {
        unsigned long v = std::strtoul(tag.c_str(), nullptr, 0);
        char text[16];
        std::snprintf(text, sizeof text, "0x%04lX", v);
        return text;
    }
    std::string set = attribute(uri, "PropertySetId");
    if (set.empty()) set = attribute(uri, "DistinguishedPropertySetId");
    for (char& c : set) c = char(std::toupper(static_cast<unsigned char>(c)));
    std::string id = attribute(uri, "PropertyId");
    return "{" + set + "}:" + (id.empty() ? attribute(uri, "PropertyName") : id);
}

// Byte-wise lower-casing. CreateFolder uses it to compare names without regard to case.
std::string lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string readText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("Microsoft's EWS schema file " + path.string() +
                                 " is missing: put messages.xsd and types.xsd in " + schemaDir() +
                                 " (see docs/exchange.md)");
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Only the first occurrence is replaced. When the text is absent it throws, quoting at most 60
// characters of what was looked for.
void replaceOnce(std::string& text, const std::string& from, const std::string& to) {
    size_t at = text.find(from);
    if (at == std::string::npos)
        throw std::runtime_error("types.xsd is not the version the test server knows: no \"" +
                                 from.substr(0, 60) + "\"");
    text.replace(at, from.size(), to);
}

// Microsoft's schema files as libxml2 can compile them, written into `dir`. Two places need
// help, neither of which changes what a request may hold: types.xsd imports the XML namespace
// (for xml:lang) without a schema location, so a small schema declaring xml:lang is given; and
// ArrayOfTransitionsType lists Transition beside the three elements of its substitution group,
// which libxml2 refuses as a non-deterministic content model, so it lists Transition alone (its
// substitution group still lets the three in).
std::string compilableSchemas(const std::string& dir) {
    namespace fs = std::filesystem;
    const fs::path from(schemaDir());
    const fs::path to = fs::path(dir) / "ews-schemas";
    fs::create_directories(to);
    std::string types = readText(from / "types.xsd");
    replaceOnce(types, "<xs:import namespace=\"http://www.w3.org/XML/1998/namespace\"/>",
                "<xs:import namespace=\"http://www.w3.org/XML/1998/namespace\" "
                "schemaLocation=\"xml.xsd\"/>");
    // The search starts at the complex type's position, so the first xs:sequence after it is
    // taken. If the type is missing, both later finds also give npos and the check throws.
    size_t open = types.find("<xs:complexType name=\"ArrayOfTransitionsType\">");
    size_t seq = types.find("<xs:sequence>", open);
    size_t end = types.find("</xs:sequence>", seq);
    if (open == std::string::npos || seq == std::string::npos || end == std::string::npos)
        throw std::runtime_error("types.xsd has no ArrayOfTransitionsType");
    // Replaces from "<xs:sequence>" up to but not including "</xs:sequence>", so the closing tag
    // of the original stays.
    types.replace(seq, end - seq,
                  "<xs:sequence><xs:element ref=\"t:Transition\" minOccurs=\"0\" "
                  "maxOccurs=\"unbounded\"/>");
    std::ofstream(to / "types.xsd", std::ios::binary) << types;
    std::ofstream(to / "messages.xsd", std::ios::binary) << readText(from / "messages.xsd");
    std::ofstream(to / "xml.xsd", std::ios::binary)
        << "<?xml version=\"1.0\"?><xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" "
           "targetNamespace=\"http://www.w3.org/XML/1998/namespace\"><xs:attribute name=\"lang\" "
           "type=\"xs:language\"/></xs:schema>";
    // messages.xsd is the entry point the parser compiles. The modified types.xsd and xml.xsd are
    // written beside it in the same directory.
    return (to / "messages.xsd").string();
}

// The default folders of a new mailbox: DistinguishedFolderId, class, and the names Exchange
// gives them in English and in German.
struct DefaultFolder {
    const char* id;
    const char* cls;
    const char* en;
    const char* de;
};
// The constructor adds one folder per row directly under the root, in this order.
constexpr DefaultFolder kDefaultFolders[] = {
    {"inbox", "IPF.Note", "Inbox", "Posteingang"},
    {"sentitems", "IPF.Note", "Sent Items", "Gesendete Elemente"},
    {"deleteditems", "IPF.Note", "Deleted Items", "Gelöschte Elemente"},
    {"drafts", "IPF.Note", "Drafts", "Entwürfe"},
    {"junkemail", "IPF.Note", "Junk Email", "Junk-E-Mail"},
    {"outbox", "IPF.Note", "Outbox", "Postausgang"},
    {"calendar", "IPF.Appointment", "Calendar", "Kalender"},
    {"contacts", "IPF.Contact", "Contacts", "Kontakte"},
    {"tasks", "IPF.Task", "Tasks", "Aufgaben"},
    {"journal", "IPF.Journal", "Journal", "Journal"},
    {"notes", "IPF.StickyNote", "Notes", "Notizen"},
};

// Named properties Exchange computes from a calendar item's Start and End.
const std::string kAppointmentSet = "{00062002-0000-0000-C000-000000000046}:";
// The second named-property set used for the calendar properties CreateItem derives.
const std::string kCommonSet = "{00062008-0000-0000-C000-000000000046}:";

}  // namespace

// A non-empty OSTRIM_EWS_SCHEMA_DIR in the environment overrides the directory fixed at build
// time.
std::string schemaDir() {
    if (const char* dir = std::getenv("OSTRIM_EWS_SCHEMA_DIR"); dir && *dir) return dir;
    return OSTRIM_EWS_SCHEMA_DIR;
}

// Both files must exist. With only one present, the server runs without validation.
bool schemasPresent() {
    namespace fs = std::filesystem;
    return fs::is_regular_file(fs::path(schemaDir()) / "messages.xsd") &&
           fs::is_regular_file(fs::path(schemaDir()) / "types.xsd");
}

// canned_ is a working copy, so handle() can consume answers while options_ keeps the originals.
EwsTestServer::EwsTestServer(const std::string& dir, ServerOptions options)
    : options_(std::move(options)), canned_(options_.canned) {
    // A client that gives up on an answer closes its end: writing the answer then must fail,
    // not end the process.
    static std::once_flag noSigpipe;
    std::call_once(noSigpipe, [] { std::signal(SIGPIPE, SIG_IGN); });
    // One TLS context for every connection of this server, freed in the destructor.
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    sslContext_ = ctx;
    // The PEM lands in the caller's dir, where a test can find it to configure the client's trust.
    caFile_ = dir + "/ews-server-ca.pem";
    makeCertificate(ctx, caFile_);

    // With schemas present, a compile failure throws, so no server runs half-validating.
    if (schemasPresent()) {
        std::string messages = compilableSchemas(dir);
        xmlSchemaParserCtxtPtr parser = xmlSchemaNewParserCtxt(messages.c_str());
        schema_ = xmlSchemaParse(parser);
        xmlSchemaFreeParserCtxt(parser);
        if (!schema_)
            throw std::runtime_error("Microsoft's EWS schemas in " + schemaDir() +
                                     " do not compile");
    } else {
        // The note that validation is off is printed once per process, not once per server.
        static std::once_flag told;
        std::call_once(told, [] {
            std::fprintf(stderr,
                         "EWS test server: Microsoft's schema files messages.xsd and types.xsd "
                         "are not in %s; requests are not validated against them (see "
                         "docs/exchange.md)\n",
                         schemaDir().c_str());
        });
    }

    // Port 0 from the zeroed address lets the kernel choose a free port. getsockname reads it back
    // into port_.
    listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // A backlog of 4 queues clients while serve() is busy with one connection.
    if (bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
        listen(listenFd_, 4) != 0 ||
        getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        throw std::runtime_error("the test server cannot listen on 127.0.0.1");
    port_ = ntohs(addr.sin_port);

    // A mailbox as Exchange makes it: the root of the folders with the default folders.
    folders_.push_back({"root", "", "Top of Information Store", "IPF.Note", "msgfolderroot"});
    for (const DefaultFolder& f : kDefaultFolders)
        folders_.push_back({"F" + std::to_string(nextId_++), "root",
                            options_.language == "de" ? f.de : f.en, f.cls, f.id});
    // Started last, so serve() never sees a half-built server.
    thread_ = std::thread([this] { serve(); });
}

// serve() and connection() check stop_ at least every 100 ms of their polls, so the join returns
// soon. The listener is closed here only if serve() has not closed it already.
EwsTestServer::~EwsTestServer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (listenFd_ >= 0) close(listenFd_);
    if (schema_) xmlSchemaFree(static_cast<xmlSchemaPtr>(schema_));
    SSL_CTX_free(static_cast<SSL_CTX*>(sslContext_));
}

std::string EwsTestServer::url() const {
    return "https://127.0.0.1:" + std::to_string(port_) + "/EWS/Exchange.asmx";
}

// This and the following accessors copy state under the lock, so a test can read it while the
// server thread keeps changing it.
std::vector<Folder> EwsTestServer::folders() const {
    std::lock_guard lock(mutex_);
    return folders_;
}

std::vector<Item> EwsTestServer::items() const {
    std::lock_guard lock(mutex_);
    return items_;
}

// Walks a "/"-separated path from the root, matching each component by exact, case-sensitive name
// among the children of the previous match. With duplicate names, the last one in creation order
// wins. For example, "Inbox/Old" finds Old under Inbox. A trailing "/" asks for a child named "".
// The returned pointer points into all, the caller's copy, so it outlives the lock.
const Folder* EwsTestServer::folderByPath(const std::string& path, std::vector<Folder>& all) const {
    all = folders();
    std::string parent = "root";
    const Folder* found = nullptr;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        std::string name =
            path.substr(start, end == std::string::npos ? std::string::npos : end - start);
        found = nullptr;
        for (const Folder& f : all)
            if (f.parentId == parent && f.name == name) found = &f;
        if (!found) return nullptr;
        parent = found->id;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return found;
}

// The first folder with that distinguished id, as a copy. A default Folder comes back when none
// has it.
Folder EwsTestServer::distinguished(const std::string& id) const {
    std::lock_guard lock(mutex_);
    for (const Folder& f : folders_)
        if (f.distinguished == id) return f;
    return {};
}

std::map<std::string, int> EwsTestServer::operations() const {
    std::lock_guard lock(mutex_);
    return operations_;
}

std::vector<std::string> EwsTestServer::impersonated() const {
    std::lock_guard lock(mutex_);
    return impersonated_;
}

std::vector<RequestHeaders> EwsTestServer::requestHeaders() const {
    std::lock_guard lock(mutex_);
    return headers_;
}

std::vector<std::string> EwsTestServer::ntlmLogons() const {
    std::lock_guard lock(mutex_);
    return ntlmLogons_;
}

std::vector<std::string> EwsTestServer::invalidRequests() const {
    std::lock_guard lock(mutex_);
    return invalid_;
}

namespace {

// The libxml2 error callback. Each message is formatted into 1024 bytes, so longer ones are cut,
// and appended to the std::string passed as out.
void collectError(void* out, const char* format, ...) {
    va_list args;
    va_start(args, format);
    char text[1024];
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    *static_cast<std::string*>(out) += text;
}

}  // namespace

// Returns an empty string for an acceptable request. Otherwise it returns the XML parser's error,
// "no SOAP body", or libxml2's schema messages. Without compiled schemas, only the envelope shape
// is checked.
std::string EwsTestServer::validate(const std::string& soap) const {
    std::unique_ptr<XmlDoc> doc;
    try {
        doc = std::make_unique<XmlDoc>(soap);
    } catch (const std::exception& e) {
        return e.what();
    }
    xmlNode* body = child(doc->root(), kSoapNs, "Body");
    xmlNode* request = nullptr;
    // The first element child of Body is the operation. Text and whitespace nodes are skipped.
    for (xmlNode* n = body ? body->children : nullptr; n && !request; n = n->next)
        if (n->type == XML_ELEMENT_NODE) request = n;
    if (localName(doc->root()) != "Envelope" || !request) return "no SOAP body";
    if (!schema_) return {};
    std::string errors;
    xmlSchemaValidCtxtPtr v = xmlSchemaNewValidCtxt(static_cast<xmlSchemaPtr>(schema_));
    xmlSchemaSetValidErrors(v, collectError, collectError, &errors);
    // Only the operation element is validated, not the whole envelope, whose SOAP elements the EWS
    // schemas do not declare.
    int rc = xmlSchemaValidateOneElement(v, request);
    // Every header too: one the schemas do not declare is refused, as Exchange refuses it.
    xmlNode* header = child(doc->root(), kSoapNs, "Header");
    for (xmlNode* h = header ? header->children : nullptr; h; h = h->next)
        if (h->type == XML_ELEMENT_NODE && xmlSchemaValidateOneElement(v, h) != 0) rc = -1;
    xmlSchemaFreeValidCtxt(v);
    // "invalid" stands in when validation failed without libxml2 reporting a message.
    if (rc != 0 && errors.empty()) errors = "invalid";
    return errors;
}

// Ends when the server is stopped, when a handler set gone_, or when no connection has ended for
// options_.idleLimit.
void EwsTestServer::serve() {
    auto lastRequest = std::chrono::steady_clock::now();
    while (!stop_ && !gone_ &&
           std::chrono::steady_clock::now() - lastRequest < options_.idleLimit) {
        pollfd p{listenFd_, POLLIN, 0};
        // The 100 ms poll keeps stop_ and the idle limit checked while nobody connects.
        if (poll(&p, 1, 100) <= 0) continue;
        int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        // Ten-second receive and send timeouts keep a silent client from holding the only serving
        // thread forever.
        timeval timeout{10, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
        SSL* ssl = SSL_new(static_cast<SSL_CTX*>(sslContext_));
        SSL_set_fd(ssl, fd);
        // A failed TLS handshake skips the connection but still shuts it down and frees it.
        if (SSL_accept(ssl) == 1) connection(ssl);
        SSL_shutdown(ssl);
        SSL_free(ssl);
        close(fd);
        // Idle time counts from the end of the last connection, not from its start.
        lastRequest = std::chrono::steady_clock::now();
    }
    // Gone or stopped: nothing listens any more.
    close(listenFd_);
    // Marks the listener closed, so the destructor does not close it again.
    listenFd_ = -1;
}

void EwsTestServer::connection(void* session) {
    SSL* ssl = static_cast<SSL*>(session);
    std::string buffer;
    char block[1 << 16];
    // NTLM authenticates a connection, not a request: once its handshake is done, the requests
    // that follow on the same connection need no Authorization header.
    NtlmServer ntlm;
    bool ntlmDone = false;
    // maxRequestBytes 0 means the default 64 MB limit.
    const size_t limit = options_.maxRequestBytes ? options_.maxRequestBytes : kServerLimit;
    while (!stop_) {
        size_t headerEnd;
        // Several requests can arrive on one connection. Bytes read past one request stay in
        // buffer for the next.
        while ((headerEnd = buffer.find("\r\n\r\n")) == std::string::npos) {
            if (buffer.size() > kMaxHeader) return;
            // Between requests: a client that keeps its connection open must not keep the
            // others out, nor the server from stopping. A new connection waiting closes this
            // one (the client reconnects when it needs to).
            if (buffer.empty() && SSL_pending(ssl) == 0) {
                pollfd p[2] = {{SSL_get_fd(ssl), POLLIN, 0}, {listenFd_, POLLIN, 0}};
                int ready = poll(p, 2, 100);
                // Leaves when stopped, or when a new client waits at the listener while this
                // connection has nothing to read.
                if (stop_ || (ready > 0 && (p[1].revents & POLLIN) && !(p[0].revents & POLLIN)))
                    return;
                if (ready <= 0) continue;
            }
            int n = SSL_read(ssl, block, sizeof block);
            if (n <= 0) return;
            buffer.append(block, size_t(n));
        }
        std::string head = buffer.substr(0, headerEnd);
        size_t length = 0;
        std::string authorization;
        RequestHeaders seen;
        // Header names are matched without regard to case. value() skips the spaces after the
        // colon. A missing Content-Length leaves the body length 0.
        for (size_t at = 0; at < head.size();) {
            size_t end = head.find("\r\n", at);
            std::string line = head.substr(at, end - at);
            auto value = [&](size_t from) {
                size_t v = line.find_first_not_of(' ', from);
                return v == std::string::npos ? std::string() : line.substr(v);
            };
            if (strncasecmp(line.c_str(), "Content-Length:", 15) == 0)
                length = std::strtoull(line.c_str() + 15, nullptr, 10);
            if (strncasecmp(line.c_str(), "Authorization:", 14) == 0) authorization = value(14);
            if (strncasecmp(line.c_str(), "User-Agent:", 11) == 0) seen.userAgent = value(11);
            if (strncasecmp(line.c_str(), "X-AnchorMailbox:", 16) == 0)
                seen.anchorMailbox = value(16);
            if (end == std::string::npos) break;
            at = end + 2;
        }
        // Checked before the head is erased, so such a connection just closes with no answer.
        if (length > kDiscardLimit) return;
        buffer.erase(0, headerEnd + 4);
        std::string body;
        const bool tooLarge = length > limit;
        // A body over the limit is read and dropped, to answer it on this connection.
        while ((tooLarge ? 0 : buffer.size()) < length) {
            if (tooLarge && !buffer.empty()) {
                size_t drop = std::min(buffer.size(), length);
                length -= drop;
                buffer.erase(0, drop);
                if (length == 0) break;
            }
            int n = SSL_read(ssl, block, sizeof block);
            if (n <= 0) return;
            buffer.append(block, size_t(n));
        }
        // A dropped body leaves body empty. Such a request only gets a 401, 404 or 413 below.
        if (!tooLarge) {
            body = buffer.substr(0, length);
            buffer.erase(0, length);
        }
        // Counts every HTTP request, authentication legs included. This count drives the 503 and
        // 429 every-Nth injections.
        int count = ++httpRequests_;
        // Only the scheme, the text before the first space, is recorded. A value without a space
        // is kept whole.
        seen.authorization = authorization.substr(0, authorization.find(' '));
        {
            std::lock_guard lock(mutex_);
            headers_.push_back(seen);
        }
        auto offered = [&](const char* scheme) {
            return std::find(options_.offerAuth.begin(), options_.offerAuth.end(), scheme) !=
                   options_.offerAuth.end();
        };
        int status = 200;
        std::string extra, answer;
        // Once NTLM has succeeded on this connection, every later request on it passes without
        // looking at its header.
        bool authenticated = ntlmDone;
        if (!authenticated && seen.authorization == "NTLM" && offered("NTLM")) {
            // The token after "NTLM ". A negotiate token gets a challenge and a 401. A token that
            // fails authentication falls through to the 401 below that re-offers the schemes.
            std::string token = authorization.substr(5);
            if (std::optional<std::string> challenge = ntlm.challenge(token)) {
                status = 401;
                extra = "WWW-Authenticate: NTLM " + *challenge + "\r\n";
            } else if (ntlm.authenticate(token, options_.user, options_.password)) {
                authenticated = ntlmDone = true;
                std::lock_guard lock(mutex_);
                ntlmLogons_.push_back(ntlm.lastUser());
            }
        } else if (!authenticated && seen.authorization == "Basic" && offered("Basic")) {
            // Basic succeeds only on an exact match of the whole header value.
            authenticated =
                authorization == "Basic " + base64(options_.user + ":" + options_.password);
        }
        // Empty on purpose: the 401 with the NTLM challenge is already set.
        if (status == 401) {
        } else if (!authenticated) {
            status = 401;
            // One WWW-Authenticate header per offered scheme, in options_ order. Basic carries a
            // realm; other schemes are sent as their bare name.
            for (const std::string& scheme : options_.offerAuth)
                extra += "WWW-Authenticate: " +
                         (scheme == "Basic" ? std::string("Basic realm=\"127.0.0.1\"") : scheme) +
                         "\r\n";
        } else if (tooLarge) {
            // Without an explicit maxRequestBytes, or with as404_13, the reply is the HTML 404.13
            // page. Otherwise it is an empty 413.
            if (options_.as404_13 || !options_.maxRequestBytes) {
                status = 404;
                extra = "Content-Type: text/html\r\n";
                answer =
                    "<html><head><title>IIS Detailed Error - 404.13 - Not Found</title></head>"
                    "<body><h3>HTTP Error 404.13 - Not Found</h3><h4>The request filtering "
                    "module is configured to deny a request that exceeds the request content "
                    "length.</h4></body></html>";
            } else {
                status = 413;
            }
        } else if (options_.http503Every > 0 && count % options_.http503Every == 0) {
            status = 503;
            if (!options_.retryAfter.empty()) extra = "Retry-After: " + options_.retryAfter + "\r\n";
        } else if (options_.http429Every > 0 && count % options_.http429Every == 0) {
            status = 429;
            if (!options_.retryAfter.empty()) extra = "Retry-After: " + options_.retryAfter + "\r\n";
        } else {
            // handle() may change status and set gone_.
            answer = handle(body, status, extra);
            if (gone_) return;  // the connection drops without an answer
        }
        static const std::map<int, const char*> kReasons = {
            {200, "OK"},
            {401, "Unauthorized"},
            {404, "Not Found"},
            {413, "Request Entity Too Large"},
            {429, "Too Many Requests"},
            {500, "Internal Server Error"},
            {503, "Service Unavailable"}};
        auto reason = kReasons.find(status);
        // The XML content type is added unless extra already carries a Content-Type, as the 404.13
        // page does.
        std::string reply = "HTTP/1.1 " + std::to_string(status) + " " +
                            (reason == kReasons.end() ? "Error" : reason->second) + "\r\n" +
                            (extra.find("Content-Type:") == std::string::npos
                                 ? "Content-Type: text/xml; charset=utf-8\r\n"
                                 : "") +
                            "Content-Length: " + std::to_string(answer.size()) + "\r\n" + extra +
                            "\r\n" + answer;
        // A failed write, such as a client that has gone, ends the connection. SIGPIPE is ignored,
        // so the process survives it.
        if (SSL_write(ssl, reply.data(), int(reply.size())) <= 0) return;
    }
}

std::string EwsTestServer::handle(const std::string& body, int& status, std::string& extra) {
    (void)extra;
    // Validation and parsing happen before the lock, so accessors are not blocked by them.
    std::string invalid = validate(body);
    std::unique_ptr<XmlDoc> doc;
    xmlNode* request = nullptr;
    if (invalid.empty()) {
        doc = std::make_unique<XmlDoc>(body);
        for (xmlNode* n = child(doc->root(), kSoapNs, "Body")->children; n && !request; n = n->next)
            if (n->type == XML_ELEMENT_NODE) request = n;
        // The configured delay is also slept outside the lock, and only for CreateItem.
        if (localName(request) == "CreateItem" && options_.createDelay.count() > 0)
            std::this_thread::sleep_for(options_.createDelay);
    }
    std::lock_guard lock(mutex_);
    if (!invalid.empty()) {
        invalid_.push_back(invalid);
        status = 500;
        // The validation error is kept for invalidRequests() and returned as an
        // ErrorSchemaValidation fault with HTTP 500.
        return fault("ErrorSchemaValidation", "The request failed schema validation: " + invalid);
    }
    std::string name = localName(request);
    // Counted for every valid request, canned or not.
    ++operations_[name];
    xmlNode* header = child(doc->root(), kSoapNs, "Header");
    xmlNode* sid = child(descendant(header, kTypesNs, "ExchangeImpersonation"), kTypesNs,
                         "ConnectingSID");
    // One entry per valid request, in order, so impersonated() lines up with the operation
    // sequence.
    impersonated_.push_back(textOf(sid));
    // Canned answers for an operation are consumed oldest first. An answer containing ":Fault>" is
    // sent with HTTP 500. A canned answer skips every check below, including the CreateItem count.
    if (std::vector<std::string>& answers = canned_[name]; !answers.empty()) {
        std::string answer = std::move(answers.front());
        answers.erase(answers.begin());
        if (answer.find(":Fault>") != std::string::npos) status = 500;
        return answer;
    }
    if (name == "CreateAttachment" && options_.goAwayOnAttachment) {
        // The connection then returns without an answer and serve() stops listening.
        gone_ = true;
        return {};
    }
    if (name == "CreateItem") {
        // Counts only valid CreateItem requests not answered from canned_. operation() reads the
        // same count for this request.
        int n = ++createRequests_;
        if (options_.onCreateItem) options_.onCreateItem(n);
        // A negative goAwayAfterCreates disables this. For example, with 2 the third CreateItem
        // drops the connection and ends serving.
        if (options_.goAwayAfterCreates >= 0 && n > options_.goAwayAfterCreates) {
            gone_ = true;
            return {};
        }
        // A period of 0 or less never fires. When several periods divide n, busyFaultEvery is
        // checked first.
        auto every = [n](int k) { return k > 0 && n % k == 0; };
        if (every(options_.busyFaultEvery)) {
            status = 500;
            return fault("ErrorServerBusy",
                         "The server cannot service this request right now. Try again later.",
                         backOffXml(options_.backOffMs));
        }
        if (every(options_.connectionCountEvery)) {
            status = 500;
            return fault("ErrorExceededConnectionCount",
                         "You have exceeded the maximum number of concurrent connections for "
                         "your account. Try again later.");
        }
        // faultSubject is searched in the raw request text, so it matches wherever it appears, not
        // only in a subject.
        if (!options_.faultSubject.empty() &&
            body.find(options_.faultSubject) != std::string::npos) {
            status = 500;
            return fault("ErrorSchemaValidation",
                         "The request failed schema validation: An error occurred while parsing "
                         "EntityName.");
        }
    }
    return envelope(operation(name, request, header));
}

std::string EwsTestServer::operation(const std::string& name, void* node, void* headerNode) {
    xmlNode* request = static_cast<xmlNode*>(node);
    xmlNode* header = static_cast<xmlNode*>(headerNode);
    // Returns pointers into folders_, which are valid until the next push_back.
    auto findFolder = [&](const std::string& id) -> Folder* {
        for (Folder& f : folders_)
            if (f.id == id) return &f;
        return nullptr;
    };
    // An unknown distinguished id gives "", which no folder has, so lookups on it fail as "not
    // found".
    auto distinguishedId = [&](const std::string& id) -> std::string {
        for (const Folder& f : folders_)
            if (f.distinguished == id) return f.id;
        return {};
    };
    // A DistinguishedFolderId wins over a FolderId when the holder has both.
    auto folderIdOf = [&](xmlNode* holder) -> std::string {
        if (xmlNode* d = child(holder, kTypesNs, "DistinguishedFolderId"))
            return distinguishedId(attribute(d, "Id"));
        return attribute(child(holder, kTypesNs, "FolderId"), "Id");
    };
    // An indexed page: Offset and MaxEntriesReturned, or the first page whatever the Offset
    // when the server ignores it.
    auto page = [&](xmlNode* view, size_t total, size_t& first, size_t& last) {
        first = view && !options_.ignoreOffset
                    ? std::strtoul(attribute(view, "Offset").c_str(), nullptr, 10)
                    : 0;
        size_t max =
            view ? std::strtoul(attribute(view, "MaxEntriesReturned").c_str(), nullptr, 10) : 1000;
        last = std::min(total, first + max);
        if (first > last) first = last;
        return options_.ignoreOffset || last < total ? "false" : "true";
    };

    if (name == "GetFolder") {
        std::string out = "<m:GetFolderResponse><m:ResponseMessages>";
        // One response message per FolderId or DistinguishedFolderId, in request order. A missing
        // folder yields an error message in its place while the others still succeed.
        for (xmlNode* id = child(request, kMessagesNs, "FolderIds")->children; id; id = id->next) {
            if (id->type != XML_ELEMENT_NODE) continue;
            Folder* f = findFolder(localName(id) == "DistinguishedFolderId"
                                       ? distinguishedId(attribute(id, "Id"))
                                       : attribute(id, "Id"));
            if (!f)
                out += errorMessage("GetFolderResponseMessage", "ErrorFolderNotFound",
                                    "The specified folder could not be found in the store.");
            else
                out +=
                    "<m:GetFolderResponseMessage ResponseClass=\"Success\"><m:ResponseCode>NoError"
                    "</m:ResponseCode><m:Folders>" +
                    folderElement(*f) + "</m:Folders></m:GetFolderResponseMessage>";
        }
        return out + "</m:ResponseMessages></m:GetFolderResponse>";
    }
    // Only direct children, in creation order. IndexedPagingOffset reports last, where a following
    // page would start.
    if (name == "FindFolder") {
        std::string parent = folderIdOf(child(request, kMessagesNs, "ParentFolderIds"));
        if (!findFolder(parent))
            return "<m:FindFolderResponse><m:ResponseMessages>" +
                   errorMessage("FindFolderResponseMessage", "ErrorFolderNotFound",
                                "The specified folder could not be found in the store.") +
                   "</m:ResponseMessages></m:FindFolderResponse>";
        std::vector<const Folder*> list;
        for (const Folder& f : folders_)
            if (f.parentId == parent) list.push_back(&f);
        size_t first, last;
        std::string more =
            page(child(request, kMessagesNs, "IndexedPageFolderView"), list.size(), first, last);
        std::string rows;
        for (size_t i = first; i < last; ++i) rows += folderElement(*list[i]);
        return "<m:FindFolderResponse><m:ResponseMessages><m:FindFolderResponseMessage "
               "ResponseClass=\"Success\"><m:ResponseCode>NoError</m:ResponseCode><m:RootFolder "
               "IndexedPagingOffset=\"" +
               std::to_string(last) + "\" TotalItemsInView=\"" + std::to_string(list.size()) +
               "\" IncludesLastItemInRange=\"" + more + "\"><t:Folders>" + rows +
               "</t:Folders></m:RootFolder></m:FindFolderResponseMessage></m:ResponseMessages>"
               "</m:FindFolderResponse>";
    }
    // Each requested folder gets its own response message. A refused one does not stop the rest.
    if (name == "CreateFolder") {
        std::string parent = folderIdOf(child(request, kMessagesNs, "ParentFolderId"));
        std::string out = "<m:CreateFolderResponse><m:ResponseMessages>";
        for (xmlNode* f : children(child(request, kMessagesNs, "Folders"), kTypesNs, "Folder")) {
            std::string display = textOf(child(f, kTypesNs, "DisplayName"));
            // Folder names are unique within their parent without regard to case.
            bool exists = false;
            // Unlike folderByPath, the comparison ignores case, so an existing "Inbox" refuses a
            // new "inbox".
            for (const Folder& g : folders_)
                exists |= g.parentId == parent && lower(g.name) == lower(display);
            if (!findFolder(parent) || exists) {
                out += errorMessage("CreateFolderResponseMessage",
                                    exists ? "ErrorFolderExists" : "ErrorParentFolderNotFound",
                                    exists ? "A folder with the specified name already exists."
                                           : "Parent folder not found.");
                continue;
            }
            // New folders share nextId_ with items and have no distinguished id.
            Folder made{"F" + std::to_string(nextId_++), parent, display,
                        textOf(child(f, kTypesNs, "FolderClass")), ""};
            folders_.push_back(made);
            out +=
                "<m:CreateFolderResponseMessage ResponseClass=\"Success\"><m:ResponseCode>NoError"
                "</m:ResponseCode><m:Folders><t:Folder><t:FolderId Id=\"" +
                made.id +
                "\" ChangeKey=\"AQ\"/></t:Folder></m:Folders></m:CreateFolderResponseMessage>";
        }
        return out + "</m:ResponseMessages></m:CreateFolderResponse>";
    }
    // Returns the direct items of one folder. Each requested extended property is echoed only when
    // the item has it, with only its first value.
    if (name == "FindItem") {
        std::string parent = folderIdOf(child(request, kMessagesNs, "ParentFolderIds"));
        std::vector<std::string> wanted;
        xmlNode* shape = child(request, kMessagesNs, "ItemShape");
        for (xmlNode* uri :
             children(child(shape, kTypesNs, "AdditionalProperties"), kTypesNs, "ExtendedFieldURI"))
            wanted.push_back(propertyKey(uri));
        std::vector<const Item*> list;
        for (const Item& item : items_)
            if (item.folderId == parent) list.push_back(&item);
        size_t first, last;
        std::string more =
            page(child(request, kMessagesNs, "IndexedPageItemView"), list.size(), first, last);
        std::string rows;
        for (size_t i = first; i < last; ++i) {
            const Item& item = *list[i];
            const std::string element = "t:" + item.element;
            rows += "<" + element + "><t:ItemId Id=\"" + item.id + "\" ChangeKey=\"CQ\"/>";
            for (const std::string& key : wanted) {
                auto v = item.properties.find(key);
                if (v == item.properties.end()) continue;
                size_t colon = key.find("}:");
                // Rebuilds a URI from the stored key. A tag key gives PropertyTag. A named key
                // gives PropertySetId plus PropertyId when the part after "}:" starts with a
                // digit, and PropertyName otherwise.
                std::string uri =
                    colon == std::string::npos
                        ? "PropertyTag=\"" + key + "\""
                        : "PropertySetId=\"" + key.substr(1, colon - 1) + "\" " +
                              (std::isdigit(static_cast<unsigned char>(key[colon + 2]))
                                   ? "PropertyId=\""
                                   : "PropertyName=\"") +
                              escaped(key.substr(colon + 2)) + "\"";
                rows += "<t:ExtendedProperty><t:ExtendedFieldURI " + uri + " PropertyType=\"" +
                        item.types.at(key) + "\"/><t:Value>" + escaped(v->second.front()) +
                        "</t:Value></t:ExtendedProperty>";
            }
            rows += "</" + element + ">";
        }
        return "<m:FindItemResponse><m:ResponseMessages><m:FindItemResponseMessage "
               "ResponseClass=\"Success\"><m:ResponseCode>NoError</m:ResponseCode><m:RootFolder "
               "IndexedPagingOffset=\"" +
               std::to_string(last) + "\" TotalItemsInView=\"" + std::to_string(list.size()) +
               "\" IncludesLastItemInRange=\"" + more + "\"><t:Items>" + rows +
               "</t:Items></m:RootFolder></m:FindItemResponseMessage></m:ResponseMessages>"
               "</m:FindItemResponse>";
    }
    if (name == "CreateItem") {
        std::string folder = folderIdOf(child(request, kMessagesNs, "SavedItemFolderId"));
        const Folder* target = findFolder(folder);
        // createRequests_ was already incremented by handle() for this same request.
        const int n = createRequests_;
        auto every = [n](int k) { return k > 0 && n % k == 0; };
        // These every-N failures apply to every item of a request, except that batchStop fails
        // only the item at index stopAt.
        const bool busy = every(options_.busyEvery);
        const bool innerBusy = every(options_.innerBusyEvery);
        const bool batchStop = every(options_.batchStopEvery);
        // The time zone of the request's TimeZoneContext header, when it has one.
        std::string contextZone = attribute(
            child(child(header, kTypesNs, "TimeZoneContext"), kTypesNs, "TimeZoneDefinition"),
            "Id");
        std::string out = "<m:CreateItemResponse><m:ResponseMessages>";
        bool stopped = false;
        size_t index = 0;
        for (xmlNode* e = child(request, kMessagesNs, "Items")->children; e; e = e->next) {
            if (e->type != XML_ELEMENT_NODE) continue;
            // at counts element children of Items, so options_.stopAt refers to the item's place
            // in the batch.
            const size_t at = index++;
            // After a stop, every later item of the batch gets ErrorBatchProcessingStopped.
            if (stopped) {
                out += errorMessage("CreateItemResponseMessage", "ErrorBatchProcessingStopped",
                                    "The batch processing was stopped.");
                continue;
            }
            if (busy) {
                out += errorMessage(
                    "CreateItemResponseMessage", "ErrorServerBusy",
                    "The server cannot service this request right now. Try again later.",
                    "<m:MessageXml>" + backOffXml(options_.backOffMs) + "</m:MessageXml>");
                continue;
            }
            if (innerBusy) {
                out += errorMessage(
                    "CreateItemResponseMessage", "ErrorInternalServerError",
                    "An internal server error occurred. The operation failed.",
                    "<m:MessageXml><t:Value Name=\"InnerErrorMessageText\">The server cannot "
                    "service this request right now. Try again later.</t:Value><t:Value "
                    "Name=\"InnerErrorResponseCode\">ErrorServerBusy</t:Value><t:Value "
                    "Name=\"InnerErrorDescriptiveLinkKey\">0</t:Value>" +
                        backOffXml(options_.backOffMs) + "</m:MessageXml>");
                continue;
            }
            if (batchStop && at == options_.stopAt) {
                out += errorMessage("CreateItemResponseMessage", "ErrorInsufficientResources",
                                    "The mailbox server is overloaded. Try your request again "
                                    "later.");
                stopped = true;
                continue;
            }
            // items_ holds the items stored so far. For example, with quotaItems 2 and two already
            // stored, the next item gets ErrorQuotaExceeded and the rest of the batch are stopped.
            if (options_.quotaItems >= 0 && items_.size() >= size_t(options_.quotaItems)) {
                out += errorMessage("CreateItemResponseMessage", "ErrorQuotaExceeded",
                                    "The mailbox quota has been exceeded.");
                stopped = true;
                continue;
            }
            Item item;
            // The item is built in full even when it is refused below. Only a success stores it.
            item.id = "I" + std::to_string(nextId_++);
            item.folderId = folder;
            item.element = localName(e);
            item.itemClass = textOf(child(e, kTypesNs, "ItemClass"));
            if (xmlNode* mime = child(e, kTypesNs, "MimeContent")) {
                base::Bytes bytes;
                outlook::ews::decodeBase64(textOf(mime), bytes);
                item.mime.assign(bytes.begin(), bytes.end());
                // MIME is read before the XML lists, so its recipients come first within each
                // type.
                readMime(item.mime, item);
            }
            if (child(e, kTypesNs, "Body")) item.bodySources.push_back("Body");
            for (xmlNode* p : children(e, kTypesNs, "ExtendedProperty")) {
                xmlNode* uri = child(p, kTypesNs, "ExtendedFieldURI");
                std::string key = propertyKey(uri);
                item.types[key] = attribute(uri, "PropertyType");
                std::vector<std::string>& values = item.properties[key];
                if (xmlNode* v = child(p, kTypesNs, "Value")) values.push_back(textOf(v));
                for (xmlNode* v : children(child(p, kTypesNs, "Values"), kTypesNs, "Value"))
                    values.push_back(textOf(v));
                // These three property tags are recorded as body sources, beside "mime" and
                // "Body".
                if (key == "0x1000" || key == "0x1009" || key == "0x1013")
                    item.bodySources.push_back(key);
            }
            readRecipients(e, item);
            for (xmlNode* a :
                 children(child(e, kTypesNs, "Attachments"), kTypesNs, "FileAttachment"))
                addAttachment(a, item);
            if (item.element == "CalendarItem") {
                item.start = textOf(child(e, kTypesNs, "Start"));
                item.end = textOf(child(e, kTypesNs, "End"));
                item.allDay = textOf(child(e, kTypesNs, "IsAllDayEvent")) == "true";
                item.startTimeZone = attribute(child(e, kTypesNs, "StartTimeZone"), "Id");
                // An item without its own StartTimeZone takes the zone of the request's
                // TimeZoneContext header, or stays empty without one.
                if (item.startTimeZone.empty()) item.startTimeZone = contextZone;
                // The properties Exchange keeps for Start and End (MS-OXOCAL).
                auto set = [&](const std::string& key, const std::string& value,
                               const char* type) {
                    item.properties[key] = {value};
                    item.types[key] = type;
                };
                // Start and End are each stored under three keys with the same text, as SystemTime
                // values.
                if (!item.start.empty()) {
                    set(kAppointmentSet + "33293", item.start, "SystemTime");
                    set("0x0060", item.start, "SystemTime");
                    set(kCommonSet + "34070", item.start, "SystemTime");
                }
                if (!item.end.empty()) {
                    set(kAppointmentSet + "33294", item.end, "SystemTime");
                    set("0x0061", item.end, "SystemTime");
                    set(kCommonSet + "34071", item.end, "SystemTime");
                }
                // FILETIME counts 100-nanosecond units, so 600000000 is one minute. For example, a
                // one-hour item gives 36000000000 / 600000000 = 60. Nothing is set when either
                // time fails to parse or the end precedes the start.
                uint64_t s = 0, t = 0;
                if (outlook::ews::filetimeOfDateTime(item.start, s) &&
                    outlook::ews::filetimeOfDateTime(item.end, t) && t >= s)
                    set(kAppointmentSet + "33299", std::to_string((t - s) / 600000000), "Integer");
                if (item.allDay) set(kAppointmentSet + "33301", "true", "Boolean");
            }
            // A subject from the MIME content takes precedence over the 0x0037 property.
            // busySubject and refuseSubject are matched against it.
            std::string subject =
                item.mimeSubject.empty() ? item.property("0x0037") : item.mimeSubject;
            const std::string cls = target ? target->folderClass : "";
            // A prefix test, so a folder class that extends "IPF.Appointment" still takes calendar
            // items. With no target, the class is "" and matches nothing.
            auto in = [&](const char* prefix) { return cls.rfind(prefix, 0) == 0; };
            // The checks run in this order. A CalendarItem without the SendMeetingInvitations
            // attribute is refused even when its folder does not exist.
            if (item.element == "CalendarItem" &&
                attribute(request, "SendMeetingInvitations").empty()) {
                out +=
                    errorMessage("CreateItemResponseMessage", "ErrorSendMeetingInvitationsRequired",
                                 "SendMeetingInvitations is required for calendar items.");
            } else if (!target) {
                out += errorMessage("CreateItemResponseMessage", "ErrorFolderNotFound",
                                    "The specified folder could not be found in the store.");
            } else if (item.element == "CalendarItem" && !in("IPF.Appointment")) {
                out += errorMessage("CreateItemResponseMessage",
                                    "ErrorCannotCreateCalendarItemInNonCalendarFolder",
                                    "Calendar items can only be created in calendar folders.");
            } else if (item.element == "Contact" && !in("IPF.Contact")) {
                out += errorMessage("CreateItemResponseMessage",
                                    "ErrorCannotCreateContactInNonContactFolder",
                                    "Contacts can only be created in contact folders.");
            } else if (item.element == "Task" && !in("IPF.Task")) {
                out += errorMessage("CreateItemResponseMessage",
                                    "ErrorCannotCreateTaskInNonTaskFolder",
                                    "Tasks can only be created in task folders.");
            } else if (!options_.busySubject.empty() &&
                       subject.find(options_.busySubject) != std::string::npos) {
                out += errorMessage(
                    "CreateItemResponseMessage", "ErrorServerBusy",
                    "The server cannot service this request right now. Try again later.",
                    "<m:MessageXml>" + backOffXml(options_.backOffMs) + "</m:MessageXml>");
            } else if (!options_.refuseSubject.empty() &&
                       subject.find(options_.refuseSubject) != std::string::npos) {
                out += errorMessage("CreateItemResponseMessage", "ErrorInvalidPropertySet",
                                    "Set action is invalid for property.");
            } else {
                items_.push_back(item);
                out +=
                    "<m:CreateItemResponseMessage ResponseClass=\"Success\"><m:ResponseCode>NoError"
                    "</m:ResponseCode><m:Items><t:" +
                    item.element + "><t:ItemId Id=\"" + item.id +
                    "\" ChangeKey=\"CQ\"/></t:" + item.element +
                    "></m:Items>"
                    "</m:CreateItemResponseMessage>";
            }
        }
        return out + "</m:ResponseMessages></m:CreateItemResponse>";
    }
    // Looks the parent item up among stored items. With duplicate ids the last one wins.
    if (name == "CreateAttachment") {
        std::string parent = attribute(child(request, kMessagesNs, "ParentItemId"), "Id");
        Item* item = nullptr;
        for (Item& i : items_)
            if (i.id == parent) item = &i;
        std::string out = "<m:CreateAttachmentResponse><m:ResponseMessages>";
        for (xmlNode* a :
             children(child(request, kMessagesNs, "Attachments"), kTypesNs, "FileAttachment")) {
            // Without the parent item, every attachment of the request gets its own
            // ErrorItemNotFound.
            if (!item) {
                out += errorMessage("CreateAttachmentResponseMessage", "ErrorItemNotFound",
                                    "The specified object was not found in the store.");
                continue;
            }
            addAttachment(a, *item);
            // The id numbers the item's attachments, counting those that came with CreateItem. For
            // example, the second attachment of "I5" becomes "I5-A2".
            std::string id = parent + "-A" + std::to_string(item->attachments.size());
            out +=
                "<m:CreateAttachmentResponseMessage ResponseClass=\"Success\"><m:ResponseCode>"
                "NoError</m:ResponseCode><m:Attachments><t:FileAttachment><t:AttachmentId Id=\"" +
                id + "\" RootItemId=\"" + parent +
                "\" RootItemChangeKey=\"CR\"/>"
                "</t:FileAttachment></m:Attachments></m:CreateAttachmentResponseMessage>";
        }
        return out + "</m:ResponseMessages></m:CreateAttachmentResponse>";
    }
    // Any other operation gets ErrorInvalidOperation inside a normal response, sent with HTTP 200
    // because status stays unchanged.
    return "<m:" + name + "Response><m:ResponseMessages>" +
           errorMessage(name + "ResponseMessage", "ErrorInvalidOperation",
                        "The operation is not served here.") +
           "</m:ResponseMessages></m:" + name + "Response>";
}

}  // namespace ewstest
