/*
 * Tests the property context reader and writer against a block laid out by hand, which both must
 * match byte for byte. Round trips through writePropertyContext and readPropertyContext then cover
 * every value type. Other tests pin where a value is stored: inline in its BTH record, as a heap
 * item, or in a subnode once it passes 3580 bytes. They also cover many properties spread over
 * heap blocks and BTH levels, and tags or bytes that must fail with std::invalid_argument or
 * base::FormatError.
 */
#include "platform/pst/ltp/property_context.h"

#include <gtest/gtest.h>

#include "hex.h"
#include "platform/pst/ltp/bth.h"
#include "platform/pst/ltp/heap.h"

namespace pst {
namespace {

using base::Bytes;
using base::FormatError;

// A PC laid out by hand: HNHDR with the BTHHEADER as user root (HID 0x20), the subject
// "Hi" (0x40), a delivery time (0x60) and the leaf of four PROP records (0x80); importance
// and "has attachments" sit inline in their records.
const char* kHandBuiltPc =
    "40 00 EC BC 20 00 00 00 00 00 00 00"
    "B5 02 06 00 80 00 00 00"
    "48 00 69 00"
    "00 80 3E D5 DE B1 9D 01"
    "17 00 03 00 01 00 00 00"
    "37 00 1F 00 40 00 00 00"
    "06 0E 40 00 60 00 00 00"
    "1B 0E 0B 00 01 00 00 00"
    "04 00 00 00 0C 00 14 00 18 00 20 00 40 00";

// The long and the boolean fit in their records' 4-byte HNID slot. The subject and the 8-byte time
// are heap items at HIDs 0x40 and 0x60.
PropertyMap handBuiltProps() {
    return {
        {PropTag(0x0017, PT_LONG), PropValue::longValue(1)},
        {PropTag(0x0037, PT_UNICODE), PropValue::unicode("Hi")},
        {PropTag(0x0E06, PT_SYSTIME), PropValue::sysTime(FileTime{0x019DB1DED53E8000})},
        {PropTag(0x0E1B, PT_BOOLEAN), PropValue::boolean(true)},
    };
}

// The page map at the block's end lists four allocations, starting at 0x0C, 0x14, 0x18 and 0x20
// and ending at 0x40. A HID's bits above the low five give the index, so 0x20 is the first
// allocation and 0x80 the fourth.
TEST(PropertyContext, ReadsAHandBuiltContext) {
    NodeData node;
    node.blocks.push_back(fromHex(kHandBuiltPc));
    EXPECT_EQ(handBuiltProps(), readPropertyContext(node));
}

// The writer must choose the same HIDs, allocation order and page map as the hand layout, giving a
// single identical block.
TEST(PropertyContext, WritesTheSameBytes) {
    NodeData node = writePropertyContext(handBuiltProps());
    ASSERT_EQ(1u, node.blocks.size());
    EXPECT_EQ(fromHex(kHandBuiltPc), node.blocks[0]);
    EXPECT_TRUE(node.subnodes.empty());
}

TEST(PropertyContext, RoundTripsEveryType) {
    Guid g;
    g.bytes[0] = 0x11;
    g.bytes[15] = 0xFF;
    PropertyMap props;
    // Consecutive IDs from 0x6600 give each value its own tag, with the tag's type taken from the
    // value, so the writer's type check passes.
    uint16_t id = 0x6600;
    // The list ends with a default-constructed PropValue() next to every typed constructor, and
    // that one must round trip too.
    for (const PropValue& v : {
             PropValue::shortValue(-7),
             PropValue::longValue(-70000),
             PropValue::boolean(false),
             PropValue::boolean(true),
             PropValue::floatValue(0.25f),
             PropValue::error(0x80040107),
             PropValue::i8(0x0102030405060708),
             PropValue::currency(-5),
             PropValue::doubleValue(3.5),
             PropValue::appTime(45000.5),
             PropValue::sysTime(FileTime{0x01D9000000000000}),
             PropValue::unicode("Gr\xC3\xBC\xC3\x9F"
                                "e \xE2\x9C\x93"),
             PropValue::unicode(""),
             PropValue::string8(Bytes{'a', 'b'}),
             PropValue::binary(Bytes{0, 0xFF, 0}),
             PropValue::binary({}),
             PropValue::clsid(g),
             PropValue::object(ObjectRef{0x25, 12345}),
             PropValue::mvShort({1, 2, 3}),
             PropValue::mvLong({-1, 0, 1}),
             PropValue::mvI8({1ll << 40}),
             PropValue::mvDouble({1.0, 2.0}),
             PropValue::mvSysTime({FileTime{1}, FileTime{2}}),
             PropValue::mvClsid({g, Guid{}}),
             PropValue::mvUnicode({"one", "", "three"}),
             PropValue::mvString8({Bytes{'x'}}),
             PropValue::mvBinary({Bytes{1, 2}, Bytes{}}),
             PropValue::raw(PT_SVREID, Bytes{1, 2, 3, 4, 5}),
             PropValue(),
         }) {
        props.emplace(PropTag(id++, v.type()), v);
    }
    EXPECT_EQ(props, readPropertyContext(writePropertyContext(props)));
}

TEST(PropertyContext, PlacesValuesInTheHeapOrInSubnodes) {
    struct Case {
        const char* name;
        PropValue value;
        bool subnode;
    };
    // 3580 bytes is the largest value kept in the heap. A 3580-byte binary stays there and a
    // 3581-byte one moves out. In UTF-16, 1790 characters take 3580 bytes and 1791 take 3582.
    for (const Case& c : std::initializer_list<Case>{
             {"3580-byte binary", PropValue::binary(Bytes(3580, 1)), false},
             {"3581-byte binary", PropValue::binary(Bytes(3581, 2)), true},
             {"1790 characters", PropValue::unicode(std::string(1790, 'a')), false},
             {"1791 characters", PropValue::unicode(std::string(1791, 'b')), true},
             {"1 MB binary", PropValue::binary(Bytes(1 << 20, 3)), true},
             {"multi-valued over 3580 bytes", PropValue::mvBinary({Bytes(2000, 4), Bytes(2000, 5)}),
              true},
             {"empty binary", PropValue::binary({}), false},
             {"empty string", PropValue::unicode(""), false},
         }) {
        SCOPED_TRACE(c.name);
        PropertyMap props = {{PropTag(0x3701, c.value.type()), c.value},
                             {PropTag(0x0E08, PT_LONG), PropValue::longValue(9)}};
        NodeData node = writePropertyContext(props);
        // A subnode appears only for the oversized value; the long property beside it is always
        // stored in the heap or inline.
        EXPECT_EQ(c.subnode ? 1u : 0u, node.subnodes.size());
        if (c.subnode) {
            const auto& [nid, sub] = *node.subnodes.begin();
            // The subnode's NID must carry the LTP type in its low five bits.
            EXPECT_EQ(NID_TYPE_LTP, nid & 0x1F);
            // No data block may exceed kMaxBlockData, and together the blocks must hold the whole
            // encoded value.
            for (const Bytes& b : sub.blocks) EXPECT_LE(b.size(), kMaxBlockData);
            EXPECT_EQ(c.value.encode().size(), sub.dataSize());
        }
        if (c.value.encode().empty()) {
            // No heap item for an empty value: HNID 0, as Outlook writes it.
            Heap heap(node);
            Bth bth(heap, heap.userRoot());
            auto record = bth.find(0x3701);
            ASSERT_TRUE(record.has_value());
            // The record data is the 2-byte type followed by the 4-byte HNID, so the HNID is read
            // at offset 2.
            EXPECT_EQ(0u, base::le32(record->data() + 2));
        }
        EXPECT_EQ(props, readPropertyContext(node));
    }
}

TEST(PropertyContext, ManyPropertiesSpanBlocksAndBthLevels) {
    // 600 records overflow one BTH leaf (447); 600 values of 200 bytes fill 15 heap blocks.
    PropertyMap props;
    for (uint16_t i = 0; i < 600; ++i) {
        props.emplace(PropTag(uint16_t(0x8000 + i), PT_BINARY),
                      PropValue::binary(Bytes(200, uint8_t(i))));
    }
    NodeData node = writePropertyContext(props);
    // More than ten blocks shows the heap really spread over many blocks.
    EXPECT_GT(node.blocks.size(), 10u);
    EXPECT_EQ(props, readPropertyContext(node));
}

TEST(PropertyContext, WriterRejectsInconsistentTags) {
    // The first call gives a value whose type differs from its tag's type. The second gives two
    // tags with one ID but different types.
    EXPECT_THROW(writePropertyContext({{PropTag(0x0037, PT_UNICODE), PropValue::longValue(1)}}),
                 std::invalid_argument);
    EXPECT_THROW(writePropertyContext({{PropTag(0x0037, PT_UNICODE), PropValue::unicode("a")},
                                       {PropTag(0x0037, PT_STRING8), PropValue::string8({})}}),
                 std::invalid_argument);
}

TEST(PropertyContext, ReaderRejectsBrokenContexts) {
    NodeData missingSubnode =
        writePropertyContext({{PropTag(0x1000, PT_BINARY), PropValue::binary(Bytes(5000))}});
    // Without its subnode, the 5000-byte value's HNID names nothing the reader can find.
    missingSubnode.subnodes.clear();
    EXPECT_THROW(readPropertyContext(missingSubnode), FormatError);

    NodeData notPc;
    notPc.blocks.push_back(fromHex(kHandBuiltPc));
    // Byte 3 of the HNHDR is the client signature, and bTypeTC there no longer marks a property
    // context.
    notPc.blocks[0][3] = bTypeTC;
    EXPECT_THROW(readPropertyContext(notPc), FormatError);

    NodeData wrongRecordSize;
    wrongRecordSize.blocks.push_back(fromHex(kHandBuiltPc));
    // The normal value is 6, the 2-byte type plus the 4-byte HNID.
    wrongRecordSize.blocks[0][14] = 4;  // cbEnt
    EXPECT_THROW(readPropertyContext(wrongRecordSize), FormatError);

    NodeData badHid;
    badHid.blocks.push_back(fromHex(kHandBuiltPc));
    badHid.blocks[0][0x2C] = 0xA0;  // the subject's HID names no allocation
    EXPECT_THROW(readPropertyContext(badHid), FormatError);

    NodeData badTime;
    badTime.blocks.push_back(fromHex(kHandBuiltPc));
    // A PT_SYSTIME needs 8 bytes, so an item of 4 must be refused.
    badTime.blocks[0][0x34] = 0x40;  // the delivery time points at the 4-byte subject
    EXPECT_THROW(readPropertyContext(badTime), FormatError);
}

}  // namespace
}  // namespace pst
