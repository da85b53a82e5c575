/*
 * Builds and reads the XML of EWS SOAP exchanges with libxml2: text is escaped for element and
 * attribute content, with UTF-8 that XML cannot carry replaced; bytes go to and from Base64;
 * FILETIME ticks convert to and from xs:dateTime text; and a request body is wrapped in a SOAP
 * envelope with an optional impersonation header. XmlDoc parses an answer under restrictions and
 * owns the tree, which the children, child, descendant, textOf and attribute helpers walk by
 * namespace URI and local name.
 */
#include "platform/outlook/ews/ews_xml.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <stdexcept>

namespace outlook::ews {

namespace {

// The standard Base64 alphabet, indexed by six-bit value.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// FILETIME ticks of 1970-01-01.
constexpr int64_t kUnixEpochTicks = 116444736000000000LL;

// A null ns accepts an element of any namespace or none; otherwise the element's namespace URI
// must equal ns exactly, whatever prefix the answer uses.
bool matches(xmlNode* n, const char* ns, const char* name) {
    if (n->type != XML_ELEMENT_NODE ||
        std::strcmp(reinterpret_cast<const char*>(n->name), name) != 0)
        return false;
    if (!ns) return true;
    return n->ns && n->ns->href && std::strcmp(reinterpret_cast<const char*>(n->ns->href), ns) == 0;
}

}  // namespace

namespace {

// The length of the well-formed UTF-8 sequence at `p` (of `n` bytes) of a character XML allows,
// or 0: a stray or truncated byte, an overlong form, a surrogate, U+FFFE, U+FFFF, or above
// U+10FFFF.
size_t xmlCharLength(const unsigned char* p, size_t n) {
    // Later bytes are read only after cont shows they are there. Lead bytes 0x80 to 0xC1 and 0xF5
    // to 0xFF fall through to 0.
    unsigned char c = p[0];
    auto cont = [&](size_t i) { return i < n && (p[i] & 0xC0) == 0x80; };
    if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        if (!cont(1) || !cont(2)) return 0;
        if (c == 0xE0 && p[1] < 0xA0) return 0;  // overlong
        if (c == 0xED && p[1] >= 0xA0) return 0;  // a surrogate
        if (c == 0xEF && p[1] == 0xBF && (p[2] == 0xBE || p[2] == 0xBF)) return 0;
        return 3;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        if (!cont(1) || !cont(2) || !cont(3)) return 0;
        if (c == 0xF0 && p[1] < 0x90) return 0;
        if (c == 0xF4 && p[1] >= 0x90) return 0;
        return 4;
    }
    return 0;
}

}  // namespace

void appendEscaped(std::string& out, std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    for (size_t i = 0, n = text.size(); i < n;) {
        // A run of characters that pass as they are goes in one append.
        size_t run = i;
        // The apostrophe passes unescaped, which is enough for element text and double-quoted
        // attributes.
        while (run < n && p[run] >= 0x20 && p[run] < 0x80 && p[run] != '&' && p[run] != '<' &&
               p[run] != '>' && p[run] != '"')
            ++run;
        if (run > i) {
            out.append(text.data() + i, run - i);
            i = run;
            if (i == n) break;
        }
        unsigned char c = p[i];
        if (c >= 0x80) {
            // A character XML forbids makes the whole request ill-formed, and the server refuses
            // every item of it: such a character becomes U+FFFD, as a reader of bad UTF-8 shows it.
            size_t len = xmlCharLength(p + i, n - i);
            // One U+FFFD replaces the bad lead byte and the continuation bytes after it: E0 80 80
            // (an overlong form) becomes one U+FFFD, while C3 followed by '(' becomes U+FFFD then
            // '('.
            if (len == 0) {
                out += "\xEF\xBF\xBD";
                ++i;
                while (i < n && (p[i] & 0xC0) == 0x80) ++i;
            } else {
                out.append(text.data() + i, len);
                i += len;
            }
            continue;
        }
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
                // Other control characters below 0x20 are dropped, since XML 1.0 allows none of
                // them.
                if (c >= 0x20 || c == '\t' || c == '\n' || c == '\r') out += char(c);
        }
        ++i;
    }
}

std::string escaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    appendEscaped(out, text);
    return out;
}

void appendBase64(std::string& out, base::ByteView bytes) {
    // Reserves exactly the encoded length, four characters per started group of three bytes.
    out.reserve(out.size() + (bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        uint32_t v = uint32_t(bytes[i]) << 16 | uint32_t(bytes[i + 1]) << 8 | bytes[i + 2];
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    // A tail of one or two bytes is padded: "Ma" encodes as "TWE=", "M" as "TQ==".
    if (size_t rest = bytes.size() - i) {
        uint32_t v = uint32_t(bytes[i]) << 16 | (rest == 2 ? uint32_t(bytes[i + 1]) << 8 : 0);
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
        out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
}

// Appends to out without clearing it, so after a false return out may hold some decoded bytes.
// Whitespace is skipped anywhere; any other character outside the alphabet fails.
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
        // A data character after '=' fails the decode.
        if (padding) return false;
        acc = acc << 6 | uint32_t(v);
        bits += 6;
        // Each byte is emitted as soon as eight bits are gathered: "TWE=" gives 0x4D after T and W
        // and 0x61 after E. Only the low bits of acc are used, so its high bits shifting out does
        // no harm.
        if (bits >= 8) {
            bits -= 8;
            out.push_back(uint8_t(acc >> bits));
        }
    }
    return true;
}

std::string dateTimeOfFiletime(uint64_t ticks) {
    int64_t since = int64_t(ticks) - kUnixEpochTicks;
    // Seconds are rounded down, also before 1970, so fraction is never negative: one tick before
    // the epoch gives seconds -1 and fraction 9999999, written 1969-12-31T23:59:59.9999999Z.
    int64_t seconds = since >= 0 ? since / 10000000 : -((-since + 9999999) / 10000000);
    int64_t fraction = since - seconds * 10000000;
    time_t t = time_t(seconds);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char text[48];
    // A whole second is written without a fraction; otherwise the fraction has seven digits, one
    // per 100 ns tick.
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
    // %n records how far the six fields reached, so the fraction and zone can be parsed from
    // there.
    if (std::sscanf(s.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &tm.tm_year, &tm.tm_mon, &tm.tm_mday,
                    &tm.tm_hour, &tm.tm_min, &tm.tm_sec, &consumed) != 6)
        return false;
    size_t at = size_t(consumed);
    int64_t fraction = 0;
    // Digits past the seventh are skipped and fewer are scaled up: ".5" gives 5000000 ticks.
    if (at < s.size() && s[at] == '.') {
        int digits = 0;
        for (++at; at < s.size() && s[at] >= '0' && s[at] <= '9'; ++at)
            if (digits++ < 7) fraction = fraction * 10 + (s[at] - '0');
        for (; digits < 7; ++digits) fraction *= 10;
    }
    int64_t offset = 0;
    // An offset is subtracted to reach UTC: 12:00:00+02:00 gives 10:00:00Z. at then skips the sign
    // and the five characters hh:mm.
    if (at < s.size() && (s[at] == '+' || s[at] == '-')) {
        int h = 0, m = 0;
        if (std::sscanf(s.c_str() + at + 1, "%2d:%2d", &h, &m) != 2) return false;
        offset = (s[at] == '+' ? 1 : -1) * (h * 3600 + m * 60);
        at += 6;
    } else if (at < s.size() && s[at] == 'Z') {
        ++at;
    }
    // Anything left after the zone makes the text unreadable.
    if (at != s.size()) return false;
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    // timegm reads tm as UTC, whatever the process's time zone.
    int64_t seconds = int64_t(timegm(&tm)) - offset;
    ticks = uint64_t(seconds * 10000000 + fraction + kUnixEpochTicks);
    return true;
}

// The body is copied as it is, so it must already be escaped; 600 bytes cover the envelope and
// headers around it.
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
    // The impersonation header is added only for a non-empty address, which is escaped like any
    // text.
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
    // The text comes from a server: no network, no entities from outside, libxml2's limits on
    // text and depth kept (no XML_PARSE_HUGE), and no document type declaration at all (a SOAP
    // message has none; an internal subset is where entity expansion would start).
    if (text.size() > size_t(INT32_MAX)) throw std::runtime_error("the answer is too large");
    xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
    if (!ctxt) throw std::runtime_error("no memory for the answer");
    doc_ = xmlCtxtReadMemory(ctxt, text.data(), int(text.size()), nullptr, nullptr,
                             XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    // A limit libxml2 keeps (a text node over 10 MB, say) stops the parse with an error but may
    // leave a truncated document: that is no answer either.
    const bool failed = ctxt->errNo != XML_ERR_OK;
    xmlFreeParserCtxt(ctxt);
    if (doc_ && failed) {
        xmlFreeDoc(doc_);
        doc_ = nullptr;
    }
    // A document with any DTD is refused even though the parse succeeded.
    if (doc_ && (doc_->intSubset || doc_->extSubset)) {
        xmlFreeDoc(doc_);
        doc_ = nullptr;
        throw std::runtime_error("the answer has a document type declaration");
    }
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

// Direct children only, in document order; a null parent gives an empty list.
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

// Depth first in document order, so the first match in the text is returned; the starting node
// itself is not tested.
xmlNode* descendant(xmlNode* from, const char* ns, const char* name) {
    if (!from) return nullptr;
    for (xmlNode* n = from->children; n; n = n->next) {
        if (n->type != XML_ELEMENT_NODE) continue;
        if (matches(n, ns, name)) return n;
        if (xmlNode* found = descendant(n, ns, name)) return found;
    }
    return nullptr;
}

// xmlNodeGetContent joins the text of every descendant; its copy is freed here, and a null node
// gives "".
std::string textOf(xmlNode* node) {
    if (!node) return {};
    xmlChar* content = xmlNodeGetContent(node);
    std::string out = content ? reinterpret_cast<const char*>(content) : "";
    xmlFree(content);
    return out;
}

// A missing attribute and an empty one both give "".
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
