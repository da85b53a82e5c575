#pragma once
// A local HTTPS server that plays an Exchange mailbox for the tests: Exchange Web Services on
// 127.0.0.1 only, with a self-signed certificate made at start. It is built on Microsoft's own
// material: every request is validated against the published EWS schema files (messages.xsd,
// types.xsd), faults are laid out as the EWS reference's fault samples (the response code in the
// errors namespace, BackOffMilliseconds in MessageXml), and it offers Negotiate and NTLM together
// as an Exchange server with Windows authentication does (NTLM completed, NTLMv2, as MS-NLMP
// describes it). It keeps the mailbox in memory (MIME content read with GMime) and answers as the
// MS-OXWS documents say, with the throttling, size limits and refusals of a real server when a
// test asks for them. It serves one connection at a time, bounds every request, and stops by
// itself after a minute without a request.
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace ewstest {

// The folder of Microsoft's EWS schema files the server validates against.
std::string schemaDir();
// Whether messages.xsd and types.xsd are there. Without them the server answers as always but
// validates no request (and says so once on standard error).
bool schemasPresent();

struct ServerOptions {
    std::string user = "CORP\\ann";
    std::string password = "s3cret pass";
    // The schemes the server offers, in the order of its WWW-Authenticate headers: "Negotiate",
    // "NTLM" (completed: NTLMv2), "Basic". Negotiate is offered, never completed (no KDC here),
    // as a server in a domain offers it to a client that has no ticket.
    std::vector<std::string> offerAuth = {"Negotiate", "NTLM"};
    // The mailbox's default folders are named as a server set up in this language names them:
    // "en" or "de". Clients must find them by DistinguishedFolderId, not by name.
    std::string language = "en";

    // Throttling, as "EWS throttling in Exchange" lists it. Every n-th CreateItem request (0:
    // never) is answered:
    int busyEvery = 0;        // per item: ErrorServerBusy response messages (HTTP 200)
    int busyFaultEvery = 0;   // HTTP 500, an ErrorServerBusy fault with BackOffMilliseconds
    int connectionCountEvery = 0;  // HTTP 500, an ErrorExceededConnectionCount fault
    // HTTP 200, ErrorInternalServerError with an inner ErrorServerBusy in its MessageXml
    int innerBusyEvery = 0;
    int backOffMs = 20;
    // Every n-th request of any kind: HTTP 503 / HTTP 429, with `retryAfter` as its Retry-After
    // header ("" for none).
    int http503Every = 0;
    int http429Every = 0;
    std::string retryAfter = "0";
    // Every n-th CreateItem request: its item at `stopAt` (counted from 0) meets
    // ErrorInsufficientResources and the items after it ErrorBatchProcessingStopped.
    int batchStopEvery = 0;
    size_t stopAt = 1;
    // Once the mailbox holds this many items, the next one meets ErrorQuotaExceeded and the items
    // after it in its request ErrorBatchProcessingStopped; -1: no quota.
    int quotaItems = -1;
    // CreateItem answers come this much later (a batch that the server slows down item by item).
    std::chrono::milliseconds createDelay{0};

    // Items whose subject contains this text are refused with ErrorInvalidPropertySet; those
    // whose subject contains `busySubject` meet ErrorServerBusy (each time they come).
    std::string refuseSubject;
    std::string busySubject;
    // A CreateItem that holds an item whose subject contains this text is answered as a whole
    // with the reference's ErrorSchemaValidation fault (HTTP 500).
    std::string faultSubject;
    // After this many CreateItem requests the server goes away: the connection is dropped
    // without an answer and nothing listens any more. -1: never.
    int goAwayAfterCreates = -1;
    // The first CreateAttachment request makes the server go away likewise.
    bool goAwayOnAttachment = false;
    // Canned answers: by operation name ("CreateItem"), SOAP texts the server answers with, one
    // per request in turn, in place of its own (HTTP 500 for a SOAP fault, else 200); once they
    // are used up it answers itself. The request is validated and counted all the same, and the
    // mailbox is left as it was.
    std::map<std::string, std::vector<std::string>> canned;
    // Requests with a larger body are refused as IIS refuses one over its limits: HTTP 413 (over
    // EWS's maxReceivedMessageSize), or with `as404_13` HTTP 404.13 (over request filtering's
    // maxAllowedContentLength). 0: the limit of current servers, 64 MB, answered 404.13.
    size_t maxRequestBytes = 0;
    bool as404_13 = false;
    // FindFolder and FindItem ignore Offset: every page is the first, and says there is more.
    bool ignoreOffset = false;
    std::chrono::seconds idleLimit{60};
    // Called on the server's thread with the number of each CreateItem request, before it is
    // answered.
    std::function<void(int)> onCreateItem;
};

struct Folder {
    std::string id, parentId, name, folderClass;
    std::string distinguished;  // "inbox", "calendar", ...; "" for a folder of the user's own
};

struct Recipient {
    int type = 1;  // PidTagRecipientType: 1 To (a required attendee), 2 Cc, 3 Bcc (a resource)
    std::string name, address, routingType;
    bool operator==(const Recipient&) const = default;
};

struct Item {
    std::string id, folderId, element, itemClass;
    // Its recipients: the MIME content's, and those of its recipient elements added to them, as
    // Exchange adds them. The server computes PidTagDisplayTo/Cc/Bcc (0x0E04/0x0E03/0x0E02) from
    // them, as Exchange does.
    std::vector<Recipient> recipients;
    std::string mime;         // the MIME content, decoded
    std::string mimeSubject;  // from the MIME content, read with GMime; "" without one
    size_t mimeAttachments = 0;
    // Where its body came from: "mime" (a text part of the MIME content), "0x1000", "0x1009",
    // "0x1013" (extended properties), "Body" (the element). One body has one source.
    std::vector<std::string> bodySources;
    // A calendar item's Start, End (xs:dateTime as sent), IsAllDayEvent and the time zone of its
    // start (StartTimeZone's Id, or the TimeZoneContext header's).
    std::string start, end, startTimeZone;
    bool allDay = false;
    // "0x0E07" for a tagged property, "{GUID}:33293" or "{GUID}:Name" for a named one, each
    // with its values as the request wrote them, and the PropertyType.
    std::map<std::string, std::vector<std::string>> properties;
    std::map<std::string, std::string> types;
    // Name and decoded bytes, from the item's CreateItem and from CreateAttachment.
    std::vector<std::pair<std::string, size_t>> attachments;
    std::string property(const std::string& key) const {
        auto it = properties.find(key);
        return it == properties.end() || it->second.empty() ? std::string() : it->second.front();
    }
};

// What one HTTP request carried besides its body.
struct RequestHeaders {
    std::string authorization;  // the scheme of its Authorization header, "" for none
    std::string userAgent, anchorMailbox;
};

class EwsTestServer {
public:
    // Writes the certificate (the CA file a client must be given) into `dir`.
    EwsTestServer(const std::string& dir, ServerOptions options = {});
    ~EwsTestServer();
    EwsTestServer(const EwsTestServer&) = delete;
    EwsTestServer& operator=(const EwsTestServer&) = delete;

    std::string url() const;
    const std::string& caFile() const { return caFile_; }

    std::vector<Folder> folders() const;
    std::vector<Item> items() const;
    // The folder at a path of display names ("Inbox/Projects"), or null.
    const Folder* folderByPath(const std::string& path, std::vector<Folder>& all) const;
    // The mailbox's default folder of that DistinguishedFolderId ("sentitems").
    Folder distinguished(const std::string& id) const;
    // HTTP requests answered (401 rounds and throttled ones included), by operation name.
    std::map<std::string, int> operations() const;
    int httpRequests() const { return httpRequests_; }
    // The mailbox each valid request acted as (its ExchangeImpersonation header), "" for none.
    std::vector<std::string> impersonated() const;
    // The headers of every HTTP request, in order.
    std::vector<RequestHeaders> requestHeaders() const;
    // The users that logged on with NTLM ("CORP\ann"), one per completed handshake.
    std::vector<std::string> ntlmLogons() const;
    // Requests that failed schema validation, with libxml2's messages.
    std::vector<std::string> invalidRequests() const;
    // Validates a SOAP request text as the server does; "" when it is valid.
    std::string validate(const std::string& soap) const;

private:
    void serve();
    void connection(void* ssl);
    std::string handle(const std::string& body, int& status, std::string& extraHeaders);
    std::string operation(const std::string& name, void* request, void* header);

    ServerOptions options_;
    std::string caFile_;
    int listenFd_ = -1;
    int port_ = 0;
    void* sslContext_ = nullptr;
    void* schema_ = nullptr;
    std::atomic<bool> stop_{false};
    std::atomic<bool> gone_{false};
    std::atomic<int> httpRequests_{0};
    std::thread thread_;

    mutable std::mutex mutex_;
    std::vector<Folder> folders_;
    std::vector<Item> items_;
    std::map<std::string, int> operations_;
    std::vector<std::string> invalid_;
    std::map<std::string, std::vector<std::string>> canned_;
    std::vector<RequestHeaders> headers_;
    std::vector<std::string> ntlmLogons_;
    std::vector<std::string> impersonated_;
    int createRequests_ = 0;
    int nextId_ = 1;
};

}  // namespace ewstest
