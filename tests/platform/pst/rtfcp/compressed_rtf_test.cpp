/*
 * Checks the compressed RTF codec in both directions: two fixed examples must decode to their text
 * and encode back to the same bytes, and values of the uncompressed type must read. Inputs of many
 * shapes must round-trip and shrink, and damaged values must raise FormatError. The helpers
 * rewrite header fields as these tests lay them out: a 16-byte header with at offset 0 a size
 * counting the bytes after that field, the raw size at 4, the type at 8, and at 12 a CRC over
 * everything from offset 16. Tests that damage a value call fixSizes and fixCrc afterwards, so the
 * header checks pass and the decoder itself meets the damage.
 */
#include "platform/pst/rtfcp/compressed_rtf.h"

#include <gtest/gtest.h>

#include <random>

using base::Bytes;
using base::FormatError;
using pst::compressRtf;
using pst::decompressRtf;

namespace {

// The worked examples of MS-OXRTFCP 3.1.1 and 3.1.2: the first uses references into the
// initial dictionary, the second a reference that overlaps the bytes it writes.
struct Example {
    const char* name;
    std::string rtf;
    Bytes compressed;
};

// Built once on the first call and returned by reference, so both example tests loop over the same
// list.
const std::vector<Example>& examples() {
    static const std::vector<Example> list = {
        {"dictionary references",
         "{\\rtf1\\ansi\\ansicpg1252\\pard hello world}\r\n",
         {0x2d, 0x00, 0x00, 0x00, 0x2b, 0x00, 0x00, 0x00, 0x4c, 0x5a, 0x46, 0x75, 0xf1, 0xc5, 0xc7,
          0xa7, 0x03, 0x00, 0x0a, 0x00, 0x72, 0x63, 0x70, 0x67, 0x31, 0x32, 0x35, 0x42, 0x32, 0x0a,
          0xf3, 0x20, 0x68, 0x65, 0x6c, 0x09, 0x00, 0x20, 0x62, 0x77, 0x05, 0xb0, 0x6c, 0x64, 0x7d,
          0x0a, 0x80, 0x0f, 0xa0}},
        {"overlapping run",
         "{\\rtf1 WXYZWXYZWXYZWXYZWXYZ}",
         {0x1a, 0x00, 0x00, 0x00, 0x1c, 0x00, 0x00, 0x00, 0x4c, 0x5a, 0x46, 0x75, 0xe2, 0xd4, 0x4b,
          0x51, 0x41, 0x00, 0x04, 0x20, 0x57, 0x58, 0x59, 0x5a, 0x0d, 0x6e, 0x7d, 0x01, 0x0e, 0xb0}},
    };
    return list;
}

// Writes v little-endian over the four bytes at offset at, so the value must already be at least
// at + 4 bytes long.
void setLe32(Bytes& b, size_t at, uint32_t v) { base::putLe32(b.data() + at, v); }
void fixCrc(Bytes& b) {
    // Must run after any change to the bytes past the header, or the CRC check rejects the value
    // before decoding starts.
    setLe32(b, 12, pst::rtfCrc(base::ByteView(b).subspan(16)));
}
// The stored size leaves out its own four bytes: a 16-byte header plus 18 bytes of RTF makes 34
// bytes and a stored 30.
void fixSizes(Bytes& b) { setLe32(b, 0, uint32_t(b.size() - 4)); }

// RTF-like text with a vocabulary, so that matches of every length and distance occur.
std::string sampleRtf(size_t size, uint32_t seed) {
    static const char* words[] = {"\\par ", "\\b ", "\\b0 ", "the ", "message ", "Lotus ",
                                  "Notes ", "{\\i ", "} ", "\\'e9", "\\u8364?", "calendar ",
                                  "\\tab ", "x", "0123456789", "\r\n"};
    std::mt19937 rng(seed);
    std::string s = "{\\rtf1\\ansi\\ansicpg1252\\deff0 ";
    while (s.size() < size) s += words[rng() % std::size(words)];
    s.resize(size);
    return s;
}

}  // namespace

TEST(CompressedRtf, DecodesTheWorkedExamples) {
    for (const Example& e : examples()) {
        SCOPED_TRACE(e.name);
        EXPECT_EQ(e.rtf, decompressRtf(e.compressed));
    }
}

TEST(CompressedRtf, CompressesTheWorkedExamplesByteForByte) {
    for (const Example& e : examples()) {
        SCOPED_TRACE(e.name);
        EXPECT_EQ(e.compressed, compressRtf(e.rtf));
    }
}

TEST(CompressedRtf, ReadsUncompressedValues) {
    const std::string rtf = "{\\rtf1\\ansi plain}";
    // Sixteen zero bytes for the header; the raw size written next, 18 here, tells the decoder
    // where the RTF ends.
    Bytes value(16);
    setLe32(value, 4, uint32_t(rtf.size()));
    setLe32(value, 8, 0x414C454D);  // "MELA", CRC zero
    value.insert(value.end(), rtf.begin(), rtf.end());
    fixSizes(value);
    EXPECT_EQ(rtf, decompressRtf(value));

    // Padding after the RTF is not part of it.
    value.push_back('!');
    // The stored size now counts the padding byte, 31 instead of 30, while the raw size still says
    // 18.
    fixSizes(value);
    EXPECT_EQ(rtf, decompressRtf(value));
}

TEST(CompressedRtf, RoundTripsInputsOfEveryShape) {
    std::string allBytes;
    for (int i = 0; i < 256; ++i) allBytes += char(i);
    std::string farRepeats = sampleRtf(20000, 7);
    // The same 17 bytes at distances 4094, 4095 and 4096: the window's edge.
    const std::string motif = "<<exactly17bytes>";
    // Replacing 17 bytes with 17 keeps the text at 20000 bytes; the last copy starts at 17285 and
    // ends well inside it.
    for (size_t at : {5000u, 5000u + 4094u, 5000u + 4094u + 4095u, 5000u + 4094u + 4095u + 4096u})
        farRepeats.replace(at, motif.size(), motif);

    struct Case {
        const char* name;
        std::string rtf;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"empty", ""},
             {"one byte", "{"},
             {"initial dictionary text", "{\\rtf1\\ansi\\mac\\deff0\\deftab720{\\fonttbl;}"},
             {"every byte value", allBytes + allBytes},
             {"one byte repeated", std::string(100000, 'a')},
             {"zeros", std::string(10000, '\0')},
             {"window edge", farRepeats},
             {"large RTF", sampleRtf(3 << 20, 1)},
         }) {
        SCOPED_TRACE(c.name);
        const Bytes packed = compressRtf(c.rtf);
        EXPECT_EQ(c.rtf, decompressRtf(packed));
        // Only the four cases over 1000 bytes are held to a ratio; the 512 bytes of every byte
        // value are not.
        if (c.rtf.size() > 1000) {
            EXPECT_LT(packed.size(), c.rtf.size() / 2) << "not compressed";
        }
    }
}

// The good value holds 3000 bytes of RTF, so the raw-size cases 2999 and 3001 are one off on each
// side.
TEST(CompressedRtf, RefusesCorruptValues) {
    const Bytes good = compressRtf(sampleRtf(3000, 3));
    struct Case {
        const char* name;
        std::function<void(Bytes&)> damage;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"shorter than the header", [](Bytes& b) { b.resize(15); }},
             {"size beyond the value", [](Bytes& b) { setLe32(b, 0, uint32_t(b.size())); }},
             {"size below the header", [](Bytes& b) { setLe32(b, 0, 11); }},
             {"unknown type", [](Bytes& b) { setLe32(b, 8, 0x12345678); }},
             {"flipped content byte", [](Bytes& b) { b[40] ^= 0x10; }},
             {"absurd raw size", [](Bytes& b) { setLe32(b, 4, 0xFFFFFFF0); }},
             {"raw size beyond any expansion", [](Bytes& b) { setLe32(b, 4, 50 * 1000 * 1000); }},
             {"raw size too small", [](Bytes& b) { setLe32(b, 4, 2999); }},
             {"raw size too large", [](Bytes& b) { setLe32(b, 4, 3001); }},
             {"contents cut short",
              [](Bytes& b) {
                  // Sizes and CRC are made to match the shortened value, so only the decoder can
                  // notice that the stream ends early.
                  b.resize(b.size() / 2);
                  fixSizes(b);
                  fixCrc(b);
              }},
             {"cut inside a reference",
              [](Bytes& b) {
                  b = compressRtf(std::string(100, 'a'));
                  b.resize(b.size() - 1);  // drops half of the end reference
                  fixSizes(b);
                  fixCrc(b);
              }},
             {"uncompressed shorter than its raw size",
              [](Bytes& b) {
                  // Switches to the uncompressed type; the raw size then claims every byte of the
                  // value, 16 more than follow the header.
                  setLe32(b, 8, 0x414C454D);
                  setLe32(b, 4, uint32_t(b.size()));
              }},
         }) {
        SCOPED_TRACE(c.name);
        Bytes bad = good;
        c.damage(bad);
        // Any other exception type, or none at all, fails the case.
        EXPECT_THROW(decompressRtf(bad), FormatError);
    }
}

// Each of the 3000 rounds starts from the same good value and applies one to four damages in a
// row.
TEST(CompressedRtf, RandomDamageNeverReadsOutOfBounds) {
    // With the CRC and sizes made to match, damaged streams reach the decoder itself; under the
    // sanitizers any read or write outside the buffers fails the test.
    const Bytes good = compressRtf(sampleRtf(2000, 5));
    std::mt19937 rng(11);
    for (int round = 0; round < 3000; ++round) {
        Bytes bad = good;
        for (int n = 1 + int(rng() % 4); n > 0; --n) {
            switch (rng() % 3) {
            case 0:
                // A value of exactly 16 bytes has no content to change, and the modulo would
                // divide by zero.
                if (bad.size() > 16) bad[16 + rng() % (bad.size() - 16)] = uint8_t(rng());
                break;
            // Cuts to between 16 bytes and the current length; since the value never drops below
            // 16, the modulo base is at least 1.
            case 1: bad.resize(16 + rng() % (bad.size() - 15)); break;
            case 2: setLe32(bad, 4, rng() % 20000); break;
            }
        }
        fixSizes(bad);
        fixCrc(bad);
        try {
            // A value that decodes must give exactly the raw size its header declares; FormatError
            // is the only failure let through.
            EXPECT_EQ(base::le32(bad.data() + 4), decompressRtf(bad).size());
        } catch (const FormatError&) {
        }
    }
}
