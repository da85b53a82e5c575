#include "platform/outlook/mime_import.h"

#include <fcntl.h>
#include <gmime/gmime.h>
#include <sys/stat.h>
#include <unicode/ucnv.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/base/base64.h"
#include "platform/base/mime_text.h"
#include "platform/base/text.h"

namespace outlook {

namespace {

void initGMime() {
    static std::once_flag once;
    std::call_once(once, [] { g_mime_init(); });
}

template <typename T>
struct GObjectDeleter {
    void operator()(T* p) const {
        if (p) g_object_unref(p);
    }
};
template <typename T>
using GPtr = std::unique_ptr<T, GObjectDeleter<T>>;

struct OptionsDeleter {
    void operator()(GMimeParserOptions* p) const { g_mime_parser_options_free(p); }
};

// GMime's decoded values are UTF-8; raw header values keep their bytes, which the mail
// transfer writes in the locale's 8-bit code page: UTF-8 when valid, else windows-1252.
std::string text(std::string_view s) {
    return base::isValidUtf8(s) ? std::string(s) : base::cp1252ToUtf8(s);
}
std::string text(const char* s) {
    return s ? text(std::string_view(s)) : std::string();
}

std::string lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Bytes in `charset` to UTF-8. No charset, or US-ASCII with 8-bit bytes in it (a common
// mislabel), is taken as UTF-8 when it is valid UTF-8 and as windows-1252 otherwise; so is a
// charset that ICU does not know, which is noted as a problem.
std::string toUtf8(std::string_view bytes, const std::string& charset,
                   std::vector<std::string>& problems) {
    std::string cs = lower(charset);
    auto guess = [&] {
        return base::isValidUtf8(bytes) ? std::string(bytes) : base::cp1252ToUtf8(bytes);
    };
    if (cs.empty() || cs == "us-ascii" || cs == "ascii" || cs == "utf-8" || cs == "utf8")
        return cs.rfind("utf", 0) == 0 ? base::sanitizeUtf8(bytes) : guess();
    UErrorCode status = U_ZERO_ERROR;
    UConverter* conv = ucnv_open(cs.c_str(), &status);
    if (U_FAILURE(status) || !conv) {
        problems.push_back("unknown charset \"" + charset + "\"");
        return guess();
    }
    std::u16string out(bytes.size() * 2 + 16, u'\0');
    status = U_ZERO_ERROR;
    int32_t n = ucnv_toUChars(conv, reinterpret_cast<UChar*>(out.data()), int32_t(out.size()),
                              bytes.data(), int32_t(bytes.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        out.resize(size_t(n));
        status = U_ZERO_ERROR;
        n = ucnv_toUChars(conv, reinterpret_cast<UChar*>(out.data()), int32_t(out.size()),
                          bytes.data(), int32_t(bytes.size()), &status);
    }
    ucnv_close(conv);
    if (U_FAILURE(status)) {
        problems.push_back("text in charset \"" + charset + "\" is damaged");
        return guess();
    }
    out.resize(size_t(n));
    return base::utf16ToUtf8(out);
}

// Base64 in the forms mail writers use, decoded in one pass into `out` (a std::string or
// base::Bytes): true. Anything else is false, `out` undefined, and GMime's lenient decoder
// takes it (for such input both give the same bytes).
template <class Out>
bool strictBase64(std::string_view text, Out& out) {
    out.resize(base::base64DecodeRoom(text.size()));
    std::optional<size_t> size =
        base::decodeStrictBase64(text, reinterpret_cast<uint8_t*>(out.data()));
    if (!size) return false;
    out.resize(*size);
    return true;
}

// The encoded bytes of a part as the parser kept them: in place when the parser's stream holds
// them in memory (a part of the message's own memory stream), else read out into `copy`.
std::optional<std::string_view> rawContent(GMimeDataWrapper* content, std::string& copy) {
    GMimeStream* raw = g_mime_data_wrapper_get_stream(content);
    if (!raw) return std::nullopt;
    if (G_TYPE_FROM_INSTANCE(raw) == GMIME_TYPE_STREAM_MEM) {
        // What the stream reads from its reset on: its array from its start bound to its end
        // bound, or to the array's end when it has none.
        GByteArray* array = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(raw));
        if (array && raw->bound_start >= 0) {
            const gint64 length = gint64(array->len);
            const gint64 start = std::min(raw->bound_start, length);
            const gint64 stop =
                raw->bound_end < 0 ? length : std::max(start, std::min(raw->bound_end, length));
            return std::string_view(reinterpret_cast<const char*>(array->data) + start,
                                    size_t(stop - start));
        }
    }
    if (g_mime_stream_reset(raw) != 0) return std::nullopt;
    copy.clear();
    const gint64 length = g_mime_stream_length(raw);
    if (length > 0) copy.reserve(size_t(length));
    char buffer[16384];
    for (;;) {
        ssize_t n = g_mime_stream_read(raw, buffer, sizeof buffer);
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        copy.append(buffer, size_t(n));
    }
    g_mime_stream_reset(raw);
    return std::string_view(copy);
}

// A run of base64 lines (at least kMinStandInRun bytes) that GMime is given as a stand-in, the
// four digits "AAAA" and the run's last line break, rather than scanning it line by line for
// a boundary it cannot hold (a base64 line never starts with "--"). The part whose content the
// stand-in is takes its bytes from the text itself.
struct StandIn {
    size_t textStart = 0, textEnd = 0;  // the run in the text, its last line break included
    size_t at = 0;                      // where the stand-in is in the text GMime parses
    size_t lineBreak = 0;               // the length of the run's last line break
    bool claimed = false;               // a part's content is this stand-in
};
constexpr std::string_view kStandInDigits = "AAAA";
constexpr size_t kMinStandInRun = 4096;

struct Walk {
    ImportedMessage& out;
    int depth = 0;
    // When GMime parsed a text with stand-ins: them, the text as written and the text parsed;
    // `mismatch` when a part's content is not exactly one stand-in or free of them.
    std::vector<StandIn>* standIns = nullptr;
    std::string_view text, parsed;
    bool mismatch = false;
};

// The bytes of a base64 part whose content is a stand-in, from the text itself, into `out`:
// true when the part's content was a stand-in (or could not be placed; then `w.mismatch`).
template <class Out>
bool standInContent(GMimeDataWrapper* content, bool base64, Out& out, Walk& w) {
    std::string copy;
    std::optional<std::string_view> raw = rawContent(content, copy);
    if (!raw || raw->data() < w.parsed.data() ||
        raw->data() + raw->size() > w.parsed.data() + w.parsed.size()) {
        w.mismatch = true;
        return true;
    }
    const size_t from = size_t(raw->data() - w.parsed.data()), to = from + raw->size();
    StandIn* hit = nullptr;
    for (StandIn& standIn : *w.standIns) {
        const size_t end = standIn.at + kStandInDigits.size() + standIn.lineBreak;
        if (standIn.at < to && from < end) {
            if (hit) {
                w.mismatch = true;
                return true;
            }
            hit = &standIn;
        }
    }
    if (!hit) return false;  // the parsed bytes are the text's own
    // The content is the stand-in, with its line break or without (when the break is the one
    // before a boundary line), as it would be the run with or without its last line break.
    const size_t whole = hit->at + kStandInDigits.size() + hit->lineBreak;
    if (!base64 || hit->claimed || from != hit->at ||
        (to != whole && to != whole - hit->lineBreak)) {
        w.mismatch = true;
        return true;
    }
    const size_t end = to == whole ? hit->textEnd : hit->textEnd - hit->lineBreak;
    if (!strictBase64(w.text.substr(hit->textStart, end - hit->textStart), out)) {
        w.mismatch = true;
        return true;
    }
    hit->claimed = true;
    return true;
}

// The part's content with its transfer encoding removed, into `out` (a std::string or
// base::Bytes).
template <class Out>
void decodedContent(GMimePart* part, Out& out, Walk& w) {
    out.clear();
    GMimeDataWrapper* content = g_mime_part_get_content(part);
    if (!content) return;
    const bool base64 = g_mime_data_wrapper_get_encoding(content) == GMIME_CONTENT_ENCODING_BASE64;
    if (w.standIns && standInContent(content, base64, out, w)) return;
    if (base64) {
        std::string copy;
        if (std::optional<std::string_view> raw = rawContent(content, copy))
            if (strictBase64(*raw, out)) return;
    }
    GPtr<GMimeStream> stream(g_mime_stream_mem_new());
    g_mime_data_wrapper_write_to_stream(content, stream.get());
    GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(stream.get()));
    out.assign(bytes->data, bytes->data + bytes->len);
}

std::string decodedContent(GMimePart* part, Walk& w) {
    std::string out;
    decodedContent(part, out, w);
    return out;
}

void addAddresses(InternetAddressList* list, std::vector<MailAddress>& out) {
    if (!list) return;
    int count = internet_address_list_length(list);
    for (int i = 0; i < count; ++i) {
        InternetAddress* a = internet_address_list_get_address(list, i);
        if (INTERNET_ADDRESS_IS_GROUP(a)) {
            addAddresses(internet_address_group_get_members(INTERNET_ADDRESS_GROUP(a)), out);
        } else if (INTERNET_ADDRESS_IS_MAILBOX(a)) {
            out.push_back({text(internet_address_get_name(a)),
                           text(internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(a)))});
        }
    }
}

// "name<address>" as the mail transfer writes its From line: GMime splits an address with
// blanks or "/" in it (a Notes name such as "Ann Lee/Acme") differently, so that form is read
// here when the header has it. `plainPhrase`: the caller found the name to be ASCII letters and
// digits in words between single blanks, which GMime's phrase decoder gives back as they are.
std::optional<MailAddress> nameAngleAddress(std::string_view value, bool plainPhrase = false) {
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    if (value.empty() || value.back() != '>') return std::nullopt;
    size_t open = value.rfind('<');
    if (open == std::string_view::npos) return std::nullopt;
    std::string_view address = value.substr(open + 1, value.size() - open - 2);
    if (address.find_first_of("<>,;\"") != std::string_view::npos) return std::nullopt;
    std::string_view name = value.substr(0, open);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
    while (!name.empty() && (name.front() == ' ' || name.front() == '\t')) name.remove_prefix(1);
    if (name.find_first_of("\",;:") != std::string_view::npos) return std::nullopt;
    std::string decoded = text(name);
    if (plainPhrase && !decoded.empty()) return MailAddress{decoded, text(address)};
    if (char* phrase = g_mime_utils_header_decode_phrase(nullptr, decoded.c_str())) {
        decoded = text(phrase);
        g_free(phrase);
    }
    return MailAddress{decoded, text(address)};
}

// RFC 5322 dates always name the month; a text without one (a Notes date) is not read.
bool namesAMonth(std::string_view value) {
    static const char* const kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                          "jul", "aug", "sep", "oct", "nov", "dec"};
    std::string v = lower(std::string(value));
    for (const char* m : kMonths)
        if (v.find(m) != std::string::npos) return true;
    return false;
}

std::optional<int64_t> headerDate(const char* value) {
    if (!value || !namesAMonth(value)) return std::nullopt;
    GDateTime* date = g_mime_utils_header_decode_date(value);
    if (!date) return std::nullopt;
    int64_t t = g_date_time_to_unix(date);
    g_date_time_unref(date);
    return t;
}

// A byte array over `text` itself rather than a copy of it, for a memory stream that does not
// own it (the parser's stream, and the parts' streams that refer into it, only read). It lets
// go of the array but not of the text; it must outlive every stream made over it.
class BorrowedArray {
public:
    explicit BorrowedArray(std::string_view text)
        : array_(g_byte_array_new_take(
              reinterpret_cast<guint8*>(const_cast<char*>(text.data())), text.size())) {}
    ~BorrowedArray() { g_byte_array_free(array_, FALSE); }
    BorrowedArray(const BorrowedArray&) = delete;
    BorrowedArray& operator=(const BorrowedArray&) = delete;

    GMimeStream* stream() const {
        GMimeStream* stream = g_mime_stream_mem_new_with_byte_array(array_);
        g_mime_stream_mem_set_owner(GMIME_STREAM_MEM(stream), FALSE);
        return stream;
    }

private:
    GByteArray* array_;
};

void walk(GMimeObject* object, Walk& w, bool inRelated);

// A header text with its RFC 2047 encoded words decoded, as valid UTF-8.
std::string decodedWords(const std::string& value) {
    char* decoded = g_mime_utils_header_decode_text(nullptr, value.c_str());
    std::string out = text(decoded ? decoded : value.c_str());
    g_free(decoded);
    return out;
}

// A multipart in which no part was found (its boundary missing, or never met in the body) has
// all its text in GMime's prologue. RFC 2046 gives no parts to look for, and RFC 2045 has a
// part that cannot be interpreted shown as it stands: the text becomes the plain body, or a
// text attachment when the mail has a plain body already. Left out, the mail had none.
void takeUnsplitText(GMimeMultipart* multipart, Walk& w) {
    const char* prologue = g_mime_multipart_get_prologue(multipart);
    std::string_view written = prologue ? prologue : "";
    if (written.find_first_not_of(" \t\r\n") == std::string_view::npos) return;
    ImportedMessage& m = w.out;
    m.problems.push_back("a multipart without parts: its text kept as it stands");
    // GMime keeps the prologue with bare line feeds.
    std::string body = toUtf8(base::withCrLf(written), "", m.problems);
    if (m.textBody.empty() && m.textCharset.empty()) {
        m.textCharset = "us-ascii";
        m.textBody = std::move(body);
        return;
    }
    ImportedAttachment a;
    a.contentType = "text/plain";
    a.data.assign(body.begin(), body.end());
    m.attachments.push_back(std::move(a));
}

void takePart(GMimePart* part, Walk& w, bool inRelated) {
    GMimeObject* object = GMIME_OBJECT(part);
    GMimeContentType* type = g_mime_object_get_content_type(object);
    GMimeContentDisposition* disposition = g_mime_object_get_content_disposition(object);
    bool attachment = disposition && g_mime_content_disposition_is_attachment(disposition);
    const char* fileName = g_mime_part_get_filename(part);
    std::string charset = text(g_mime_object_get_content_type_parameter(object, "charset"));
    bool plain = type && g_mime_content_type_is_type(type, "text", "plain");
    bool html = type && g_mime_content_type_is_type(type, "text", "html");
    // A Content-Type without a subtype ("text; charset=us-ascii") is text/plain (RFC 2045
    // 5.2); GMime reads it as application/octet-stream, its parameters dropped, which made the
    // body an attachment. A charset it names is still the best guess for the bytes.
    std::string name = text(fileName);
    const char* written = g_mime_object_get_header(object, "Content-Type");
    const bool invalid = written && !base::isValidMimeType(written);
    if (invalid) {
        plain = true;
        html = false;
        charset = text(base::mimeParameter(written, "charset"));
        if (name.empty()) name = decodedWords(base::mimeParameter(written, "name"));
        w.out.problems.push_back("Content-Type \"" + text(written) + "\" taken as text/plain");
    }
    ImportedMessage& m = w.out;
    if (!attachment && name.empty() && plain && m.textBody.empty() && m.textCharset.empty()) {
        m.textCharset = charset.empty() ? "us-ascii" : charset;
        m.textBody = toUtf8(decodedContent(part, w), charset, m.problems);
        return;
    }
    if (!attachment && name.empty() && html && m.htmlBody.empty() && m.htmlCharset.empty()) {
        m.htmlCharset = charset.empty() ? "us-ascii" : charset;
        m.htmlBody = toUtf8(decodedContent(part, w), charset, m.problems);
        return;
    }
    ImportedAttachment a;
    a.fileName = name;
    if (invalid) {
        a.contentType = "text/plain";
    } else if (type) {
        char* mime = g_mime_content_type_get_mime_type(type);
        a.contentType = text(mime);
        g_free(mime);
    }
    a.contentId = text(g_mime_object_get_content_id(object));
    a.isInline = disposition ? !attachment : inRelated && !a.contentId.empty();
    decodedContent(part, a.data, w);
    m.attachments.push_back(std::move(a));
}

void takeMessagePart(GMimeMessagePart* part, Walk& w) {
    // Written out from the parsed text, which may hold stand-ins: the parse is made again
    // from the text as written.
    if (w.standIns) {
        w.mismatch = true;
        return;
    }
    GMimeObject* object = GMIME_OBJECT(part);
    ImportedAttachment a;
    a.isMessage = true;
    a.contentType = "message/rfc822";
    GMimeMessage* inner = g_mime_message_part_get_message(part);
    if (const char* name = g_mime_object_get_content_disposition_parameter(object, "filename"))
        a.fileName = text(name);
    else if (inner && g_mime_message_get_subject(inner))
        a.fileName = text(g_mime_message_get_subject(inner)) + ".eml";
    if (inner) {
        GPtr<GMimeStream> out(g_mime_stream_mem_new());
        g_mime_object_write_to_stream(GMIME_OBJECT(inner), nullptr, out.get());
        GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(out.get()));
        a.data.assign(bytes->data, bytes->data + bytes->len);
    }
    w.out.attachments.push_back(std::move(a));
}

void walk(GMimeObject* object, Walk& w, bool inRelated) {
    if (!object) return;
    // Multiparts nest without limit in a hostile file; past this depth, parts are left out.
    if (w.depth > 64) {
        w.out.problems.push_back("MIME parts nested too deep");
        return;
    }
    ++w.depth;
    if (GMIME_IS_MULTIPART(object)) {
        GMimeMultipart* multipart = GMIME_MULTIPART(object);
        GMimeContentType* type = g_mime_object_get_content_type(object);
        bool related = type && g_mime_content_type_is_type(type, "multipart", "related");
        int count = g_mime_multipart_get_count(multipart);
        if (count == 0) takeUnsplitText(multipart, w);
        for (int i = 0; i < count; ++i) walk(g_mime_multipart_get_part(multipart, i), w, related);
    } else if (GMIME_IS_MESSAGE_PART(object)) {
        takeMessagePart(GMIME_MESSAGE_PART(object), w);
    } else if (GMIME_IS_PART(object)) {
        takePart(GMIME_PART(object), w, inRelated);
    }
    --w.depth;
}

// A display name GMime's address parser reads word for word: ASCII letters and digits in words
// separated by single blanks, one blank allowed at the end (before the "<").
bool isPlainPhrase(std::string_view name) {
    if (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    bool wordStart = true;
    for (char c : name) {
        bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (c == ' ' && !wordStart) {
            wordStart = true;
        } else if (alnum) {
            wordStart = false;
        } else {
            return false;
        }
    }
    return name.empty() || !wordStart;
}

// Printable ASCII with no blank at either end and no encoded word.
bool isPlainValue(std::string_view value) {
    if (!value.empty() && (value.front() == ' ' || value.back() == ' ')) return false;
    for (char c : value)
        if (c < 0x20 || c > 0x7E) return false;
    return value.find("=?") == std::string_view::npos;
}

}  // namespace

std::optional<ImportedMessage> readTransferHeaders(std::string_view rfc822) {
    static constexpr std::string_view kDate = "Delivery-date:", kFrom = "\r\nFrom: ";
    if (rfc822.substr(0, kDate.size()) != kDate) return std::nullopt;
    size_t fromAt = rfc822.find(kFrom);
    if (fromAt == std::string_view::npos) return std::nullopt;
    std::string_view date = rfc822.substr(kDate.size(), fromAt - kDate.size());
    std::string_view from = rfc822.substr(fromAt + kFrom.size());
    if (!isPlainValue(date) || !isPlainValue(from) || from.empty() || from.back() != '>')
        return std::nullopt;
    size_t open = from.rfind('<');
    if (open == std::string_view::npos || !isPlainPhrase(from.substr(0, open))) return std::nullopt;
    initGMime();
    std::optional<MailAddress> angle = nameAngleAddress(from, true);
    if (!angle || angle->address.empty()) return std::nullopt;

    // What GMime gives for these two lines: the values as written, the header block with bare
    // line feeds, and an empty text/plain body without a charset.
    ImportedMessage m;
    m.from = std::move(*angle);
    m.deliveryDateText = std::string(date);
    std::string dateText(date);
    m.deliveryDate = headerDate(dateText.c_str());
    m.headers = std::string(kDate) + m.deliveryDateText + "\nFrom: " + std::string(from);
    m.textCharset = "us-ascii";
    return m;
}

ImportedMessage importMessage(std::string_view rfc822) {
    if (std::optional<ImportedMessage> plain = readTransferHeaders(rfc822))
        return std::move(*plain);
    return parseMimeMessage(rfc822);
}

namespace {

// The text runs of at least kMinStandInRun bytes of base64 lines replaced by stand-ins; empty
// when there are none.
std::string withStandIns(std::string_view text, std::vector<StandIn>& standIns) {
    struct Run {
        size_t start, end, lineBreak;
    };
    std::vector<Run> runs;
    size_t start = std::string_view::npos, end = 0, lineBreak = 0;
    auto close = [&] {
        if (start != std::string_view::npos && end - start >= kMinStandInRun)
            runs.push_back({start, end, lineBreak});
        start = std::string_view::npos;
    };
    for (size_t pos = 0; pos < text.size();) {
        const size_t newline = text.find('\n', pos);
        if (newline == std::string_view::npos) break;  // a last line without a break is left
        const size_t content =
            newline > pos && text[newline - 1] == '\r' ? newline - 1 : newline;
        if (content > pos && base::isBase64Text(text.substr(pos, content - pos))) {
            if (start == std::string_view::npos) start = pos;
            end = newline + 1;
            lineBreak = newline + 1 - content;
        } else {
            close();
        }
        pos = newline + 1;
    }
    close();
    if (runs.empty()) return {};
    size_t size = text.size();
    for (const Run& r : runs) size -= r.end - r.start - kStandInDigits.size() - r.lineBreak;
    std::string out;
    out.reserve(size);
    size_t copied = 0;
    for (const Run& r : runs) {
        out.append(text.substr(copied, r.start - copied));
        standIns.push_back({r.start, r.end, out.size(), r.lineBreak});
        out += kStandInDigits;
        out.append(text.substr(r.end - r.lineBreak, r.lineBreak));
        copied = r.end;
    }
    out.append(text.substr(copied));
    return out;
}

// GMime's parse of `parsed`: `written` itself, or `written` with the stand-ins `standIns`. `whole`
// tells whether every stand-in was a base64 part's content and nothing else's.
ImportedMessage parseText(std::string_view written, std::string_view parsed,
                          std::vector<StandIn>* standIns, bool& whole) {
    const std::string_view rfc822 = parsed;
    whole = false;
    initGMime();
    ImportedMessage m;
    // The array before everything that refers into it; a copy for a text too long for one.
    std::optional<BorrowedArray> borrowed;
    GPtr<GMimeStream> stream;
    if (rfc822.size() <= G_MAXUINT) {
        borrowed.emplace(rfc822);
        stream.reset(borrowed->stream());
    } else {
        stream.reset(g_mime_stream_mem_new_with_buffer(rfc822.data(), rfc822.size()));
    }
    GPtr<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
    std::unique_ptr<GMimeParserOptions, OptionsDeleter> options(g_mime_parser_options_new());
    g_mime_parser_options_set_address_compliance_mode(options.get(), GMIME_RFC_COMPLIANCE_LOOSE);
    g_mime_parser_options_set_parameter_compliance_mode(options.get(), GMIME_RFC_COMPLIANCE_LOOSE);
    g_mime_parser_options_set_rfc2047_compliance_mode(options.get(), GMIME_RFC_COMPLIANCE_LOOSE);
    // Raw 8-bit header text: UTF-8 if it is valid, else windows-1252.
    const char* fallback[] = {"UTF-8", "windows-1252", nullptr};
    g_mime_parser_options_set_fallback_charsets(options.get(), fallback);
    GPtr<GMimeMessage> message(g_mime_parser_construct_message(parser.get(), options.get()));
    if (!message) {
        m.problems.push_back("no message could be read");
        return m;
    }
    GMimeObject* top = GMIME_OBJECT(message.get());

    std::vector<MailAddress> from;
    addAddresses(g_mime_message_get_from(message.get()), from);
    const char* rawFrom = g_mime_object_get_header(top, "From");
    std::optional<MailAddress> angle = rawFrom ? nameAngleAddress(rawFrom) : std::nullopt;
    if (angle && (from.size() != 1 || from[0].address != angle->address))
        m.from = *angle;
    else if (!from.empty())
        m.from = from.front();
    addAddresses(g_mime_message_get_addresses(message.get(), GMIME_ADDRESS_TYPE_TO), m.to);
    addAddresses(g_mime_message_get_addresses(message.get(), GMIME_ADDRESS_TYPE_CC), m.cc);
    addAddresses(g_mime_message_get_addresses(message.get(), GMIME_ADDRESS_TYPE_BCC), m.bcc);
    addAddresses(g_mime_message_get_reply_to(message.get()), m.replyTo);
    m.subject = text(g_mime_message_get_subject(message.get()));
    if (GDateTime* date = g_mime_message_get_date(message.get()))
        m.date = g_date_time_to_unix(date);
    m.messageId = text(g_mime_message_get_message_id(message.get()));
    if (const char* reply = g_mime_object_get_header(top, "In-Reply-To")) {
        std::string r = text(reply);
        size_t b = r.find('<'), e = r.find('>', b == std::string::npos ? 0 : b);
        m.inReplyTo =
            b != std::string::npos && e != std::string::npos ? r.substr(b + 1, e - b - 1) : r;
    }
    if (const char* delivery = g_mime_object_get_header(top, "Delivery-date")) {
        m.deliveryDateText = text(delivery);
        m.deliveryDate = headerDate(delivery);
    }
    if (char* headers = g_mime_object_get_headers(top, nullptr)) {
        m.headers = text(headers);
        g_free(headers);
    }
    Walk w{m, 0, standIns, written, parsed, false};
    walk(g_mime_message_get_mime_part(message.get()), w, false);
    whole = !w.mismatch;
    if (standIns)
        for (const StandIn& standIn : *standIns) whole = whole && standIn.claimed;
    return m;
}

}  // namespace

namespace {

ImportedMessage parseOpened(std::string_view rfc822, bool allAtOnce) {
    bool whole = false;
    if (!allAtOnce) {
        std::vector<StandIn> standIns;
        const std::string parsed = withStandIns(rfc822, standIns);
        if (!standIns.empty()) {
            ImportedMessage m = parseText(rfc822, parsed, &standIns, whole);
            if (whole) return m;
        }
    }
    return parseText(rfc822, rfc822, nullptr, whole);
}

// Parts without headers whose empty line is missing get it first (GMime drops their text).
ImportedMessage parse(std::string_view written, bool allAtOnce) {
    const std::optional<std::string> opened = base::withHeaderlessPartsOpened(written);
    if (!opened) return parseOpened(written, allAtOnce);
    ImportedMessage m = parseOpened(*opened, allAtOnce);
    m.problems.push_back("a part without headers lacked the empty line before its text");
    return m;
}

}  // namespace

ImportedMessage parseMimeMessage(std::string_view rfc822) {
    return parse(rfc822, false);
}

ImportedMessage parseMimeMessageWhole(std::string_view rfc822) {
    return parse(rfc822, true);
}

// Read with plain POSIX calls: an ifstream costs more to set up than the two header lines of a
// transfer file cost to read, and one is made for every mail.
std::string readMessageFile(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        throw ImportError("cannot read " + path + ": " + std::strerror(errno));
    if (!S_ISREG(st.st_mode)) throw ImportError("cannot read " + path + ": not a file");
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw ImportError("cannot read " + path);
    // One byte more than the stat said, so that a file that grew since is seen to go on.
    std::string bytes(size_t(st.st_size) + 1, '\0');
    size_t used = 0;
    for (;;) {
        if (used == bytes.size()) bytes.resize(bytes.size() * 2);
        ssize_t n = ::read(fd, bytes.data() + used, bytes.size() - used);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            throw ImportError("cannot read " + path);
        }
        if (n == 0) break;
        used += size_t(n);
    }
    ::close(fd);
    bytes.resize(used);
    return bytes;
}

ImportedMessage importMessageFile(const std::string& path) {
    return importMessage(readMessageFile(path));
}

}  // namespace outlook
