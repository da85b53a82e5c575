#include "platform/notes/api/mimepart.h"

#include <algorithm>
#include <stdexcept>

#include "platform/base/mime_text.h"
#include "platform/base/text.h"

namespace nsf {

using base::ByteReader;
using base::ByteWriter;

base::Bytes encodeMimePart(const MimePart& part) {
    size_t data = part.boundary.size() + part.headers.size() + part.body.size();
    if (part.boundary.size() > 0xFFFF || part.headers.size() > 0xFFFF || data > MIME_PART_MAX_DATA)
        throw std::length_error("a MIME part holds at most " + std::to_string(MIME_PART_MAX_DATA) +
                                " bytes in one item");
    base::Bytes out;
    ByteWriter w(out);
    w.u16(part.version);
    w.u32(part.flags);
    w.u8(part.partType);
    w.u8(0);
    w.u16(uint16_t(data));
    w.u16(uint16_t(part.boundary.size()));
    w.u16(uint16_t(part.headers.size()));
    w.u16(0);
    w.u32(0);
    w.chars(part.boundary);
    w.chars(part.headers);
    w.chars(part.body);
    return out;
}

MimePart decodeMimePart(base::ByteView value) {
    ByteReader r(value);
    MimePart p;
    p.version = r.u16();
    p.flags = r.u32();
    p.partType = r.u8();
    r.u8();
    uint16_t byteCount = r.u16();
    uint16_t boundaryLen = r.u16();
    uint16_t headersLen = r.u16();
    r.u16();
    r.u32();
    if (size_t(boundaryLen) + headersLen > byteCount)
        throw base::FormatError("MIME part: boundary and headers are longer than the part");
    if (byteCount > r.remaining()) throw base::FormatError("MIME part: data ends early");
    p.boundary = r.chars(boundaryLen);
    p.headers = r.chars(headersLen);
    p.body = r.chars(byteCount - boundaryLen - headersLen);
    return p;
}

namespace {

// The header block: the lines up to and with the empty line that ends them. An entity that
// starts with an empty line has none but that line; one without an empty line is all headers.
size_t headerLength(std::string_view entity) {
    if (entity.substr(0, 2) == "\r\n") return 2;
    size_t end = entity.find("\r\n\r\n");
    return end == std::string_view::npos ? entity.size() : end + 4;
}

struct Delimiter {
    size_t start;  // where its line break (or the line itself, at the start) begins
    size_t end;    // after its line break
    bool close;
};

// The next delimiter line "--boundary" at or after `from`: at the start of the body or after a
// line break, which belongs to the delimiter (RFC 2046 section 5.1.1) unless it ends the
// delimiter line before (at `from`): then the part between the two is empty and the delimiter
// starts with its dashes. Taking that line break twice gave its bytes to both parts.
std::optional<Delimiter> nextDelimiter(std::string_view body, const std::string& dash,
                                       size_t from) {
    for (size_t at = body.find(dash, from); at != std::string_view::npos;
         at = body.find(dash, at + 1)) {
        if (at != 0 && (at < 2 || body.substr(at - 2, 2) != "\r\n")) continue;
        size_t after = at + dash.size();
        bool close = body.substr(after, 2) == "--";
        size_t lineEnd = body.find("\r\n", after);
        lineEnd = lineEnd == std::string_view::npos ? body.size() : lineEnd + 2;
        return Delimiter{at < 2 ? at : std::max(at - 2, from), lineEnd, close};
    }
    return std::nullopt;
}

void itemize(std::string_view entity, std::string boundary, std::vector<MimePart>& out, int depth) {
    MimePart part;
    part.boundary = std::move(boundary);
    size_t headerEnd = headerLength(entity);
    part.headers = entity.substr(0, headerEnd);
    std::string_view body = entity.substr(headerEnd);
    part.flags = (part.boundary.empty() ? 0 : MIME_PART_HAS_BOUNDARY) |
                 (part.headers.empty() ? 0 : MIME_PART_HAS_HEADERS);
    std::string b = depth < 32
                        ? base::multipartBoundary(base::mimeHeader(part.headers, "content-type"))
                        : std::string();
    const std::string dash = "--" + b;
    std::optional<Delimiter> first = b.empty() ? std::nullopt : nextDelimiter(body, dash, 0);
    if (!first) {
        part.body = body;
        out.push_back(std::move(part));
        return;
    }
    part.partType = MIME_PART_PROLOG;
    part.body = body.substr(0, first->start);
    out.push_back(std::move(part));
    Delimiter d = *first;
    while (!d.close) {
        std::optional<Delimiter> next = nextDelimiter(body, dash, d.end);
        size_t childEnd = next ? next->start : body.size();
        itemize(body.substr(d.end, childEnd - d.end),
                std::string(body.substr(d.start, d.end - d.start)), out, depth + 1);
        if (!next) return;  // cut short: no closing delimiter
        d = *next;
    }
    MimePart epilog;
    epilog.partType = MIME_PART_EPILOG;
    epilog.flags = MIME_PART_HAS_BOUNDARY;
    epilog.boundary = body.substr(d.start, d.end - d.start);
    epilog.body = body.substr(d.end);
    out.push_back(std::move(epilog));
}

}  // namespace

std::vector<MimePart> itemizeMime(std::string_view entity) {
    std::vector<MimePart> parts;
    itemize(entity, {}, parts, 0);
    return parts;
}

}  // namespace nsf
