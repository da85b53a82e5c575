#pragma once
// The text a reader sees in an HTML body, for a plain-text body beside it: tags dropped, the
// content of script, style, head and title left out, line breaks where <br> and block
// elements (paragraphs, headings, list items, table rows, divisions) break lines, white space
// collapsed as a browser collapses it, and character references decoded. Lines end in CR LF.
// Any input gives valid UTF-8 (invalid bytes are read as windows-1252).
#include <string>
#include <string_view>

namespace base {

std::string htmlToText(std::string_view html);

}  // namespace base
