#include "platform/pst/ndb/crypt.h"

#include <array>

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

}  // namespace

void permuteEncode(uint8_t* data, size_t size) {
    substitute(kEncode, data, data, size);
}

void permuteEncode(const uint8_t* from, uint8_t* to, size_t size) {
    substitute(kEncode, from, to, size);
}

void permuteDecode(uint8_t* data, size_t size) {
    substitute(kDecode, data, data, size);
}

}  // namespace pst
