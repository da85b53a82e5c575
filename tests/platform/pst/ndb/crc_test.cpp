#include <gtest/gtest.h>

#include <random>

#include "platform/pst/ndb/crc.h"
#include "platform/pst/ndb/crypt.h"
#include "platform/pst/ndb/ndb_types.h"

namespace pst {
namespace {

// Bitwise form of the same CRC, to hold the table-driven one against.
uint32_t slowCrc(const uint8_t* p, size_t n) {
    uint32_t c = 0;
    for (size_t i = 0; i < n; ++i) {
        c ^= p[i];
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    }
    return c;
}

TEST(Crc, MatchesBitwiseDefinitionAtEveryLengthAndAlignment) {
    std::mt19937 rng(7);
    std::vector<uint8_t> data(300);
    for (auto& b : data) b = uint8_t(rng());
    for (size_t start : {0, 1, 3, 7})
        for (size_t n = 0; n + start <= data.size(); n += 13) {
            SCOPED_TRACE(std::to_string(start) + "+" + std::to_string(n));
            EXPECT_EQ(slowCrc(data.data() + start, n), crc32(data.data() + start, n));
        }
    // Block-sized runs, where the folded form takes over for all but the last bytes, and a
    // CRC carried on from a first part.
    std::vector<uint8_t> block(8192 + 64);
    for (auto& b : block) b = uint8_t(rng());
    for (size_t n : {64, 79, 128, 191, 4096, 8176, 8192 + 61}) {
        SCOPED_TRACE("block " + std::to_string(n));
        EXPECT_EQ(slowCrc(block.data() + 3, n), crc32(block.data() + 3, n));
        size_t half = n / 2;
        EXPECT_EQ(slowCrc(block.data(), n),
                  crc32(block.data() + half, n - half, crc32(block.data(), half)));
    }
    // Not zlib's CRC: it starts from 0 and is not inverted, so zeros give zero.
    std::vector<uint8_t> zeros(496, 0);
    EXPECT_EQ(0u, crc32(zeros.data(), zeros.size()));
}

TEST(Permute, EncodesAsOutlookAndDecodesBack) {
    std::vector<uint8_t> all(256);
    for (int i = 0; i < 256; ++i) all[i] = uint8_t(i);
    auto enc = all;
    permuteEncode(enc.data(), enc.size());
    EXPECT_EQ(65, enc[0]);
    EXPECT_EQ(61, enc[255]);
    std::vector<bool> seen(256);
    for (uint8_t b : enc) seen[b] = true;
    EXPECT_EQ(256, std::count(seen.begin(), seen.end(), true));  // a permutation
    permuteDecode(enc.data(), enc.size());
    EXPECT_EQ(all, enc);
}

TEST(Signature, XorsOffsetAndBidIntoSixteenBits) {
    EXPECT_EQ(0x4E0B, computeSig(0x4200, 0xC0B));  // the DList page of an Outlook-made file
    EXPECT_EQ(0, computeSig(0x12345678, 0x12345678));
}

}  // namespace
}  // namespace pst
