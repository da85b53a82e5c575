#include "platform/outlook/ews/ews_xml.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <stdexcept>

namespace outlook::ews {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// FILETIME ticks of 1970-01-01.
constexpr int64_t kUnixEpochTicks = 116444736000000000LL;

bool matches(xmlNode* n, const char* ns, const char* name) {
    if (n->type != XML_ELEMENT_NODE ||
        std::strcmp(reinterpret_cast<const char*>(n->name), name) != 0)
        return false;
    if (!ns) return true;
    return n->ns && n->ns->href && std::strcmp(reinterpret_cast<const char*>(n->ns->href), ns) == 0;
}

}  // namespace

void appendEscaped(std::string& out, std::string_view text) {
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r')
                    break;
                out += c;
        }
    }
}

std::string escaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    appendEscaped(out, text);
    return out;
}

void appendBase64(std::string& out, base::ByteView bytes) {
    out.reserve(out.size() + (bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        uint32_t v = uint32_t(bytes[i]) << 16 | uint32_t(bytes[i + 1]) << 8 | bytes[i + 2];
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    if (size_t rest = bytes.size() - i) {
        uint32_t v = uint32_t(bytes[i]) << 16 | (rest == 2 ? uint32_t(bytes[i + 1]) << 8 : 0);
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
        out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
}

bool decodeBase64(std::string_view text, base::Bytes& out) {
    uint32_t acc = 0;
    int bits = 0;
    bool padding = false;
    for (char c : text) {
        int v;
        if (c >= 'A' && c <= 'Z')
            v = c - 'A';
        else if (c >= 'a' && c <= 'z')
            v = c - 'a' + 26;
        else if (c >= '0' && c <= '9')
            v = c - '0' + 52;
        else if (c == '+')
            v = 62;
        else if (c == '/')
            v = 63;
        else if (c == '=') {
            padding = true;
            continue;
        } else if (c == ' ' || c == '\n' || c == '\r' || c == '\t')
            continue;
        else
            return false;
        if (padding) return false;
        acc = acc << 6 | uint32_t(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(uint8_t(acc >> bits));
        }
    }
    return true;
}

std::string dateTimeOfFiletime(uint64_t ticks) {
    int64_t since = int64_t(ticks) - kUnixEpochTicks;
    int64_t seconds = since >= 0 ? since / 10000000 : -((-since + 9999999) / 10000000);
    int64_t fraction = since - seconds * 10000000;
    time_t t = time_t(seconds);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char text[48];
    if (fraction == 0)
        std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", tm.tm_year + 1900,
                      tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    else
        std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%07lldZ", tm.tm_year + 1900,
                      tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                      static_cast<long long>(fraction));
    return text;
}

bool filetimeOfDateTime(std::string_view text, uint64_t& ticks) {
    std::string s(text);
    std::tm tm{};
    int consumed = 0;
    if (std::sscanf(s.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &tm.tm_year, &tm.tm_mon, &tm.tm_mday,
                    &tm.tm_hour, &tm.tm_min, &tm.tm_sec, &consumed) != 6)
        return false;
    size_t at = size_t(consumed);
    int64_t fraction = 0;
    if (at < s.size() && s[at] == '.') {
        int digits = 0;
        for (++at; at < s.size() && s[at] >= '0' && s[at] <= '9'; ++at)
            if (digits++ < 7) fraction = fraction * 10 + (s[at] - '0');
        for (; digits < 7; ++digits) fraction *= 10;
    }
    int64_t offset = 0;
    if (at < s.size() && (s[at] == '+' || s[at] == '-')) {
        int h = 0, m = 0;
        if (std::sscanf(s.c_str() + at + 1, "%2d:%2d", &h, &m) != 2) return false;
        offset = (s[at] == '+' ? 1 : -1) * (h * 3600 + m * 60);
        at += 6;
    } else if (at < s.size() && s[at] == 'Z') {
        ++at;
    }
    if (at != s.size()) return false;
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    int64_t seconds = int64_t(timegm(&tm)) - offset;
    ticks = uint64_t(seconds * 10000000 + fraction + kUnixEpochTicks);
    return true;
}

std::string soapEnvelope(std::string_view body, std::string_view impersonate) {
    std::string out;
    out.reserve(body.size() + 600);
    out +=
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
        "<soap:Envelope xmlns:soap=\"";
    out += kSoapNs;
    out += "\" xmlns:t=\"";
    out += kTypesNs;
    out += "\" xmlns:m=\"";
    out += kMessagesNs;
    out += "\"><soap:Header><t:RequestServerVersion Version=\"Exchange2010_SP2\"/>";
    if (!impersonate.empty()) {
        out += "<t:ExchangeImpersonation><t:ConnectingSID><t:PrimarySmtpAddress>";
        appendEscaped(out, impersonate);
        out += "</t:PrimarySmtpAddress></t:ConnectingSID></t:ExchangeImpersonation>";
    }
    out += "</soap:Header><soap:Body>";
    out += body;
    out += "</soap:Body></soap:Envelope>";
    return out;
}

XmlDoc::XmlDoc(std::string_view text) {
    // No network, no entity expansion from outside: the text comes from a server.
    doc_ =
        xmlReadMemory(text.data(), int(text.size()), nullptr, nullptr,
                      XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_HUGE);
    if (!doc_ || !xmlDocGetRootElement(doc_)) {
        if (doc_) xmlFreeDoc(doc_);
        throw std::runtime_error("the answer is not XML");
    }
}

XmlDoc::~XmlDoc() {
    xmlFreeDoc(doc_);
}

xmlNode* XmlDoc::root() const {
    return xmlDocGetRootElement(doc_);
}

std::vector<xmlNode*> children(xmlNode* parent, const char* ns, const char* name) {
    std::vector<xmlNode*> out;
    if (!parent) return out;
    for (xmlNode* n = parent->children; n; n = n->next)
        if (matches(n, ns, name)) out.push_back(n);
    return out;
}

xmlNode* child(xmlNode* parent, const char* ns, const char* name) {
    if (!parent) return nullptr;
    for (xmlNode* n = parent->children; n; n = n->next)
        if (matches(n, ns, name)) return n;
    return nullptr;
}

xmlNode* descendant(xmlNode* from, const char* ns, const char* name) {
    if (!from) return nullptr;
    for (xmlNode* n = from->children; n; n = n->next) {
        if (n->type != XML_ELEMENT_NODE) continue;
        if (matches(n, ns, name)) return n;
        if (xmlNode* found = descendant(n, ns, name)) return found;
    }
    return nullptr;
}

std::string textOf(xmlNode* node) {
    if (!node) return {};
    xmlChar* content = xmlNodeGetContent(node);
    std::string out = content ? reinterpret_cast<const char*>(content) : "";
    xmlFree(content);
    return out;
}

std::string attribute(xmlNode* node, const char* name) {
    if (!node) return {};
    xmlChar* v = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
    std::string out = v ? reinterpret_cast<const char*>(v) : "";
    xmlFree(v);
    return out;
}

std::string localName(xmlNode* node) {
    return node ? reinterpret_cast<const char*>(node->name) : "";
}

}  // namespace outlook::ews
