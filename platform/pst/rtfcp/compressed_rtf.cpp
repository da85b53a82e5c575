#include "platform/pst/rtfcp/compressed_rtf.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <cstring>
#include <vector>

namespace pst {

using base::ByteView;
using base::FormatError;

namespace {

constexpr uint32_t kTypeCompressed = 0x75465A4C;    // "LZFu"
constexpr uint32_t kTypeUncompressed = 0x414C454D;  // "MELA"
constexpr size_t kHeaderSize = 16;
// COMPSIZE counts the three header fields after itself. MS-OXRTFCP 2.1.3.1.1
constexpr size_t kHeaderAfterCompSize = 12;

static_assert(std::endian::native == std::endian::little,
              "matchLength counts equal bytes from the low end of a word");

constexpr size_t kDictSize = 4096;
constexpr size_t kDictMask = kDictSize - 1;
constexpr size_t kMinMatch = 2;
constexpr size_t kMaxMatch = 17;  // a 4-bit length field plus kMinMatch
// A run is one control byte and at most eight tokens; a reference is two bytes that yield at
// most kMaxMatch bytes, so no stream expands by more than this factor.
constexpr size_t kMaxExpansion = 8;

// The dictionary's initial content; writing starts right after it. MS-OXRTFCP 2.1.2.1
constexpr std::string_view kInitialDictionary =
    "{\\rtf1\\ansi\\mac\\deff0\\deftab720{\\fonttbl;}{\\f0\\fnil \\froman \\fswiss \\fmodern "
    "\\fscript \\fdecor MS Sans SerifSymbolArialTimes New RomanCourier{\\colortbl\\red0\\green0"
    "\\blue0\r\n\\par \\pard\\plain\\f0\\fs20\\b\\i\\u\\tab\\tx";
static_assert(kInitialDictionary.size() == 207);

constexpr std::array<uint32_t, 256> makeCrcTable() {
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[i] = c;
    }
    return table;
}
constexpr std::array<uint32_t, 256> kCrcTable = makeCrcTable();

std::string decodeLzfu(ByteView contents, size_t rawSize) {
    std::array<uint8_t, kDictSize> dict{};
    std::memcpy(dict.data(), kInitialDictionary.data(), kInitialDictionary.size());
    size_t write = kInitialDictionary.size();

    std::string out(rawSize, '\0');
    size_t n = 0;
    size_t pos = 0;
    auto tooLong = [&] {
        return FormatError("compressed RTF holds more than the " + std::to_string(rawSize) +
                           " bytes its header gives");
    };
    while (pos < contents.size()) {
        const uint8_t control = contents[pos++];
        for (int bit = 0; bit < 8 && pos < contents.size(); ++bit) {
            if (!(control & (1u << bit))) {
                if (n == rawSize) throw tooLong();
                const uint8_t c = contents[pos++];
                dict[write] = c;
                write = (write + 1) & kDictMask;
                out[n++] = char(c);
                continue;
            }
            if (contents.size() - pos < 2) {
                throw FormatError("compressed RTF ends inside a reference");
            }
            // References are big-endian: 12 bits of dictionary offset, 4 bits of length.
            const unsigned ref = unsigned(contents[pos]) << 8 | contents[pos + 1];
            pos += 2;
            const size_t offset = ref >> 4;
            if (offset == write) {
                if (n != rawSize) {
                    throw FormatError("compressed RTF ends after " + std::to_string(n) +
                                      " of the " + std::to_string(rawSize) +
                                      " bytes its header gives");
                }
                return out;
            }
            const size_t length = (ref & 0xF) + kMinMatch;
            if (rawSize - n < length) throw tooLong();
            // Byte by byte: a reference may run into the bytes it is writing.
            for (size_t k = 0; k < length; ++k) {
                const uint8_t c = dict[(offset + k) & kDictMask];
                dict[write] = c;
                write = (write + 1) & kDictMask;
                out[n++] = char(c);
            }
        }
    }
    // Writers end the stream with a reference to the write position; one that stops exactly
    // at the end of the data without it is accepted, a shorter one is not.
    if (n != rawSize) {
        throw FormatError("compressed RTF is cut short: " + std::to_string(n) + " of " +
                          std::to_string(rawSize) + " bytes");
    }
    return out;
}

// Emits control bytes and tokens. MS-OXRTFCP 2.1.3.1.1: a control byte's bits, lowest first,
// tell literals (0) from references (1) for the up to eight tokens that follow it.
class TokenWriter {
public:
    explicit TokenWriter(base::Bytes& out) : out_(out) {}

    void literal(uint8_t c) {
        next();
        out_.push_back(c);
    }
    void reference(size_t offset, size_t length) {
        next();
        out_[control_] |= uint8_t(1u << bits_);
        const unsigned ref = unsigned(offset & kDictMask) << 4 | unsigned(length - kMinMatch);
        out_.push_back(uint8_t(ref >> 8));
        out_.push_back(uint8_t(ref));
    }

private:
    void next() {
        if (++bits_ == 8) {
            bits_ = 0;
            control_ = out_.size();
            out_.push_back(0);
        }
    }

    base::Bytes& out_;
    size_t control_ = 0;
    int bits_ = 7;
};

// Longest-match search over the last 4095 bytes through hash chains of byte pairs.
class MatchFinder {
public:
    explicit MatchFinder(std::string_view text) : text_(text) { head_.fill(-1); }

    struct Match {
        size_t pos = 0;
        size_t length = 0;
    };

    // Among matches of the greatest length the earliest wins, which is what the worked examples
    // of MS-OXRTFCP 3 show; a search stops at the first match of full length.
    Match find(size_t cur) {
        while (inserted_ < cur) insert(inserted_++);
        Match best;
        const size_t maxLength = std::min(kMaxMatch, text_.size() - cur);
        if (maxLength < kMinMatch) return best;
        int steps = 0;
        for (int64_t p = head_[hashAt(cur)];
             p >= 0 && cur - size_t(p) < kDictSize && steps < kMaxChain;
             p = prev_[size_t(p) & kDictMask], ++steps) {
            const char* a = text_.data() + p;
            const char* b = text_.data() + cur;
            // Only a candidate that reaches the best length so far can win: its last byte
            // there rules most of them out before the full comparison.
            if (best.length > 0 && a[best.length - 1] != b[best.length - 1]) continue;
            const size_t k = matchLength(a, b, maxLength);
            if (k < kMinMatch) continue;  // another pair with the same hash
            if (k >= best.length) best = {size_t(p), k};
            if (k == maxLength) break;
        }
        return best;
    }

private:
    static constexpr int kMaxChain = 64;
    // Small enough to set up cheaply for every body of a few kilobytes.
    static constexpr unsigned kHashBits = 12;

    // Bytes that a and b have in common, up to maxLength; eight at a time where the text
    // reaches far enough for it.
    size_t matchLength(const char* a, const char* b, size_t maxLength) const {
        size_t k = 0;
        if (size_t(text_.data() + text_.size() - b) >= kMaxMatch + 8) {
            for (; k < kMaxMatch; k += 8) {
                uint64_t x, y;
                std::memcpy(&x, a + k, 8);
                std::memcpy(&y, b + k, 8);
                if (x != y) return std::min(maxLength, k + size_t(std::countr_zero(x ^ y)) / 8);
            }
            return maxLength;
        }
        while (k < maxLength && a[k] == b[k]) ++k;
        return k;
    }
    unsigned hashAt(size_t p) const {
        const unsigned pair = uint8_t(text_[p]) | unsigned(uint8_t(text_[p + 1])) << 8;
        return (pair * 2654435761u) >> (32 - kHashBits);
    }
    void insert(size_t p) {
        if (p + 1 >= text_.size()) return;
        const unsigned h = hashAt(p);
        prev_[p & kDictMask] = head_[h];
        head_[h] = int32_t(p);
    }

    std::string_view text_;
    std::array<int32_t, size_t(1) << kHashBits> head_;
    // Not cleared: a chain reaches prev_[p & kDictMask] only for a position p inserted less than
    // kDictSize bytes back, whose entry insert() wrote and no later insert has overwritten.
    std::array<int32_t, kDictSize> prev_;
    size_t inserted_ = 0;
};

}  // namespace

uint32_t rtfCrc(ByteView data, uint32_t crc) {
    for (uint8_t b : data) crc = kCrcTable[(crc ^ b) & 0xFF] ^ (crc >> 8);
    return crc;
}

std::string decompressRtf(ByteView data) {
    if (data.size() < kHeaderSize) {
        throw FormatError("compressed RTF of " + std::to_string(data.size()) +
                          " bytes is shorter than its 16-byte header");
    }
    base::ByteReader r(data);
    const uint32_t compSize = r.u32();
    const uint32_t rawSize = r.u32();
    const uint32_t type = r.u32();
    const uint32_t crc = r.u32();
    if (compSize < kHeaderAfterCompSize || compSize - kHeaderAfterCompSize > r.remaining()) {
        throw FormatError("compressed RTF header gives a size of " + std::to_string(compSize) +
                          " bytes, the value holds " + std::to_string(data.size() - 4));
    }
    const ByteView contents = data.subspan(kHeaderSize, compSize - kHeaderAfterCompSize);
    if (rawSize > kMaxRtfSize) {
        throw FormatError("compressed RTF header gives an RTF size of " + std::to_string(rawSize) +
                          " bytes, more than is accepted");
    }
    if (type == kTypeUncompressed) {
        if (rawSize > contents.size()) {
            throw FormatError("uncompressed RTF is cut short: " + std::to_string(contents.size()) +
                              " of " + std::to_string(rawSize) + " bytes");
        }
        return base::asString(contents.first(rawSize));
    }
    if (type != kTypeCompressed) {
        char hex[11];
        std::snprintf(hex, sizeof hex, "0x%08X", type);
        throw FormatError(std::string("compressed RTF has an unknown type ") + hex);
    }
    if (const uint32_t actual = rtfCrc(contents); actual != crc) {
        char text[80];
        std::snprintf(text, sizeof text, "compressed RTF fails its CRC (0x%08X, expected 0x%08X)",
                      actual, crc);
        throw FormatError(text);
    }
    if (rawSize > kMaxExpansion * contents.size()) {
        throw FormatError("compressed RTF header gives an RTF size of " + std::to_string(rawSize) +
                          " bytes, more than " + std::to_string(contents.size()) +
                          " compressed bytes can hold");
    }
    return decodeLzfu(contents, rawSize);
}

base::Bytes compressRtf(std::string_view rtf) {
    if (rtf.size() > kMaxRtfSize) {
        throw FormatError("RTF of " + std::to_string(rtf.size()) + " bytes is too large to store");
    }
    // The dictionary's initial content followed by the input: a match found at position p of
    // this text is dictionary offset p mod 4096 as long as it lies within the last 4095 bytes.
    std::string text;
    text.reserve(kInitialDictionary.size() + rtf.size());
    text.append(kInitialDictionary).append(rtf);

    base::Bytes out(kHeaderSize);
    out.reserve(kHeaderSize + rtf.size() + rtf.size() / 8 + 4);
    TokenWriter tokens(out);
    MatchFinder finder(text);
    size_t cur = kInitialDictionary.size();
    while (cur < text.size()) {
        const MatchFinder::Match m = finder.find(cur);
        if (m.length >= kMinMatch) {
            tokens.reference(m.pos, m.length);
            cur += m.length;
        } else {
            tokens.literal(uint8_t(text[cur++]));
        }
    }
    tokens.reference(cur, kMinMatch);  // end of stream: a reference to the write position

    const ByteView contents = ByteView(out).subspan(kHeaderSize);
    base::putLe32(out.data(), uint32_t(contents.size() + kHeaderAfterCompSize));
    base::putLe32(out.data() + 4, uint32_t(rtf.size()));
    base::putLe32(out.data() + 8, kTypeCompressed);
    base::putLe32(out.data() + 12, rtfCrc(contents));
    return out;
}

}  // namespace pst
