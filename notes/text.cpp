#include "notes/text.h"

#include <cstring>
#include <vector>

#include "platform/base/text.h"
#include "platform/notes/lmbcs/lmbcs.h"

namespace notes {

std::string toWide(const LNString& text) {
    const std::string& bytes = text.GetBytes();
    if (bytes.empty()) return std::string();
    if (nsf::isPlainAscii(bytes)) return bytes;  // the same bytes in LMBCS and UTF-8
    // One LMBCS byte gives at most three UTF-8 bytes (a group-1 character above U+07FF); the
    // loop only repeats if a translator ever asks for more.
    std::vector<char> buffer(bytes.size() * 3 + 1);
    for (;;) {
        LNSTATUS status =
            LNStringTranslate(text, LNCHARSET_UTF8, LNINT(buffer.size()), buffer.data());
        if (status == LNNOERROR)
            return std::string(buffer.data(), strnlen(buffer.data(), buffer.size()));
        if (status != LNERR_BUFFER_TOO_SMALL || buffer.size() > bytes.size() * 16 + 64) break;
        buffer.resize(buffer.size() * 2);
    }
    // The raw bytes are a zero-terminated text, as a Notes string hands them over.
    return base::cp1252ToUtf8(std::string_view(bytes).substr(0, bytes.find('\0')));
}

std::string lmbcsToWide(std::string_view lmbcs) {
    if (nsf::isPlainAscii(lmbcs)) return std::string(lmbcs);
    return toWide(LNString(lmbcs));
}

LNString toNotes(std::string_view text) {
    if (text.empty()) return LNString();
    std::string zeroTerminated(text);
    LNString out;
    if (LNStringTranslate(zeroTerminated.c_str(), LNCHARSET_UTF8, &out) != LNNOERROR)
        return LNString();
    return out;
}

std::string systemCodePageText(std::string_view bytes) {
    return base::cp1252ToUtf8(bytes);
}

std::string statusText(LNSTATUS status) {
    char buffer[512];
    LNGetErrorMessageText(status, buffer, sizeof buffer, 0);
    std::string_view text(buffer, strnlen(buffer, sizeof buffer));
    return base::isValidUtf8(text) ? std::string(text) : base::cp1252ToUtf8(text);
}

}  // namespace notes
