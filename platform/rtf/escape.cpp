#include "platform/rtf/escape.h"

#include <cstdint>

#include "platform/base/text.h"

namespace rtf {

std::string escaped(std::string_view text, std::string_view lineBreak) {
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    auto unit = [&out](uint32_t u) { out += "\\u" + std::to_string(int16_t(u)) + "?"; };
    // Each character in a group of its own: unrtf takes the letters after a fallback "?" for
    // part of it and loses them ("Gr\u252?\u223?e" came back as "Grüß").
    for (size_t pos = 0; pos < text.size();) {
        if (text[pos] == '\r' || text[pos] == '\n') {
            pos += text.substr(pos).starts_with("\r\n") ? 2 : 1;
            out += lineBreak;
            continue;
        }
        const char32_t c = base::nextCodePoint(text, pos);
        if (c == '\\' || c == '{' || c == '}') {
            out += '\\';
            out += char(c);
        } else if (c == '\t') {
            out += "\\tab ";
        } else if (c >= 0x20 && c < 0x80) {
            out += char(c);
        } else if (c > 0xFFFF) {
            out += '{';
            unit(0xD800 + ((c - 0x10000) >> 10));
            unit(0xDC00 + ((c - 0x10000) & 0x3FF));
            out += '}';
        } else if (c >= 0x80) {
            out += '{';
            unit(c);
            out += '}';
        }
    }
    return out;
}

}  // namespace rtf
