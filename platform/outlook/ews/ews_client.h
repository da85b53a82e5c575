#pragma once
// One connection to an Exchange Web Services endpoint: SOAP requests over HTTPS with libcurl,
// authentication chosen explicitly (NTLM, Basic only where the server offers nothing else,
// Negotiate only when asked for), certificate checks (the system's CAs plus an optional extra CA
// file), the system's proxy settings, and retries when the server throttles, as "EWS throttling in
// Exchange" lists it: ErrorServerBusy faults with BackOffMilliseconds, ErrorExceededConnectionCount,
// HTTP 503 and 429 with or without Retry-After. MS-OXWSCORE
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

typedef struct _xmlNode xmlNode;

namespace outlook::ews {

struct Settings {
    std::string server;       // a host name or address, or a full https URL used as it is
    std::string user;         // "DOMAIN\user" or "user@domain"
    std::string password;     // held in memory only; empty: Negotiate with the user's ticket
    std::string caFile;       // extra trusted CA certificates (PEM); "" for the system's alone
    std::string impersonate;  // SMTP address of the mailbox to act as; "" for the user's own
    // The HTTP authentication: "" for NTLM, or Basic (over TLS, as every request here is) when
    // the server offers nothing else; "negotiate" for Kerberos with the ticket of the user
    // running the program (also chosen when the password is empty); "ntlm" or "basic" alone.
    std::string auth;
    long connectTimeoutSeconds = 30;
    // While a request or an answer is on its way, a transfer that moves no byte for this long
    // has lost its server.
    long stallSeconds = 120;
    // After the request is sent, how long the answer may take: a batch that the server slows
    // down item by item for its throttling budget takes long, and is no lost connection.
    long answerSeconds = 600;
    int maxAttempts = 8;  // tries of one request while the server throttles
    std::chrono::milliseconds maxBackOff{std::chrono::minutes(5)};
    // Items of one CreateItem request, and the bytes at which a batch is sent early.
    size_t batchItems = 50;
    size_t batchBytes = 8u << 20;
    // The largest request current Exchange servers take (EWS's maxReceivedMessageSize and the
    // virtual directory's maxAllowedContentLength, 64 MB): a larger one is not sent.
    size_t maxRequestBytes = 64u << 20;
    // The largest answer read; a larger one fails its request.
    size_t maxResponseBytes = 256u << 20;
};

// Settings from the environment: OSTRIM_EWS_CA_FILE names the extra CA file,
// OSTRIM_EWS_IMPERSONATE the mailbox to act as, OSTRIM_EWS_AUTH the authentication
// ("negotiate", "ntlm", "basic"; unset for the automatic choice).
void applyEnvironment(Settings& settings);

// The User-Agent every request names the program with.
std::string userAgent();

// How long to wait before the n-th retry (from 1) when the server gives no time: one second,
// doubled with each retry, never above `bound`.
std::chrono::milliseconds growingBackOff(int retry, std::chrono::milliseconds bound);

// A Retry-After header's value (seconds, or an HTTP date) as a wait, no longer than `bound`;
// negative when it is neither. A value too large for the arithmetic is clamped before it is
// converted.
std::chrono::milliseconds retryAfterOf(std::string_view value, std::chrono::milliseconds bound);

// Response codes after which the same request may succeed later: the server's throttling
// (ErrorServerBusy, ErrorExceededConnectionCount), its overload or a transient fault, and an item
// that was not tried because one before it failed (ErrorBatchProcessingStopped).
bool isRetryable(const std::string& code);

// A response message's code ("NoError" when it has none); for ErrorInternalServerError the inner
// response code its MessageXml names, when it names one.
std::string responseCodeOf(xmlNode* message);

// "https://SERVER/EWS/Exchange.asmx" for a name or address; a full https URL as it is. Throws
// std::invalid_argument for an empty server, an http URL (a password must not travel in clear),
// or a URL with a user name or password in it.
std::string endpointOf(const std::string& server);

class EwsError : public std::runtime_error {
public:
    enum class Kind {
        Auth,        // the server refused the user name or password (HTTP 401)
        Connection,  // no answer: name, connection, certificate, or the server went away
        Server,      // an answer that is an error: SOAP fault, HTTP error, a response code
        Busy,        // still throttled after every attempt
        Stopped,     // Stop came while the server's back-off was waited out
        Full,        // the mailbox is over its quota (ErrorQuotaExceeded): nothing more fits
    };
    EwsError(Kind kind, std::string code, const std::string& text)
        : std::runtime_error(text), kind_(kind), code_(std::move(code)) {}
    Kind kind() const { return kind_; }
    // The EWS response code ("ErrorServerBusy") or "HTTP 500"; "" for a connection fault.
    const std::string& code() const { return code_; }

private:
    Kind kind_;
    std::string code_;
};

class EwsClient {
public:
    explicit EwsClient(Settings settings);
    ~EwsClient();
    EwsClient(const EwsClient&) = delete;
    EwsClient& operator=(const EwsClient&) = delete;

    // Posts the SOAP envelope around `body` and returns the answer's XML text. Throttling is
    // waited out (up to maxAttempts), also an answer whose every response message is a
    // retryable error; a SOAP fault, an HTTP error ("HTTP 413", "HTTP 404.13" for a request too
    // large), a refused login or a lost connection throws EwsError.
    std::string call(const std::string& body);

    const Settings& settings() const { return settings_; }
    // The authentication the connection logged on with ("NTLM", "Negotiate", "Basic"); "" before
    // the first answer.
    const std::string& authScheme() const { return authScheme_; }
    // HTTP requests sent so far, retries and authentication rounds included.
    uint64_t requests() const { return requests_; }
    // The back-off hint of a fault's detail or a response message's MessageXml
    // (BackOffMilliseconds); negative when there is none.
    static std::chrono::milliseconds backOffOf(xmlNode* holder);
    // Sleeps for a back-off, bounded by the settings; false when Stop ended the wait.
    bool wait(std::chrono::milliseconds backOff) const;
    // Stop, from any thread: a back-off wait ends at once. The request in flight is not cut.
    void requestStop() { stop_ = true; }
    bool stopRequested() const { return stop_; }

private:
    struct Attempt {
        long status = 0;
        std::string body;
        std::string retryAfter;  // the header's value, "" without one
    };
    Attempt post(const std::string& envelope);

    Settings settings_;
    std::string endpoint_;
    void* curl_ = nullptr;
    void* headers_ = nullptr;
    uint64_t requests_ = 0;
    long authMask_ = 0;
    std::string authScheme_;
    std::atomic<bool> stop_{false};
};

}  // namespace outlook::ews
