#include "platform/pst/ndb/crypt.h"

#include <array>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace pst {
namespace {

// The encoding table (mpbbR, the first third of mpbbCrypt). Decoding uses its inverse, which is
// the last third of mpbbCrypt (mpbbI); it is derived here rather than spelled out a second time.
constexpr std::array<uint8_t, 256> kEncode = {
    65,  54,  19,  98,  168, 33,  110, 187, 244, 22,  204, 4,   127, 100, 232, 93,  30,  242, 203,
    42,  116, 197, 94,  53,  210, 149, 71,  158, 150, 45,  154, 136, 76,  125, 132, 63,  219, 172,
    49,  182, 72,  95,  246, 196, 216, 57,  139, 231, 35,  59,  56,  142, 200, 193, 223, 37,  177,
    32,  165, 70,  96,  78,  156, 251, 170, 211, 86,  81,  69,  124, 85,  0,   7,   201, 43,  157,
    133, 155, 9,   160, 143, 173, 179, 15,  99,  171, 137, 75,  215, 167, 21,  90,  113, 102, 66,
    191, 38,  74,  107, 152, 250, 234, 119, 83,  178, 112, 5,   44,  253, 89,  58,  134, 126, 206,
    6,   235, 130, 120, 87,  199, 141, 67,  175, 180, 28,  212, 91,  205, 226, 233, 39,  79,  195,
    8,   114, 128, 207, 176, 239, 245, 40,  109, 190, 48,  77,  52,  146, 213, 14,  60,  34,  50,
    229, 228, 249, 159, 194, 209, 10,  129, 18,  225, 238, 145, 131, 118, 227, 151, 230, 97,  138,
    23,  121, 164, 183, 220, 144, 122, 92,  140, 2,   166, 202, 105, 222, 80,  26,  17,  147, 185,
    82,  135, 88,  252, 237, 29,  55,  73,  27,  106, 224, 41,  51,  153, 189, 108, 217, 148, 243,
    64,  84,  111, 240, 198, 115, 184, 214, 62,  101, 24,  68,  31,  221, 103, 16,  241, 12,  25,
    236, 174, 3,   161, 20,  123, 169, 11,  255, 248, 163, 192, 162, 1,   247, 46,  188, 36,  104,
    117, 13,  254, 186, 47,  181, 208, 218, 61,
};

constexpr std::array<uint8_t, 256> inverse(const std::array<uint8_t, 256>& t) {
    std::array<uint8_t, 256> r{};
    for (int i = 0; i < 256; ++i) r[t[i]] = uint8_t(i);
    return r;
}
constexpr std::array<uint8_t, 256> kDecode = inverse(kEncode);

// A table lookup per byte, eight to a round so that the loop's own work does not double it.
void substitute(const std::array<uint8_t, 256>& table, const uint8_t* from, uint8_t* to,
                size_t size) {
    size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        to[i] = table[from[i]];
        to[i + 1] = table[from[i + 1]];
        to[i + 2] = table[from[i + 2]];
        to[i + 3] = table[from[i + 3]];
        to[i + 4] = table[from[i + 4]];
        to[i + 5] = table[from[i + 5]];
        to[i + 6] = table[from[i + 6]];
        to[i + 7] = table[from[i + 7]];
    }
    for (; i < size; ++i) to[i] = table[from[i]];
}

#if defined(__x86_64__) && defined(__GNUC__)

// AVX-512 VBMI: vpermi2b looks 64 bytes up at once in 128 table bytes held in two registers;
// one look-up in each half of the table, and the input's top bit picks between them.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) void substituteVbmi(
    const std::array<uint8_t, 256>& table, const uint8_t* from, uint8_t* to, size_t size) {
    const __m512i t0 = _mm512_loadu_si512(table.data());
    const __m512i t1 = _mm512_loadu_si512(table.data() + 64);
    const __m512i t2 = _mm512_loadu_si512(table.data() + 128);
    const __m512i t3 = _mm512_loadu_si512(table.data() + 192);
    size_t i = 0;
    for (;;) {
        const size_t n = size - i < 64 ? size - i : 64;
        if (n == 0) break;
        const __mmask64 bytes = ~uint64_t(0) >> (64 - n);
        const __m512i x = _mm512_maskz_loadu_epi8(bytes, from + i);
        const __m512i low = _mm512_permutex2var_epi8(t0, x, t1);
        const __m512i high = _mm512_permutex2var_epi8(t2, x, t3);
        _mm512_mask_storeu_epi8(to + i, bytes,
                                _mm512_mask_blend_epi8(_mm512_movepi8_mask(x), low, high));
        i += n;
    }
}

// The table cut into sixteen slices of sixteen bytes for pshufb, which looks up by the low four
// bits and gives 0 where the index's top bit is set. Slice k of each half holds the XOR of the
// table's rows k and k - 1 (row 0 as it is): an index reduced by 16 k with signed saturation
// stays non-negative exactly while its row is k or above, so the XOR of the looked-up slices
// telescopes to the byte of its own row. Each slice is repeated for both 128-bit lanes.
struct Slices {
    alignas(32) uint8_t bytes[16][32];
};

constexpr Slices slicesOf(const std::array<uint8_t, 256>& table) {
    Slices s{};
    for (int k = 0; k < 16; ++k) {
        const int row = k % 8, half = k / 8 * 128;
        for (int j = 0; j < 16; ++j) {
            uint8_t b = table[half + row * 16 + j];
            if (row > 0) b ^= table[half + (row - 1) * 16 + j];
            s.bytes[k][j] = s.bytes[k][j + 16] = b;
        }
    }
    return s;
}
constexpr Slices kEncodeSlices = slicesOf(kEncode);
constexpr Slices kDecodeSlices = slicesOf(kDecode);

__attribute__((target("avx2"))) void substituteAvx2(const std::array<uint8_t, 256>& table,
                                                    const Slices& slices, const uint8_t* from,
                                                    uint8_t* to, size_t size) {
    // The slices are read from memory in the loop: with the index registers they do not all
    // fit in the sixteen vector registers, and a copy on the stack costs more than the loads.
    const __m256i* s = reinterpret_cast<const __m256i*>(slices.bytes);
    const __m256i row = _mm256_set1_epi8(16);
    const __m256i topBit = _mm256_set1_epi8(char(0x80));
    size_t i = 0;
    for (; i + 32 <= size; i += 32) {
        __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + i));
        __m256i high = _mm256_xor_si256(low, topBit);  // the upper half's rows as 0..7
        __m256i r = _mm256_xor_si256(_mm256_shuffle_epi8(_mm256_load_si256(s), low),
                                     _mm256_shuffle_epi8(_mm256_load_si256(s + 8), high));
#pragma GCC unroll 7
        for (int k = 1; k < 8; ++k) {
            low = _mm256_subs_epi8(low, row);
            high = _mm256_subs_epi8(high, row);
            r = _mm256_xor_si256(r, _mm256_shuffle_epi8(_mm256_load_si256(s + k), low));
            r = _mm256_xor_si256(r, _mm256_shuffle_epi8(_mm256_load_si256(s + 8 + k), high));
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + i), r);
    }
    substitute(table, from + i, to + i, size - i);
}

#endif

struct Forms {
    std::vector<PermuteForm> available{PermuteForm::Scalar};
    PermuteForm best = PermuteForm::Scalar;
};

const Forms& forms() {
    static const Forms found = [] {
        Forms f;
#if defined(__x86_64__) && defined(__GNUC__)
        __builtin_cpu_init();
        if (__builtin_cpu_supports("avx2")) f.available.push_back(PermuteForm::Avx2);
        if (__builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512bw"))
            f.available.push_back(PermuteForm::Avx512Vbmi);
#endif
        f.best = f.available.back();
        return f;
    }();
    return found;
}

void run(PermuteForm form, bool decode, const uint8_t* from, uint8_t* to, size_t size) {
    const std::array<uint8_t, 256>& table = decode ? kDecode : kEncode;
#if defined(__x86_64__) && defined(__GNUC__)
    if (form == PermuteForm::Avx512Vbmi) return substituteVbmi(table, from, to, size);
    if (form == PermuteForm::Avx2)
        return substituteAvx2(table, decode ? kDecodeSlices : kEncodeSlices, from, to, size);
#endif
    (void)form;
    substitute(table, from, to, size);
}

// Below one vector the set-up costs more than the look-ups.
constexpr size_t kVectorMin = 32;

void permute(bool decode, const uint8_t* from, uint8_t* to, size_t size) {
    run(size >= kVectorMin ? forms().best : PermuteForm::Scalar, decode, from, to, size);
}

}  // namespace

void permuteEncode(uint8_t* data, size_t size) {
    permute(false, data, data, size);
}

void permuteEncode(const uint8_t* from, uint8_t* to, size_t size) {
    permute(false, from, to, size);
}

void permuteDecode(uint8_t* data, size_t size) {
    permute(true, data, data, size);
}

const std::vector<PermuteForm>& permuteForms() {
    return forms().available;
}

void permuteWith(PermuteForm form, bool decode, const uint8_t* from, uint8_t* to, size_t size) {
    run(form, decode, from, to, size);
}

}  // namespace pst
