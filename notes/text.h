#pragma once
// Text between the program and Notes. The program's "wide string" is UTF-8 in std::string and
// always valid UTF-8; Notes text (LNString) is LMBCS.
#include <string>
#include <string_view>

#include "platform/notes/api/lnstatus.h"
#include "platform/notes/api/lnstring.h"

namespace notes {

// LMBCS to UTF-8 through LNStringTranslate (charset 0). The whole text is converted, however
// long: the output buffer is sized from the input (and grown when the translator asks for
// more), so a text of more than 65535 characters arrives with its tail. An empty string gives
// "". Bytes that do not translate give the raw bytes, up to a zero byte, decoded as
// Windows-1252 (the code page a Western Windows system shows raw Notes text in), so the result
// is valid UTF-8 as well.
std::string toWide(const LNString& text);
// The same for LMBCS bytes held outside an LNString.
std::string lmbcsToWide(std::string_view lmbcs);

// UTF-8 to LMBCS through LNStringTranslate (charset 0). "" gives an empty LNString, and so does
// a failed translation (malformed UTF-8).
LNString toNotes(std::string_view text);

// Text that Notes hands over "in the system code page" (date texts): the bytes decoded as
// Windows-1252, so the result is valid UTF-8 whatever they hold.
std::string systemCodePageText(std::string_view bytes);

// The Notes message text of a status (LNGetErrorMessageText into a 512-byte buffer, so at most
// 511 bytes). The stand-in client writes its messages in UTF-8; bytes that are not valid UTF-8
// are decoded as Windows-1252.
std::string statusText(LNSTATUS status);

}  // namespace notes
