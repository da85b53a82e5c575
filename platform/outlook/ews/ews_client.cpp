#include "platform/outlook/ews/ews_client.h"

#include <curl/curl.h>
#include <libxml/tree.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "platform/outlook/ews/ews_xml.h"

namespace outlook::ews {

namespace {

struct Exchange {
    std::string body;
    std::chrono::milliseconds retryAfter{-1};
    uint64_t* responses = nullptr;
};

size_t onBody(char* data, size_t size, size_t n, void* user) {
    static_cast<Exchange*>(user)->body.append(data, size * n);
    return size * n;
}

// Counts every response (authentication rounds included) and reads Retry-After in seconds.
size_t onHeader(char* data, size_t size, size_t n, void* user) {
    auto* x = static_cast<Exchange*>(user);
    std::string_view line(data, size * n);
    if (line.starts_with("HTTP/")) {
        ++*x->responses;
        x->retryAfter = std::chrono::milliseconds(-1);
    } else if (line.size() > 12 && strncasecmp(line.data(), "Retry-After:", 12) == 0) {
        long seconds = std::strtol(std::string(line.substr(12)).c_str(), nullptr, 10);
        if (seconds >= 0) x->retryAfter = std::chrono::seconds(seconds);
    }
    return size * n;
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

// The response code of a SOAP fault's detail, or "".
std::string faultCode(const std::string& xml) {
    try {
        XmlDoc doc(xml);
        xmlNode* fault = descendant(doc.root(), kSoapNs, "Fault");
        if (!fault) return {};
        if (xmlNode* code = descendant(fault, kTypesNs, "ResponseCode")) return textOf(code);
        if (xmlNode* code = descendant(fault, kMessagesNs, "ResponseCode")) return textOf(code);
        return textOf(child(fault, nullptr, "faultstring"));
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace

void applyEnvironment(Settings& settings) {
    if (const char* ca = std::getenv("OSTRIM_EWS_CA_FILE"); ca && *ca) settings.caFile = ca;
    if (const char* as = std::getenv("OSTRIM_EWS_IMPERSONATE"); as && *as)
        settings.impersonate = as;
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
    // Without a password only Negotiate can succeed, with the user's Kerberos ticket.
    curl_easy_setopt(c, CURLOPT_HTTPAUTH,
                     settings_.password.empty()
                         ? long(CURLAUTH_NEGOTIATE)
                         : long(CURLAUTH_NTLM | CURLAUTH_BASIC | CURLAUTH_NEGOTIATE));
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, settings_.connectTimeoutSeconds);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, settings_.stallSeconds);
    curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, onHeader);
    curl_slist* h = curl_slist_append(nullptr, "Content-Type: text/xml; charset=utf-8");
    h = curl_slist_append(h, "Expect:");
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
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &x);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &x);
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, envelope.data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(envelope.size()));
    CURLcode rc = curl_easy_perform(c);
    if (rc != CURLE_OK)
        throw EwsError(EwsError::Kind::Connection, "",
                       "no connection to " + endpoint_ + ": " + curl_easy_strerror(rc));
    Attempt a;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &a.status);
    a.body = std::move(x.body);
    a.retryAfter = x.retryAfter;
    return a;
}

std::chrono::milliseconds EwsClient::backOffOf(const std::string& responseXml) {
    // <m:MessageXml><t:Value Name="BackOffMilliseconds">N</t:Value></m:MessageXml>
    size_t at = responseXml.find("BackOffMilliseconds");
    if (at == std::string::npos) return std::chrono::milliseconds(-1);
    at = responseXml.find('>', at);
    if (at == std::string::npos) return std::chrono::milliseconds(-1);
    return std::chrono::milliseconds(std::strtoll(responseXml.c_str() + at + 1, nullptr, 10));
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
    std::string lastCode;
    for (int attempt = 1; attempt <= settings_.maxAttempts; ++attempt) {
        Attempt a = post(envelope);
        if (a.status == 401)
            throw EwsError(EwsError::Kind::Auth, "HTTP 401",
                           "Exchange Server refused the user name or password");
        std::chrono::milliseconds backOff{-1};
        if (a.status == 503) {
            lastCode = "HTTP 503";
            backOff = a.retryAfter;
        } else if (a.status == 200) {
            return std::move(a.body);
        } else if (std::string code = faultCode(a.body); code != "ErrorServerBusy") {
            if (code.empty()) code = "HTTP " + std::to_string(a.status);
            throw EwsError(EwsError::Kind::Server, code, "the Exchange server answered " + code);
        } else {
            lastCode = code;
            backOff = backOffOf(a.body);
        }
        if (!wait(backOff))
            throw EwsError(EwsError::Kind::Stopped, lastCode,
                           "stopped while the Exchange server was busy (" + lastCode + ")");
    }
    throw EwsError(EwsError::Kind::Busy, lastCode,
                   "the Exchange server stayed busy (" + lastCode + ") after " +
                       std::to_string(settings_.maxAttempts) + " attempts");
}

}  // namespace outlook::ews
