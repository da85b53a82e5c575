/*
 * Converts text between UTF-8, UTF-16 and Windows-1252, and checks, measures and repairs UTF-8.
 * sequenceLength is the one decoder: isValidUtf8 and nextCodePoint rest on it, and so through them
 * does sanitizeUtf8. appendUtf8 is the one encoder, used by the other converters except
 * utf16leToUtf8, which writes its bytes straight into a buffer sized in advance. asciiRunEnd lets
 * the validity check and the 1252 conversion skip plain ASCII eight bytes at a time.
 */
#include "platform/base/text.h"

#include <bit>
#include <cstdint>
#include <cstring>

namespace base {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Length of the well-formed sequence at s[pos], or 0 when it is malformed.
size_t sequenceLength(std::string_view s, size_t pos, char32_t& cp) {
    auto byte = [&](size_t i) { return static_cast<uint8_t>(s[i]); };
    uint8_t b0 = byte(pos);
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    }
    size_t len;
    char32_t min;
    // The lead byte gives the length and its payload bits: 110xxxxx means two bytes, 1110xxxx
    // three, 11110xxx four; a continuation byte or a byte from 0xF8 up as lead is malformed.
    if ((b0 & 0xE0) == 0xC0) {
        len = 2, cp = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3, cp = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4, cp = b0 & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    if (pos + len > s.size()) return 0;
    for (size_t i = 1; i < len; ++i) {
        uint8_t b = byte(pos + i);
        if ((b & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b & 0x3F);
    }
    // min rejects overlong forms (C0 80 decodes to 0, below 0x80); leads F5 to F7 pass the mask
    // but decode above 0x10FFFF.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
}

// Where the run of ASCII bytes from `pos` on ends: the first byte of 0x80 or above, or the end.
// Eight bytes a step while no byte of a step has its top bit.
size_t asciiRunEnd(std::string_view s, size_t pos) {
    while (pos + 8 <= s.size()) {
        uint64_t word;
        // memcpy reads eight bytes at any alignment; a word with a high bit set ends the word
        // loop, and the byte loop finds which byte it is.
        std::memcpy(&word, s.data() + pos, 8);
        if (word & 0x8080808080808080ULL) break;
        pos += 8;
    }
    while (pos < s.size() && static_cast<uint8_t>(s[pos]) < 0x80) ++pos;
    return pos;
}

}  // namespace

bool isValidUtf8(std::string_view s) {
    for (size_t pos = 0; pos < s.size();) {
        pos = asciiRunEnd(s, pos);  // most text is ASCII
        if (pos == s.size()) break;
        char32_t cp;
        size_t len = sequenceLength(s, pos, cp);
        if (len == 0) return false;
        pos += len;
    }
    return true;
}

// Example: "é" is C3 A9; only A9 has bit 7 without bit 6, so the two bytes count as one character.
size_t utf8Length(std::string_view s) {
    // Every byte but the continuation bytes (10xxxxxx), eight bytes a step: a byte's bit 6
    // shifted into its bit 7 marks the bytes that have bit 7 without bit 6.
    size_t n = s.size(), i = 0;
    for (; i + 8 <= s.size(); i += 8) {
        uint64_t word;
        std::memcpy(&word, s.data() + i, 8);
        const uint64_t high = word & 0x8080808080808080ULL;
        if (high) n -= size_t(std::popcount(high & ~(word << 1)));
    }
    for (; i < s.size(); ++i) n -= (static_cast<uint8_t>(s[i]) & 0xC0) == 0x80;
    return n;
}

char32_t nextCodePoint(std::string_view s, size_t& pos) {
    char32_t cp;
    size_t len = sequenceLength(s, pos, cp);
    // Stepping one byte, not the length the lead claims, lets a valid sequence after a bad lead be
    // read: E2 82 41 gives U+FFFD twice, then "A".
    if (len == 0) {
        ++pos;
        return kReplacement;
    }
    pos += len;
    return cp;
}

void appendUtf8(std::string& out, char32_t cp) {
    // Surrogates and values past U+10FFFF have no UTF-8 form and become U+FFFD; U+20AC, for
    // example, is written as E2 82 AC.
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kReplacement;
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

std::u16string utf8ToUtf16(std::string_view s) {
    std::u16string out;
    // One unit per input byte is the most the result can need, since a four-byte sequence makes
    // only two units.
    out.reserve(s.size());
    for (size_t pos = 0; pos < s.size();) {
        char32_t cp = nextCodePoint(s, pos);
        // U+1F600 less 0x10000 is 0xF600, which splits into the pair D83D, DE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += char16_t(0xD800 + (cp >> 10));
            out += char16_t(0xDC00 + (cp & 0x3FF));
        } else {
            out += char16_t(cp);
        }
    }
    return out;
}

std::string utf16ToUtf8(std::u16string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        char32_t c = s[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 &&
            s[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = kReplacement;
        }
        appendUtf8(out, c);
    }
    return out;
}

// Written straight into a buffer of the largest size the text can take (three bytes a unit),
// with runs of ASCII four units at a time: the PST library reads every string it stores
// through here.
std::string utf16leToUtf8(std::string_view bytes) {
    const size_t n = bytes.size() / 2;
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
    auto unit = [in](size_t i) { return char32_t(in[2 * i] | in[2 * i + 1] << 8); };
    // A BMP unit takes at most three bytes, and a surrogate pair (two units) takes four, so n * 3
    // always fits; the string is shrunk to the written length at the end.
    std::string out(n * 3, '\0');
    char* o = out.data();
    size_t i = 0;
    while (i < n) {
        uint64_t four;
        // The mask keeps each unit's high byte and bit 7 of its low byte, so zero means four units
        // below 0x80. The word's bytes match the unit order only on a little-endian host.
        if (std::endian::native == std::endian::little && i + 4 <= n &&
            (std::memcpy(&four, in + 2 * i, 8), (four & 0xFF80FF80FF80FF80u) == 0)) {
            o[0] = char(in[2 * i]);
            o[1] = char(in[2 * i + 2]);
            o[2] = char(in[2 * i + 4]);
            o[3] = char(in[2 * i + 6]);
            o += 4;
            i += 4;
            continue;
        }
        char32_t c = unit(i++);
        if (c >= 0xD800 && c <= 0xDBFF && i < n && unit(i) >= 0xDC00 && unit(i) <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (unit(i) - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = kReplacement;
        }
        if (c < 0x80) {
            *o++ = char(c);
        } else if (c < 0x800) {
            *o++ = char(0xC0 | (c >> 6));
            *o++ = char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            *o++ = char(0xE0 | (c >> 12));
            *o++ = char(0x80 | ((c >> 6) & 0x3F));
            *o++ = char(0x80 | (c & 0x3F));
        } else {
            *o++ = char(0xF0 | (c >> 18));
            *o++ = char(0x80 | ((c >> 12) & 0x3F));
            *o++ = char(0x80 | ((c >> 6) & 0x3F));
            *o++ = char(0x80 | (c & 0x3F));
        }
    }
    out.resize(size_t(o - out.data()));
    return out;
}

std::string utf8ToUtf16le(std::string_view s) {
    std::u16string units = utf8ToUtf16(s);
    std::string out(units.size() * 2, '\0');
    for (size_t i = 0; i < units.size(); ++i) {
        out[2 * i] = char(units[i] & 0xFF);
        out[2 * i + 1] = char(units[i] >> 8);
    }
    return out;
}

std::string cp1252ToUtf8(std::string_view bytes) {
    // 0x80..0x9F of Windows-1252; zero marks the undefined ones.
    static const char16_t kHigh[32] = {
        0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
    std::string out;
    out.reserve(bytes.size());
    for (size_t pos = 0; pos < bytes.size();) {
        const size_t run = asciiRunEnd(bytes, pos);  // the same bytes in both
        out.append(bytes.data() + pos, run - pos);
        if (run == bytes.size()) break;
        const unsigned char c = static_cast<unsigned char>(bytes[run]);
        char32_t cp = c;
        // Bytes from 0xA0 up, and the undefined entries of 0x80..0x9F, keep their own value as the
        // code point; 0x80 becomes U+20AC.
        if (c <= 0x9F && kHigh[c - 0x80]) cp = kHigh[c - 0x80];
        appendUtf8(out, cp);
        pos = run + 1;
    }
    return out;
}

std::string sanitizeUtf8(std::string_view s) {
    // Valid text comes back as an unchanged copy; only damaged text is decoded and encoded again.
    if (isValidUtf8(s)) return std::string(s);
    std::string out;
    out.reserve(s.size());
    for (size_t pos = 0; pos < s.size();) appendUtf8(out, nextCodePoint(s, pos));
    return out;
}

bool startsWithNoCase(std::string_view text, std::string_view lowerPrefix) {
    if (text.size() < lowerPrefix.size()) return false;
    for (size_t i = 0; i < lowerPrefix.size(); ++i) {
        char c = text[i];
        // Only `text` is folded, so a prefix with an upper-case letter never matches.
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        if (c != lowerPrefix[i]) return false;
    }
    return true;
}

}  // namespace base
