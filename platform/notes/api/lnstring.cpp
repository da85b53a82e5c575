/*
 * Converts between LMBCS LNStrings and UTF-8 text through the LMBCS codec. Both LNStringTranslate
 * overloads return their statuses directly instead of through lnResult, so those statuses are not
 * thrown in throw-all-errors mode.
 */
#include "platform/notes/api/lnstring.h"

#include <cstring>

#include "platform/base/text.h"
#include "platform/notes/lmbcs/lmbcs.h"

LNSTATUS LNStringTranslate(const LNString& lmbcs, LNCHARSET charset, LNINT bufferSize,
                           char* buffer) {
    if (charset != LNCHARSET_UTF8) return LNERR_UNKNOWN_CHARSET;
    if (!buffer || bufferSize <= 0) return LNERR_BUFFER_TOO_SMALL;
    auto text = nsf::lmbcsToUtf8(lmbcs.GetBytes());
    if (!text) return LNERR_UNTRANSLATABLE_TEXT;
    // The size counts the terminating zero: 5 bytes of text need a bufferSize of 6, and nothing is
    // written when it is smaller.
    if (text->size() + 1 > size_t(bufferSize)) return LNERR_BUFFER_TOO_SMALL;
    std::memcpy(buffer, text->c_str(), text->size() + 1);
    return LNNOERROR;
}

LNSTATUS LNStringTranslate(const char* text, LNCHARSET charset, LNString* lmbcs) {
    if (charset != LNCHARSET_UTF8) return LNERR_UNKNOWN_CHARSET;
    if (!lmbcs) return LNERR_INVALID_ARGUMENT;
    // A null text is taken as empty text.
    auto bytes = nsf::utf8ToLmbcs(text ? text : "");
    if (!bytes) return LNERR_UNTRANSLATABLE_TEXT;
    *lmbcs = LNString(*bytes);
    return LNNOERROR;
}

namespace nsf {

LNString toLNString(std::string_view utf8) {
    // Plain ASCII is valid UTF-8 and the same bytes in LMBCS: item names, mostly.
    if (isPlainAscii(utf8)) return LNString(utf8);
    // Invalid UTF-8 is sanitized before converting; if conversion still fails, an empty LNString
    // results rather than an error.
    auto bytes = utf8ToLmbcs(base::sanitizeUtf8(utf8));
    return LNString(bytes.value_or(std::string()));
}

std::string fromLNString(const LNString& text) {
    auto utf8 = lmbcsToUtf8(text.GetBytes());
    // Bytes that do not translate come back as their raw text instead of failing.
    return utf8 ? *utf8 : lmbcsRawText(text.GetBytes());
}

}  // namespace nsf
