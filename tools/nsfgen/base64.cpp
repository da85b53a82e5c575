/*
 * Encodes bytes as padded base64 with the standard alphabet, and decodes such text back to bytes.
 * Whitespace is skipped while decoding, and text that cannot be decoded gives nullopt.
 */
#include "tools/nsfgen/base64.h"

namespace nsfgen {
namespace {
const char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
}

std::string base64Encode(base::ByteView b) {
    std::string out;
    // Four characters for each started group of three bytes: 5 bytes reserve (7/3)*4 = 8.
    out.reserve((b.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 2 < b.size(); i += 3) {
        uint32_t v = uint32_t(b[i]) << 16 | b[i + 1] << 8 | b[i + 2];
        for (int k = 18; k >= 0; k -= 6) out += ALPHABET[(v >> k) & 63];
    }
    // One leftover byte gives two characters and "=="; two leftover bytes give three characters
    // and "=".
    if (size_t rest = b.size() - i) {
        uint32_t v = uint32_t(b[i]) << 16 | (rest == 2 ? b[i + 1] << 8 : 0);
        out += ALPHABET[(v >> 18) & 63];
        out += ALPHABET[(v >> 12) & 63];
        out += rest == 2 ? ALPHABET[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::optional<base::Bytes> base64Decode(std::string_view text) {
    base::Bytes out;
    uint32_t acc = 0;
    int bits = 0, padding = 0;
    for (char c : text) {
        if (c == ' ' || c == '\n' || c == '\r' || c == '\t') continue;
        if (c == '=') {
            ++padding;
            continue;
        }
        // A character after any '=' fails, so padding can only come at the end.
        if (padding) return std::nullopt;
        // The count of 64 keeps a NUL input from matching the string's terminator.
        const char* p = std::char_traits<char>::find(ALPHABET, 64, c);
        if (!p) return std::nullopt;
        acc = acc << 6 | uint32_t(p - ALPHABET);
        bits += 6;
        // A byte is emitted as soon as 8 bits have gathered, and leftover bits below 8 at the end
        // are dropped. For example, two characters give 12 bits: one byte, with 4 bits dropped.
        if (bits >= 8) {
            bits -= 8;
            out.push_back(uint8_t(acc >> bits));
        }
    }
    // At most two padding characters are accepted.
    if (padding > 2) return std::nullopt;
    return out;
}

}  // namespace nsfgen
