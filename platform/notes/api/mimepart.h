#pragma once
// Mail kept as MIME (mimeods.h). Notes stores such a body not as rich text but as a chain of
// TYPE_MIME_PART items of one name ("Body"), one item per MIME part in the order of the
// message: the top-level part with the message's Content-* headers, then each body part with
// the boundary line before it, then an epilog part with the closing boundary. Laid end to
// end, boundary + headers + body of every part give back the MIME entity as it was received.
// The document carries "$NoteHasNativeMIME" = "1" beside it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/base/bytes.h"

namespace nsf {

constexpr uint16_t TYPE_MIME_PART = 0x0019;

// MIME_PART.dwFlags (MIME_PART_xxx).
constexpr uint32_t MIME_PART_HAS_BOUNDARY = 0x00000001;
constexpr uint32_t MIME_PART_HAS_HEADERS = 0x00000002;
// The body is in a database object: the part's body bytes are the name of the note's "$FILE"
// item that holds it.
constexpr uint32_t MIME_PART_BODY_IN_DBOBJECT = 0x00000004;
constexpr uint32_t MIME_PART_SHARED_DBOBJECT = 0x00000008;
constexpr uint32_t MIME_PART_SKIP_FOR_CONVERSION = 0x00000010;

// MIME_PART.cPartType (MIMEPARTTYPE).
constexpr uint8_t MIME_PART_PROLOG = 1;  // a multipart's own headers and its preamble
constexpr uint8_t MIME_PART_BODY = 2;    // a leaf part
constexpr uint8_t MIME_PART_EPILOG = 3;  // a multipart's closing delimiter and its epilogue
constexpr uint8_t MIME_PART_RETRIEVE_INFO = 4;
constexpr uint8_t MIME_PART_MESSAGE = 5;

constexpr uint16_t MIME_PART_VERSION = 2;

// MIME_PART (20 bytes), then wBoundaryLen bytes of boundary, wHeadersLen bytes of headers and
// the body, wByteCount bytes in all:
//   WORD wVersion; DWORD dwFlags; BYTE cPartType; BYTE cSpare; WORD wByteCount;
//   WORD wBoundaryLen; WORD wHeadersLen; WORD wSpare; DWORD dwSpare;
constexpr size_t MIME_PART_SIZE = 20;
// The most part data one item holds: wByteCount is a WORD, and a whole item value stays under
// 64 KB. A longer body goes into a database object.
constexpr size_t MIME_PART_MAX_DATA = 0xFFFF - MIME_PART_SIZE;

struct MimePart {
    uint16_t version = MIME_PART_VERSION;
    uint32_t flags = 0;
    uint8_t partType = MIME_PART_BODY;
    std::string boundary;  // the delimiter line with the line break before it, as received
    std::string headers;   // the header lines and the empty line that ends them
    std::string body;      // the body as received (still in its transfer encoding)
    bool operator==(const MimePart&) const = default;
};

// Throws std::length_error when the part data does not fit one item.
base::Bytes encodeMimePart(const MimePart& part);
// Throws base::FormatError when the lengths do not fit the value.
MimePart decodeMimePart(base::ByteView value);

// Splits a MIME entity (an RFC 822 message's Content-* headers and body, CR LF line breaks)
// into parts as Notes stores them: a multipart (RFC 2046) gives its prolog part, its parts in
// order (nested multiparts likewise) and its epilog part; anything else one body part.
// Concatenating boundary + headers + body of the parts gives `entity` back byte for byte.
std::vector<MimePart> itemizeMime(std::string_view entity);

// The entity again: boundary + headers + body of each part, in order. `objectBody` gives the
// body of a part kept in a database object, from the name in its body bytes: it returns the
// body, or, called with the text so far as its first argument, appends the body to it (no
// copy of a large body made on the way).
// `room` is what to reserve for the result.
template <class ObjectBody>
std::string assembleMime(const std::vector<MimePart>& parts, ObjectBody&& objectBody,
                         size_t room = 0) {
    std::string out;
    out.reserve(room);
    for (const MimePart& p : parts) {
        out += p.boundary;
        out += p.headers;
        if (!(p.flags & MIME_PART_BODY_IN_DBOBJECT))
            out += p.body;
        else if constexpr (std::is_invocable_v<ObjectBody&, std::string&, const std::string&>)
            objectBody(out, p.body);
        else
            out += objectBody(p.body);
    }
    return out;
}

}  // namespace nsf
