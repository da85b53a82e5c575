/*
 * Checks that ByteReader reads little-endian integers and throws FormatError on any read, skip or
 * seek past the end, and that what ByteWriter writes reads back the same.
 */
#include "platform/base/bytes.h"

#include <gtest/gtest.h>

using namespace base;

TEST(ByteReader, ReadsLittleEndianAndRefusesToRunPastTheEnd) {
    const Bytes data = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07};
    ByteReader r(data);
    EXPECT_EQ(0x01u, r.u8());
    // The bytes 0x02 and 0x03 give 0x0302 because the low byte comes first.
    EXPECT_EQ(0x0302u, r.u16());
    EXPECT_EQ(0x07060504u, r.u32());
    EXPECT_TRUE(r.atEnd());
    EXPECT_THROW(r.u8(), FormatError);

    ByteReader s(data);
    s.skip(5);
    EXPECT_THROW(s.u32(), FormatError);
    EXPECT_EQ(5u, s.pos()) << "a failed read leaves the position where it was";
    EXPECT_THROW(s.seek(8), FormatError);
    // The largest possible count must throw too, so a position plus a count that would overflow is
    // refused.
    EXPECT_THROW(s.bytes(size_t(-1)), FormatError);
}

TEST(ByteWriter, WritesWhatTheReaderReads) {
    Bytes out;
    ByteWriter w(out);
    w.u8(0xAB);
    w.u16(0x1234);
    w.u64(0x0102030405060708ull);
    w.align(4);
    // The writes take 1 + 2 + 8 = 11 bytes, and align(4) pads them to 12.
    EXPECT_EQ(12u, out.size());
    ByteReader r(out);
    EXPECT_EQ(0xABu, r.u8());
    EXPECT_EQ(0x1234u, r.u16());
    EXPECT_EQ(0x0102030405060708ull, r.u64());
}
