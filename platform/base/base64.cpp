#include "platform/base/base64.h"

#include <array>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace base {
namespace {

// A character's value: 0 to 63 for the alphabet, kSpace for a line break or blank, kPad for
// "=", kBad for anything else.
constexpr int8_t kSpace = -2, kPad = -3, kBad = -1;
constexpr std::array<int8_t, 256> kValues = [] {
    std::array<int8_t, 256> v{};
    for (auto& x : v) x = kBad;
    const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; i < 64; ++i) v[uint8_t(digits[i])] = int8_t(i);
    for (char c : {'\r', '\n', ' ', '\t'}) v[uint8_t(c)] = kSpace;
    v[uint8_t('=')] = kPad;
    return v;
}();

// The value of a character shifted to its place in a group of four, 18, 12, 6 or 0 bits up;
// with bit 24 set for anything but the alphabet, so that one test of the four ORed together
// says whether the group is plain.
constexpr uint32_t kNotDigit = 1u << 24;
template <int Shift>
constexpr std::array<uint32_t, 256> shifted() {
    std::array<uint32_t, 256> t{};
    for (int c = 0; c < 256; ++c)
        t[size_t(c)] = kValues[size_t(c)] >= 0 ? uint32_t(kValues[size_t(c)]) << Shift : kNotDigit;
    return t;
}
constexpr auto kAt18 = shifted<18>(), kAt12 = shifted<12>(), kAt6 = shifted<6>(),
               kAt0 = shifted<0>();

#if defined(__x86_64__) && defined(__GNUC__)

// Bits set, for each of the 32 characters of `text`, only where the character is outside the
// alphabet; `high` gets the characters' high four bits. The characters are looked up by their
// high and their low four bits (pshufb), and both tables set a bit only where the other does
// too for such a character (characters of 0x80 and above hit 0x10 in both).
__attribute__((target("avx2"))) inline __m256i nonAlphabetBits(__m256i text, __m256i& high) {
    const __m256i badLow = _mm256_setr_epi8(  //
        0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B,
        0x1A, 0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A, 0x1B, 0x1B,
        0x1B, 0x1A);
    const __m256i badHigh = _mm256_setr_epi8(  //
        0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10,
        0x10, 0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10,
        0x10, 0x10);
    // 0x2F, for pshufb, which looks at bits 0 to 3 and 7 only, is a mask of four bits.
    const __m256i mask = _mm256_set1_epi8(0x2F);
    high = _mm256_and_si256(_mm256_srli_epi32(text, 4), mask);
    const __m256i low = _mm256_and_si256(text, mask);
    return _mm256_and_si256(_mm256_shuffle_epi8(badLow, low), _mm256_shuffle_epi8(badHigh, high));
}

// 32 characters to 24 bytes when all of them are alphabet characters, else false and nothing
// written. The characters are checked and given their values through table look-ups by their
// high four bits, then packed: two 6-bit values to 12 bits (pmaddubsw), two of those to 24
// (pmaddwd), the three bytes of each put in order and the lanes joined. Writes 32 bytes at `to`.
__attribute__((target("avx2"))) bool decodeBlockAvx2(const uint8_t* from, uint8_t* to) {
    const __m256i text = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from));
    __m256i high;
    const __m256i bad = nonAlphabetBits(text, high);
    if (!_mm256_testz_si256(bad, bad)) return false;
    // What to add to a character to get its value, by its high four bits ("/" has its own).
    const __m256i offsets = _mm256_setr_epi8(  //
        0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0,  //
        0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
    // "/" (high bits 2) takes offset 1 (16): its comparison adds -1 to its index.
    const __m256i index = _mm256_add_epi8(_mm256_cmpeq_epi8(text, _mm256_set1_epi8('/')), high);
    const __m256i values = _mm256_add_epi8(text, _mm256_shuffle_epi8(offsets, index));
    const __m256i pairs = _mm256_maddubs_epi16(values, _mm256_set1_epi32(0x01400140));
    const __m256i groups = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00011000));
    const __m256i ordered = _mm256_shuffle_epi8(
        groups, _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1,  //
                                 2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1));
    const __m256i joined =
        _mm256_permutevar8x32_epi32(ordered, _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), joined);
    return true;
}

// Whether the 32 characters at `p` are all alphabet characters or "=".
__attribute__((target("avx2"))) inline bool digitsOrPadAvx2(const uint8_t* p) {
    const __m256i text = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    __m256i high;
    const __m256i bad = nonAlphabetBits(text, high);
    // A character is plain when its bits in `bad` are clear, or when it is "=".
    const __m256i fine = _mm256_or_si256(_mm256_cmpeq_epi8(bad, _mm256_setzero_si256()),
                                         _mm256_cmpeq_epi8(text, _mm256_set1_epi8('=')));
    return _mm256_movemask_epi8(fine) == -1;
}

// The same for a text of at least 32 characters, 32 a step, the last step overlapping the one
// before it where the length is no multiple of 32.
__attribute__((target("avx2"))) bool digitsOrPadAvx2(const uint8_t* from, size_t size) {
    size_t at = 0;
    for (; at + 32 <= size; at += 32)
        if (!digitsOrPadAvx2(from + at)) return false;
    return at == size || digitsOrPadAvx2(from + size - 32);
}

#endif

template <bool Avx2>
std::optional<size_t> decode(std::string_view text, uint8_t* out) {
    const auto* p = reinterpret_cast<const uint8_t*>(text.data());
    const auto* const end = p + text.size();
    uint8_t* o = out;
    uint32_t group = 0;
    int count = 0, padding = 0;
    while (p < end) {
        // Whole groups while a line holds them: 32 characters a step, then four.
        if (count == 0 && padding == 0) {
            const uint8_t* const start = p;
#if defined(__x86_64__) && defined(__GNUC__)
            if constexpr (Avx2) {
                while (end - p >= 32 && decodeBlockAvx2(p, o)) {
                    p += 32;
                    o += 24;
                }
            }
#endif
            while (end - p >= 4) {
                const uint32_t g = kAt18[p[0]] | kAt12[p[1]] | kAt6[p[2]] | kAt0[p[3]];
                if (g & kNotDigit) break;
                o[0] = uint8_t(g >> 16);
                o[1] = uint8_t(g >> 8);
                o[2] = uint8_t(g);
                o += 3;
                p += 4;
            }
            if (p != start) continue;
        }
        const int v = kValues[*p++];
        if (v == kSpace) continue;
        if (v == kBad) return std::nullopt;
        if (v == kPad) {
            ++padding;
            if (count + padding > 4 || count < 2) return std::nullopt;
            if (count + padding == 4) {
                *o++ = uint8_t(group >> (count == 2 ? 4 : 10));
                if (count == 3) *o++ = uint8_t(group >> 2);
                count = 0;
            }
            continue;
        }
        if (padding > 0) return std::nullopt;  // data after the padding
        group = group << 6 | uint32_t(v);
        if (++count == 4) {
            o[0] = uint8_t(group >> 16);
            o[1] = uint8_t(group >> 8);
            o[2] = uint8_t(group);
            o += 3;
            group = 0;
            count = 0;
        }
    }
    if (count != 0) return std::nullopt;
    return size_t(o - out);
}

}  // namespace

const std::vector<Base64Form>& base64Forms() {
    static const std::vector<Base64Form> forms = [] {
        std::vector<Base64Form> f{Base64Form::Scalar};
#if defined(__x86_64__) && defined(__GNUC__)
        if (__builtin_cpu_supports("avx2")) f.push_back(Base64Form::Avx2);
#endif
        return f;
    }();
    return forms;
}

std::optional<size_t> decodeStrictBase64(std::string_view text, uint8_t* out, Base64Form form) {
    return form == Base64Form::Avx2 ? decode<true>(text, out) : decode<false>(text, out);
}

bool isBase64Text(std::string_view text) {
    const auto* p = reinterpret_cast<const uint8_t*>(text.data());
    const auto* const end = p + text.size();
#if defined(__x86_64__) && defined(__GNUC__)
    static const bool avx2 = base64Forms().back() == Base64Form::Avx2;
    if (avx2 && text.size() >= 32) return digitsOrPadAvx2(p, text.size());
#endif
    for (; p < end; ++p)
        if (kValues[*p] < 0 && kValues[*p] != kPad) return false;
    return true;
}

std::optional<size_t> decodeStrictBase64(std::string_view text, uint8_t* out) {
    static const Base64Form best = base64Forms().back();
    return decodeStrictBase64(text, out, best);
}

}  // namespace base
