#pragma once
// One connection to an Exchange Web Services endpoint: SOAP requests over HTTPS with libcurl,
// NTLM / Basic / Negotiate authentication, certificate checks (the system's CAs plus an optional
// extra CA file), the system's proxy settings, and retries with the server's back-off when it
// throttles (HTTP 503 with Retry-After, ErrorServerBusy with BackOffMilliseconds). MS-OXWSCORE
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

namespace outlook::ews {

struct Settings {
    std::string server;       // a host name or address, or a full https URL used as it is
    std::string user;         // "DOMAIN\user" or "user@domain"
    std::string password;     // held in memory only; empty: Negotiate with the user's ticket
    std::string caFile;       // extra trusted CA certificates (PEM); "" for the system's alone
    std::string impersonate;  // SMTP address of the mailbox to act as; "" for the user's own
    long connectTimeoutSeconds = 30;
    // A transfer that moves no byte for this long has lost its server.
    long stallSeconds = 120;
    int maxAttempts = 8;  // tries of one request while the server throttles
    std::chrono::milliseconds maxBackOff{std::chrono::minutes(5)};
    // Items of one CreateItem request, and the bytes at which a batch is sent early.
    size_t batchItems = 50;
    size_t batchBytes = 8u << 20;
};

// Settings from the environment: OSTRIM_EWS_CA_FILE names the extra CA file,
// OSTRIM_EWS_IMPERSONATE the mailbox to act as.
void applyEnvironment(Settings& settings);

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
    // waited out (up to maxAttempts); a SOAP fault, an HTTP error, a refused login or a lost
    // connection throws EwsError.
    std::string call(const std::string& body);

    const Settings& settings() const { return settings_; }
    // HTTP requests sent so far, retries and authentication rounds included.
    uint64_t requests() const { return requests_; }
    // How long to wait before retrying, when a response message says ErrorServerBusy.
    static std::chrono::milliseconds backOffOf(const std::string& responseXml);
    // Sleeps for a back-off, bounded by the settings; false when Stop ended the wait.
    bool wait(std::chrono::milliseconds backOff) const;
    // Stop, from any thread: a back-off wait ends at once. The request in flight is not cut.
    void requestStop() { stop_ = true; }
    bool stopRequested() const { return stop_; }

private:
    struct Attempt {
        long status = 0;
        std::string body;
        std::chrono::milliseconds retryAfter{-1};
    };
    Attempt post(const std::string& envelope);

    Settings settings_;
    std::string endpoint_;
    void* curl_ = nullptr;
    void* headers_ = nullptr;
    uint64_t requests_ = 0;
    std::atomic<bool> stop_{false};
};

}  // namespace outlook::ews
