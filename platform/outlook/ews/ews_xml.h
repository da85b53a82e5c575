#pragma once
// The XML side of Exchange Web Services: text escaping, base64, xs:dateTime, and a small reader
// over libxml2 for SOAP responses (MS-OXWSCORE, MS-OXWSFOLD, MS-OXWSATT). Requests are built
// as text, which keeps a batch of items to one pass over their bytes.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/bytes.h"

typedef struct _xmlDoc xmlDoc;
typedef struct _xmlNode xmlNode;

namespace outlook::ews {

inline constexpr const char* kSoapNs = "http://schemas.xmlsoap.org/soap/envelope/";
inline constexpr const char* kTypesNs = "http://schemas.microsoft.com/exchange/services/2006/types";
inline constexpr const char* kMessagesNs =
    "http://schemas.microsoft.com/exchange/services/2006/messages";

// Appends `text` (UTF-8) with &, <, >, " escaped. Characters XML 1.0 forbids, which no server
// accepts, do not pass: C0 controls other than tab, CR and LF are dropped; bytes that are no
// UTF-8, surrogates, U+FFFE and U+FFFF become U+FFFD.
void appendEscaped(std::string& out, std::string_view text);
std::string escaped(std::string_view text);

void appendBase64(std::string& out, base::ByteView bytes);
// Decodes base64, skipping white space; false on any other stray character.
bool decodeBase64(std::string_view text, base::Bytes& out);

// FILETIME ticks as "2008-03-15T10:04:05Z" (UTC, whole seconds kept, fraction when present),
// and back; nullopt-like false for a text that is no xs:dateTime.
std::string dateTimeOfFiletime(uint64_t ticks);
bool filetimeOfDateTime(std::string_view text, uint64_t& ticks);

// The SOAP envelope around one request body, with the server version and, when `impersonate`
// is not empty, the mailbox to act as (ExchangeImpersonation by SMTP address).
std::string soapEnvelope(std::string_view body, std::string_view impersonate = {});

// A parsed XML document. Elements are matched by namespace URI and local name.
class XmlDoc {
public:
    // Throws std::runtime_error when `text` is not well-formed XML, or has a document type
    // declaration.
    explicit XmlDoc(std::string_view text);
    ~XmlDoc();
    XmlDoc(const XmlDoc&) = delete;
    XmlDoc& operator=(const XmlDoc&) = delete;

    xmlNode* root() const;
    xmlDoc* doc() const { return doc_; }

private:
    xmlDoc* doc_ = nullptr;
};

// Child elements of `parent` with that namespace and local name (null ns: any namespace).
std::vector<xmlNode*> children(xmlNode* parent, const char* ns, const char* name);
xmlNode* child(xmlNode* parent, const char* ns, const char* name);
// The first element below `from` (any depth, document order) with that name.
xmlNode* descendant(xmlNode* from, const char* ns, const char* name);
std::string textOf(xmlNode* node);
std::string attribute(xmlNode* node, const char* name);
std::string localName(xmlNode* node);

}  // namespace outlook::ews
