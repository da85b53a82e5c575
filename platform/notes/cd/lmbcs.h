#pragma once
// LMBCS, the character set of text inside composite records (CDTEXT runs, face names, hotspot
// data). The codec converts through ICU's LMBCS-1 converter, with a fast path for the plain
// ASCII that makes up most mail text.
#include <string>
#include <string_view>

#include "platform/base/bytes.h"

namespace cd::detail {

// Appends the LMBCS form of UTF-8 text to `out`.
void appendLmbcs(base::Bytes& out, std::string_view utf8);

// UTF-8 text of LMBCS bytes; bytes that do not translate give the raw text (code page 1252).
std::string fromLmbcs(base::ByteView lmbcs);

}  // namespace cd::detail
