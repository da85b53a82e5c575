#pragma once
// The readable text of a mail kept as MIME (the items of "Body" laid end to end, see
// platform/notes/api/mimepart.h): the first text/plain and text/html parts that are not
// attachments, transfer encodings removed and converted from their charsets to UTF-8.
#include <string>
#include <string_view>

namespace preview {

struct MimeTexts {
    std::string plain;
    std::string html;
};

MimeTexts mimeTexts(std::string_view entity);

// The plain text of the mail: its text/plain part, else the text of its HTML part.
std::string mimePlainText(std::string_view entity);

}  // namespace preview
