#pragma once
// LNString, Notes' string: LMBCS bytes. LNStringTranslate converts between it and the
// program's wide text, which is UTF-8 in std::string here.
#include <string>
#include <string_view>

#include "platform/notes/api/lnstatus.h"

enum LNCHARSET : LNINT {
    LNCHARSET_UTF8 = 0,  // the program's wide text; charset 0 of the callers
};

class LNString {
public:
    LNString() = default;
    // The bytes are taken as LMBCS; plain ASCII such as item names is the same in both.
    LNString(const char* lmbcs) : bytes_(lmbcs ? lmbcs : "") {}
    LNString(std::string_view lmbcs) : bytes_(lmbcs) {}
    LNString(const std::string& lmbcs) : bytes_(lmbcs) {}

    const std::string& GetBytes() const { return bytes_; }
    const char* GetTextPtr() const { return bytes_.c_str(); }
    LNINT GetByteLength() const { return LNINT(bytes_.size()); }
    LNBOOL IsNull() const { return bytes_.empty(); }
    bool operator==(const LNString&) const = default;

private:
    std::string bytes_;
};

// LMBCS to wide text: writes the UTF-8 text and a terminating zero into `buffer`. Returns
// LNERR_UNTRANSLATABLE_TEXT when the bytes hold something that is not a character,
// LNERR_BUFFER_TOO_SMALL when the text and its zero do not fit (nothing is written then), and
// LNERR_UNKNOWN_CHARSET for a charset other than 0. These statuses are never thrown.
LNSTATUS LNStringTranslate(const LNString& lmbcs, LNCHARSET charset, LNINT bufferSize,
                           char* buffer);
// Wide text to LMBCS; fails (without throwing) only for malformed UTF-8.
LNSTATUS LNStringTranslate(const char* text, LNCHARSET charset, LNString* lmbcs);

namespace nsf {
// UTF-8 into an LNString; text of the program is valid UTF-8, so this always succeeds for it.
LNString toLNString(std::string_view utf8);
// LNString to UTF-8, the raw bytes as code page 1252 when they do not translate.
std::string fromLNString(const LNString& text);
}  // namespace nsf
