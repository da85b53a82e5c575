#include "platform/outlook/ews/ews_client.h"

#include <curl/curl.h>
#include <libxml/tree.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/outlook/ews/ews_xml.h"

namespace outlook::ews {

namespace {

constexpr const char* kErrorsNs = "http://schemas.microsoft.com/exchange/services/2006/errors";

struct Exchange {
    std::string body;
    std::string retryAfter;
    uint64_t* responses = nullptr;
    size_t maxBody = 0;
    bool tooLarge = false;
    // For the progress check: when bytes last moved, and whether an answer has begun since
    // the request was sent.
    const Settings* settings = nullptr;
    std::chrono::steady_clock::time_point lastMove;
    curl_off_t ulLast = -1, dlLast = -1;
    bool answering = false;
    std::string stalled;  // why the transfer was given up, "" while it goes on
};

size_t onBody(char* data, size_t size, size_t n, void* user) {
    auto* x = static_cast<Exchange*>(user);
    if (x->body.size() + size * n > x->maxBody) {
        x->tooLarge = true;
        return 0;
    }
    x->body.append(data, size * n);
    return size * n;
}

// Counts every response (authentication rounds included) and keeps its Retry-After.
size_t onHeader(char* data, size_t size, size_t n, void* user) {
    auto* x = static_cast<Exchange*>(user);
    std::string_view line(data, size * n);
    x->answering = true;
    x->lastMove = std::chrono::steady_clock::now();
    if (line.starts_with("HTTP/")) {
        ++*x->responses;
        x->retryAfter.clear();
    } else if (line.size() > 12 && strncasecmp(line.data(), "Retry-After:", 12) == 0) {
        std::string_view v = line.substr(12);
        while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
        while (!v.empty() && (v.back() == '\r' || v.back() == '\n' || v.back() == ' '))
            v.remove_suffix(1);
        x->retryAfter = std::string(v);
    }
    return size * n;
}

// A transfer that moves no byte for stallSeconds has lost its server; but once the request is
// sent, the wait for the answer's first byte may take up to answerSeconds (the server holds a
// batch while its throttling budget recharges).
int onProgress(void* user, curl_off_t, curl_off_t dlnow, curl_off_t ultotal, curl_off_t ulnow) {
    auto* x = static_cast<Exchange*>(user);
    auto now = std::chrono::steady_clock::now();
    if (ulnow != x->ulLast || dlnow != x->dlLast) {
        if (ulnow != x->ulLast && dlnow == 0) x->answering = false;
        x->ulLast = ulnow;
        x->dlLast = dlnow;
        x->lastMove = now;
        return 0;
    }
    const bool waiting = ultotal > 0 && ulnow >= ultotal && !x->answering;
    const long limit = waiting ? x->settings->answerSeconds : x->settings->stallSeconds;
    if (now - x->lastMove < std::chrono::seconds(limit)) return 0;
    x->stalled = waiting ? "no answer within " + std::to_string(limit) + " s"
                         : "no data moved for " + std::to_string(limit) + " s";
    return 1;
}

// Adds the extra CA file to the certificates the system trusts, instead of replacing them.
CURLcode addCaFile(CURL*, void* sslContext, void* file) {
    X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(sslContext));
    if (X509_STORE_load_file(store, static_cast<const char*>(file)) != 1)
        return CURLE_SSL_CACERT_BADFILE;
    return CURLE_OK;
}

void globalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// A SOAP fault's response code and detail. Exchange writes the code in the errors namespace
// (<e:ResponseCode xmlns:e=".../2006/errors">); the types and messages namespaces and the
// faultcode ("a:ErrorServerBusy") are read too.
struct Fault {
    std::string code;
    std::chrono::milliseconds backOff{-1};
};

Fault faultOf(const std::string& xml) {
    Fault f;
    try {
        XmlDoc doc(xml);
        xmlNode* fault = descendant(doc.root(), kSoapNs, "Fault");
        if (!fault) return f;
        for (const char* ns : {kErrorsNs, kTypesNs, kMessagesNs})
            if (xmlNode* code = descendant(fault, ns, "ResponseCode")) {
                f.code = textOf(code);
                break;
            }
        if (f.code.empty()) {
            std::string code = textOf(child(fault, nullptr, "faultcode"));
            f.code = code.substr(code.find(':') == std::string::npos ? 0 : code.find(':') + 1);
        }
        f.backOff = EwsClient::backOffOf(descendant(fault, nullptr, "MessageXml"));
    } catch (const std::exception&) {
    }
    return f;
}

// An answer whose every response message is an error the server may not give again: the back-off
// to wait before the request goes again (or the growing one when the server names none), and the
// code; nullopt when at least one message is not such an error.
struct Retry {
    std::string code;
    std::chrono::milliseconds backOff{-1};
};
std::optional<Retry> retryOfAnswer(const std::string& xml) {
    try {
        XmlDoc doc(xml);
        xmlNode* list = descendant(doc.root(), kMessagesNs, "ResponseMessages");
        Retry r;
        int n = 0;
        for (xmlNode* m = list ? list->children : nullptr; m; m = m->next) {
            if (m->type != XML_ELEMENT_NODE) continue;
            ++n;
            std::string code = responseCodeOf(m);
            if (attribute(m, "ResponseClass") != "Error" || !isRetryable(code)) return std::nullopt;
            r.code = code;
            r.backOff = std::max(r.backOff, EwsClient::backOffOf(child(m, kMessagesNs,
                                                                       "MessageXml")));
        }
        if (n == 0) return std::nullopt;
        return r;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace

std::string responseCodeOf(xmlNode* message) {
    std::string code = textOf(child(message, kMessagesNs, "ResponseCode"));
    if (code.empty()) return "NoError";
    // ErrorInternalServerError may carry the real cause: an inner ErrorServerBusy.
    if (code == "ErrorInternalServerError")
        for (xmlNode* v : children(child(message, kMessagesNs, "MessageXml"), kTypesNs, "Value"))
            if (attribute(v, "Name") == "InnerErrorResponseCode" && !textOf(v).empty())
                return textOf(v);
    return code;
}

bool isRetryable(const std::string& code) {
    return code == "ErrorServerBusy" || code == "ErrorExceededConnectionCount" ||
           code == "ErrorBatchProcessingStopped" || code == "ErrorInsufficientResources" ||
           code == "ErrorInternalServerTransientError" || code == "ErrorTimeoutExpired" ||
           code == "ErrorMailboxStoreUnavailable" || code == "ErrorTooManyObjectsOpened";
}

void applyEnvironment(Settings& settings) {
    if (const char* ca = std::getenv("OSTRIM_EWS_CA_FILE"); ca && *ca) settings.caFile = ca;
    if (const char* as = std::getenv("OSTRIM_EWS_IMPERSONATE"); as && *as)
        settings.impersonate = as;
    if (const char* auth = std::getenv("OSTRIM_EWS_AUTH"); auth && *auth) {
        settings.auth = auth;
        for (char& c : settings.auth) c = char(std::tolower(static_cast<unsigned char>(c)));
    }
}

std::string userAgent() {
    return std::string("Ostrim/") + OSTRIM_VERSION + " (Lotus Notes to Outlook migration)";
}

std::chrono::milliseconds growingBackOff(int retry, std::chrono::milliseconds bound) {
    std::chrono::milliseconds wait = std::chrono::seconds(1) * (int64_t(1) << std::clamp(retry - 1, 0, 20));
    return std::min(wait, bound);
}

std::chrono::milliseconds retryAfterOf(std::string_view value, std::chrono::milliseconds bound) {
    if (value.empty()) return std::chrono::milliseconds(-1);
    if (std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        // Clamped while it is still a count of seconds: a value of twenty digits would overflow
        // the milliseconds it becomes.
        const int64_t boundSeconds = bound.count() / 1000 + 1;
        int64_t seconds = 0;
        for (char c : value) {
            seconds = seconds * 10 + (c - '0');
            if (seconds > boundSeconds) return bound;
        }
        return std::min<std::chrono::milliseconds>(std::chrono::seconds(seconds), bound);
    }
    time_t when = curl_getdate(std::string(value).c_str(), nullptr);
    if (when < 0) return std::chrono::milliseconds(-1);
    int64_t seconds = std::max<int64_t>(0, int64_t(when) - int64_t(std::time(nullptr)));
    if (seconds > bound.count() / 1000) return bound;
    return std::chrono::seconds(seconds);
}

std::string endpointOf(const std::string& server) {
    std::string s = server;
    s.erase(0, s.find_first_not_of(" \t"));
    s.erase(s.find_last_not_of(" \t") + 1);
    if (s.empty()) throw std::invalid_argument("no Exchange server given");
    if (s.size() >= 8 && strncasecmp(s.c_str(), "https://", 8) == 0) {
        // Credentials in the URL would end up in error texts and logs: they belong in the
        // user and password fields.
        if (s.substr(8, s.find('/', 8) - 8).find('@') != std::string::npos)
            throw std::invalid_argument("the server URL must not hold a user name or password");
        return s;
    }
    if (s.find("://") != std::string::npos)
        throw std::invalid_argument("the Exchange server must be reached over https: " + s);
    return "https://" + s + "/EWS/Exchange.asmx";
}

EwsClient::EwsClient(Settings settings) : settings_(std::move(settings)) {
    endpoint_ = endpointOf(settings_.server);
    const std::string& auth = settings_.auth;
    if (auth == "negotiate" || (auth.empty() && settings_.password.empty()))
        authMask_ = CURLAUTH_NEGOTIATE;
    else if (auth == "ntlm")
        authMask_ = CURLAUTH_NTLM;
    else if (auth == "basic")
        authMask_ = CURLAUTH_BASIC;
    else if (auth.empty())
        // libcurl takes the strongest scheme the server offers of these: NTLM, else Basic. Every
        // request goes over TLS, so Basic never crosses the network in clear. Negotiate is left
        // out: without a Kerberos ticket it fails, and with one it logs on as the ticket's owner,
        // not as the user named here.
        authMask_ = CURLAUTH_NTLM | CURLAUTH_BASIC;
    else
        throw std::invalid_argument("unknown authentication \"" + auth +
                                    "\" (negotiate, ntlm or basic)");
    globalInit();
    CURL* c = curl_easy_init();
    if (!c) throw EwsError(EwsError::Kind::Connection, "", "cannot start an HTTPS session");
    curl_ = c;
    curl_easy_setopt(c, CURLOPT_URL, endpoint_.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!settings_.caFile.empty()) {
        curl_easy_setopt(c, CURLOPT_SSL_CTX_FUNCTION, addCaFile);
        curl_easy_setopt(c, CURLOPT_SSL_CTX_DATA, settings_.caFile.c_str());
    }
    curl_easy_setopt(c, CURLOPT_USERNAME, settings_.user.c_str());
    curl_easy_setopt(c, CURLOPT_PASSWORD, settings_.password.c_str());
    curl_easy_setopt(c, CURLOPT_HTTPAUTH, authMask_);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, settings_.connectTimeoutSeconds);
    // A server that dies while the answer is awaited is found by TCP, not by a timeout that
    // would also end a slow batch.
    curl_easy_setopt(c, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(c, CURLOPT_TCP_KEEPIDLE, 30L);
    curl_easy_setopt(c, CURLOPT_TCP_KEEPINTVL, 15L);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(c, CURLOPT_USERAGENT, userAgent().c_str());
    curl_slist* h = curl_slist_append(nullptr, "Content-Type: text/xml; charset=utf-8");
    h = curl_slist_append(h, "Expect:");
    // With impersonation, the mailbox acted for routes the request to its server.
    if (!settings_.impersonate.empty())
        h = curl_slist_append(h, ("X-AnchorMailbox: " + settings_.impersonate).c_str());
    headers_ = h;
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, h);
}

EwsClient::~EwsClient() {
    curl_slist_free_all(static_cast<curl_slist*>(headers_));
    curl_easy_cleanup(static_cast<CURL*>(curl_));
    // The password leaves memory with the client.
    std::fill(settings_.password.begin(), settings_.password.end(), '\0');
}

EwsClient::Attempt EwsClient::post(const std::string& envelope) {
    CURL* c = static_cast<CURL*>(curl_);
    Exchange x;
    x.responses = &requests_;
    x.maxBody = settings_.maxResponseBytes;
    x.settings = &settings_;
    x.lastMove = std::chrono::steady_clock::now();
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &x);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &x);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &x);
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, envelope.data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(envelope.size()));
    CURLcode rc = curl_easy_perform(c);
    if (x.tooLarge)
        throw EwsError(EwsError::Kind::Server, "answer too large",
                       "the Exchange server's answer is larger than " +
                           std::to_string(settings_.maxResponseBytes >> 20) + " MB");
    if (rc != CURLE_OK)
        throw EwsError(EwsError::Kind::Connection, "",
                       "no connection to " + endpoint_ + ": " +
                           (x.stalled.empty() ? curl_easy_strerror(rc) : x.stalled));
    Attempt a;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &a.status);
    if (authScheme_.empty() && a.status != 401) {
        long offered = 0;
        curl_easy_getinfo(c, CURLINFO_HTTPAUTH_AVAIL, &offered);
        long used = offered & authMask_;
        authScheme_ = used & CURLAUTH_NEGOTIATE ? "Negotiate"
                      : used & CURLAUTH_NTLM    ? "NTLM"
                      : used & CURLAUTH_BASIC   ? "Basic"
                                                : "";
    }
    a.body = std::move(x.body);
    a.retryAfter = std::move(x.retryAfter);
    return a;
}

std::chrono::milliseconds EwsClient::backOffOf(xmlNode* holder) {
    // <MessageXml><t:Value Name="BackOffMilliseconds">N</t:Value></MessageXml>
    for (xmlNode* v = holder ? holder->children : nullptr; v; v = v->next) {
        if (v->type != XML_ELEMENT_NODE || localName(v) != "Value" ||
            attribute(v, "Name") != "BackOffMilliseconds")
            continue;
        std::string text = textOf(v);
        if (text.empty() || text.size() > 12 ||
            !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return std::chrono::milliseconds(-1);
        return std::chrono::milliseconds(std::stoll(text));
    }
    return std::chrono::milliseconds(-1);
}

bool EwsClient::wait(std::chrono::milliseconds backOff) const {
    if (backOff < std::chrono::milliseconds(0)) backOff = std::chrono::seconds(1);
    // In short steps, so that Stop is seen within one of them.
    constexpr std::chrono::milliseconds kStep{50};
    auto end = std::chrono::steady_clock::now() + std::min(backOff, settings_.maxBackOff);
    for (auto now = std::chrono::steady_clock::now(); now < end && !stop_;
         now = std::chrono::steady_clock::now())
        std::this_thread::sleep_for(
            std::min<std::chrono::steady_clock::duration>(kStep, end - now));
    return !stop_;
}

std::string EwsClient::call(const std::string& body) {
    const std::string envelope = soapEnvelope(body, settings_.impersonate);
    if (envelope.size() > settings_.maxRequestBytes)
        throw EwsError(EwsError::Kind::Server, "HTTP 413",
                       "the request is larger than the " +
                           std::to_string(settings_.maxRequestBytes >> 20) +
                           " MB an Exchange server takes");
    std::string lastCode;
    for (int attempt = 1; attempt <= settings_.maxAttempts; ++attempt) {
        Attempt a = post(envelope);
        if (a.status == 401)
            throw EwsError(EwsError::Kind::Auth, "HTTP 401",
                           "Exchange Server refused the user name or password");
        std::chrono::milliseconds backOff{-1};
        if (a.status == 503 || a.status == 429) {
            lastCode = "HTTP " + std::to_string(a.status);
            backOff = retryAfterOf(a.retryAfter, settings_.maxBackOff);
        } else if (a.status == 200) {
            std::optional<Retry> retry = retryOfAnswer(a.body);
            if (!retry) return std::move(a.body);
            lastCode = retry->code;
            backOff = retry->backOff;
        } else if (a.status == 404 && a.body.find("404.13") != std::string::npos) {
            // IIS's request filtering: the request is over maxAllowedContentLength.
            throw EwsError(EwsError::Kind::Server, "HTTP 404.13",
                           "the Exchange server refused the request as too large (HTTP 404.13)");
        } else if (Fault f = faultOf(a.body); isRetryable(f.code)) {
            lastCode = f.code;
            backOff = f.backOff;
        } else if (f.code == "ErrorQuotaExceeded") {
            throw EwsError(EwsError::Kind::Full, f.code,
                           "the mailbox is full (ErrorQuotaExceeded)");
        } else {
            std::string code = f.code.empty() ? "HTTP " + std::to_string(a.status) : f.code;
            throw EwsError(EwsError::Kind::Server, code, "the Exchange server answered " + code);
        }
        if (attempt == settings_.maxAttempts) break;
        if (backOff < std::chrono::milliseconds(0))
            backOff = growingBackOff(attempt, settings_.maxBackOff);
        if (!wait(backOff))
            throw EwsError(EwsError::Kind::Stopped, lastCode,
                           "stopped while the Exchange server was busy (" + lastCode + ")");
    }
    throw EwsError(EwsError::Kind::Busy, lastCode,
                   "the Exchange server stayed busy (" + lastCode + ") after " +
                       std::to_string(settings_.maxAttempts) + " attempts");
}

}  // namespace outlook::ews
