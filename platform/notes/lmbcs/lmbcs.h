#pragma once
// LMBCS, the Lotus Multi-Byte Character Set in which Notes stores text, through ICU's "LMBCS-1"
// converter (optimization group 1, the Western European default of a Notes client).
#include <optional>
#include <string>
#include <string_view>

namespace nsf {

// LMBCS bytes to UTF-8. Bytes that do not form a character (a group byte without its
// following bytes, an unassigned group, an unpaired UTF-16 half inside group 0x14) make the
// whole conversion fail: the result is empty and `badOffset`, when given, receives the offset
// of the first untranslatable byte.
std::optional<std::string> lmbcsToUtf8(std::string_view lmbcs, size_t* badOffset = nullptr);

// UTF-8 to LMBCS. Every Unicode character has an LMBCS form; only malformed UTF-8 fails.
std::optional<std::string> utf8ToLmbcs(std::string_view utf8);

// Printable ASCII, tab, CR and LF: the bytes that stand for themselves in LMBCS and in UTF-8
// (the other bytes below 0x20 are group bytes or controls).
bool isPlainAscii(std::string_view text);

// Text for display when the bytes cannot be translated: the bytes read as code page 1252, the
// way a Western Windows system shows raw Notes text.
std::string lmbcsRawText(std::string_view lmbcs);

}  // namespace nsf
