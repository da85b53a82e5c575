#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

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

// Every vector form this processor runs gives the bytes of the table look-up: each length up to
// a few vectors (the tails and the lengths below one vector), unaligned starts, into another
// buffer and in place, both directions.
TEST(Permute, EveryFormMatchesTheTableLookUp) {
    std::mt19937 rng(5);
    std::vector<uint8_t> data(4096 + 200);
    for (auto& b : data) b = uint8_t(rng());
    std::vector<size_t> lengths;
    for (size_t n = 0; n <= 200; ++n) lengths.push_back(n);
    for (size_t n : {511, 4096, 4096 + 63}) lengths.push_back(n);
    for (PermuteForm form : permuteForms()) {
        for (bool decode : {false, true}) {
            for (size_t start : {0, 1, 7}) {
                for (size_t n : lengths) {
                    SCOPED_TRACE(std::to_string(int(form)) + (decode ? " decode " : " encode ") +
                                 std::to_string(start) + "+" + std::to_string(n));
                    const uint8_t* in = data.data() + start;
                    std::vector<uint8_t> expected(n + 1, 0xAA), got(n + 1, 0xAA);
                    permuteWith(PermuteForm::Scalar, decode, in, expected.data(), n);
                    permuteWith(form, decode, in, got.data(), n);
                    ASSERT_EQ(expected, got);  // the byte after the run is left alone
                    std::vector<uint8_t> inPlace(in, in + n);
                    permuteWith(form, decode, inPlace.data(), inPlace.data(), n);
                    ASSERT_TRUE(std::equal(inPlace.begin(), inPlace.end(), expected.begin()));
                }
            }
        }
    }
    EXPECT_EQ(PermuteForm::Scalar, permuteForms().front());
}

TEST(Signature, XorsOffsetAndBidIntoSixteenBits) {
    EXPECT_EQ(0x4E0B, computeSig(0x4200, 0xC0B));  // the DList page of an Outlook-made file
    EXPECT_EQ(0, computeSig(0x12345678, 0x12345678));
}

}  // namespace
}  // namespace pst
