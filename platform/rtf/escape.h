#pragma once
// Text put into an RTF document: the three characters with a meaning of their own ("\", "{",
// "}") escaped, tabs as \tab, characters outside ASCII as {\uN?} (a "?" for readers without
// Unicode, whatever the document's code page), other control characters left out.
#include <string>
#include <string_view>

namespace rtf {

// `text` (UTF-8) as RTF text. Each line break ("\r\n", "\r" or "\n") becomes `lineBreak`.
std::string escaped(std::string_view text, std::string_view lineBreak);

}  // namespace rtf
