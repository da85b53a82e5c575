#pragma once
// UTF-8 is the program's text; these convert at the edges (UTF-16LE in PST files and RTF \uN,
// code page 1252 for raw bytes) and keep every std::string valid UTF-8.
#include <cstdint>
#include <string>
#include <string_view>

namespace base {

// True when `s` is well-formed UTF-8 (no overlongs, no surrogates, nothing above U+10FFFF).
bool isValidUtf8(std::string_view s);

// Number of Unicode characters (code points) in valid UTF-8.
size_t utf8Length(std::string_view s);

// Decodes the code point at `pos` and advances `pos`; malformed input yields U+FFFD and
// advances by one byte.
char32_t nextCodePoint(std::string_view s, size_t& pos);
void appendUtf8(std::string& out, char32_t cp);

// UTF-16 (host order code units) <-> UTF-8. Unpaired surrogates become U+FFFD.
std::u16string utf8ToUtf16(std::string_view s);
std::string utf16ToUtf8(std::u16string_view s);

// UTF-16LE bytes <-> UTF-8; an odd trailing byte is dropped.
std::string utf16leToUtf8(std::string_view bytes);
std::string utf8ToUtf16le(std::string_view s);

// Windows-1252 bytes to UTF-8 (the five undefined bytes map to the C1 controls of the same value).
std::string cp1252ToUtf8(std::string_view bytes);

// Replaces malformed sequences by U+FFFD so that the result is valid UTF-8.
std::string sanitizeUtf8(std::string_view s);

// Whether `text` starts with `lowerPrefix` (ASCII, lower case) when ASCII case is ignored, as
// header and field names compare.
bool startsWithNoCase(std::string_view text, std::string_view lowerPrefix);

}  // namespace base
