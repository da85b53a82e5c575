#pragma once
// A local HTTPS server that plays an Exchange mailbox for the tests: Exchange Web Services on
// 127.0.0.1 only, with a self-signed certificate made at start. It checks Basic credentials,
// validates every request against the EWS schemas transcribed into tests/data/ews, keeps the
// mailbox in memory (MIME content read with GMime), and answers as the MS-OXWS documents say,
// throttling and refusals included when a test asks for them. It serves one connection at a
// time, bounds every request, and stops by itself after a minute without a request.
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

struct ServerOptions {
    std::string user = "CORP\\ann";
    std::string password = "s3cret pass";
    // The authentication the server offers: "Basic", or "NTLM" (offered, never completed: the
    // server has no NTLM of its own, so every request is answered 401).
    std::string offerAuth = "Basic";
    // Every n-th CreateItem request is answered ErrorServerBusy (BackOffMilliseconds
    // `backOffMs`) for all its items; 0: never.
    int busyEvery = 0;
    // Every n-th request of any kind is answered HTTP 503 with Retry-After: 0; 0: never.
    int http503Every = 0;
    int backOffMs = 20;
    // Items whose subject contains this text are refused with ErrorInvalidPropertySet.
    std::string refuseSubject;
    // After this many CreateItem requests the server goes away: the connection is dropped
    // without an answer and nothing listens any more. -1: never.
    int goAwayAfterCreates = -1;
    // Canned answers: by operation name ("CreateItem"), SOAP texts the server answers with (HTTP
    // 200), one per request in turn, in place of its own; once they are used up it answers
    // itself. The request is validated and counted all the same, and the mailbox is left as it
    // was.
    std::map<std::string, std::vector<std::string>> canned;
    // Requests with a larger body are answered HTTP 413, as IIS answers one over EWS's
    // maxRequestLength; 0: no limit but the server's own.
    size_t maxRequestBytes = 0;
    std::chrono::seconds idleLimit{60};
    // Called on the server's thread with the number of each CreateItem request, before it is
    // answered.
    std::function<void(int)> onCreateItem;
};

struct Folder {
    std::string id, parentId, name, folderClass;
};

struct Recipient {
    int type = 1;  // PidTagRecipientType: 1 To (a required attendee), 2 Cc, 3 Bcc (a resource)
    std::string name, address, routingType;
    bool operator==(const Recipient&) const = default;
};

struct Item {
    std::string id, folderId, element, itemClass;
    // Its recipient elements, or for a type without them the MIME content's addresses. The
    // server computes PidTagDisplayTo/Cc/Bcc (0x0E04/0x0E03/0x0E02) from them, as Exchange does.
    std::vector<Recipient> recipients;
    std::string mime;         // the MIME content, decoded
    std::string mimeSubject;  // from the MIME content, read with GMime; "" without one
    size_t mimeAttachments = 0;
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
    const Folder* folderByPath(const std::string& path, std::vector<Folder>& all) const;
    // HTTP requests answered (401 rounds and throttled ones included), by operation name.
    std::map<std::string, int> operations() const;
    int httpRequests() const { return httpRequests_; }
    // The mailbox each valid request acted as (its ExchangeImpersonation header), "" for none.
    std::vector<std::string> impersonated() const;
    // The scheme of each request's Authorization header ("Basic", "NTLM"), "" for none.
    std::vector<std::string> authorizations() const;
    // Requests that failed schema validation, with libxml2's messages.
    std::vector<std::string> invalidRequests() const;
    // Validates a SOAP request text as the server does; "" when it is valid.
    std::string validate(const std::string& soap) const;

private:
    void serve();
    void connection(void* ssl);
    std::string handle(const std::string& body, int& status, std::string& extraHeaders);
    std::string operation(const std::string& name, void* request);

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
    std::vector<std::string> authorizations_;
    std::vector<std::string> impersonated_;
    int createRequests_ = 0;
    int nextId_ = 1;
};

}  // namespace ewstest
