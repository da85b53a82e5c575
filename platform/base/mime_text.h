#pragma once
// MIME header fields and damaged MIME read as text, before and beside a MIME parser: the
// Notes stand-in splits an entity into its parts with them, and the import and the preview
// mend what GMime would otherwise drop. RFC 2045, RFC 2046, RFC 5322.
#include <optional>
#include <string>
#include <string_view>

namespace base {

// The text with every bare line feed made a CR LF, the line break of MIME.
std::string withCrLf(std::string_view text);

// The value of the first header field `name` (without its colon, any case) in a header block,
// continuation lines unfolded; "" when there is none.
std::string mimeHeader(std::string_view headers, std::string_view name);

// The parameter `name` of a structured field value ("multipart/mixed; boundary=\"b\""), quotes
// removed; "" when there is none.
std::string mimeParameter(std::string_view value, std::string_view name);

// The boundary of a multipart Content-Type value (RFC 2046 5.1.1), or "".
std::string multipartBoundary(std::string_view contentType);

// Whether a Content-Type value starts with a type and a subtype ("text/plain"). RFC 2045 5.2
// takes one that does not ("text; charset=us-ascii", "application-x-gzip") as text/plain;
// charset=us-ascii.
bool isValidMimeType(std::string_view contentType);

// A part whose first line is neither a header field nor the empty line that ends the headers
// ("--b\r\nsome text\r\n--b") is a part without headers that lacks its empty line; a parser
// takes its text for damaged headers and drops it with the part. So does an embedded message
// (message/rfc822) whose text starts without headers. The text again, with that empty line
// added where such a part of a boundary the text declares lacks it; nothing when no part needs
// it (the usual case, found in one pass over the text).
std::optional<std::string> withHeaderlessPartsOpened(std::string_view text);

}  // namespace base
