#include "platform/pst/ltp/heap.h"

#include <gtest/gtest.h>

#include <functional>

#include "hex.h"

namespace pst {
namespace {

using base::Bytes;
using base::FormatError;

// One block: HNHDR (page map at 0x16, PC, user root HID 0x20), allocations of 4 and 6 bytes,
// page map with cAlloc 2, cFree 0 and offsets 12, 16, 22.
const char* kOneBlockHeap =
    "16 00 EC BC 20 00 00 00 00 00 00 00"
    "01 02 03 04"
    "0A 0B 0C 0D 0E 0F"
    "02 00 00 00 0C 00 10 00 16 00";

TEST(Heap, ReadsAllocationsOfAHandBuiltBlock) {
    NodeData node;
    node.blocks.push_back(fromHex(kOneBlockHeap));
    Heap heap(node);
    EXPECT_EQ(bTypePC, heap.clientSig());
    EXPECT_EQ(0x20u, heap.userRoot());
    EXPECT_EQ(fromHex("01 02 03 04"), Bytes(heap.get(0x20).begin(), heap.get(0x20).end()));
    EXPECT_EQ(fromHex("0A 0B 0C 0D 0E 0F"), heap.read(0x40));
    EXPECT_TRUE(heap.read(0).empty());
}

TEST(Heap, RejectsHidsThatNameNoAllocation) {
    NodeData node;
    node.blocks.push_back(fromHex(kOneBlockHeap));
    Heap heap(node);
    for (Hid hid : {0x0u, 0x60u, 0x10020u, 0x21u, 0xFFE0u}) {
        SCOPED_TRACE(hid);
        EXPECT_THROW(heap.get(hid), FormatError);
    }
    EXPECT_THROW(heap.read(0x3F), FormatError);  // a subnode the node does not have
}

TEST(Heap, RejectsCorruptStructure) {
    struct Case {
        const char* name;
        std::function<void(NodeData&)> corrupt;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"no blocks", [](NodeData& n) { n.blocks.clear(); }},
             {"wrong signature", [](NodeData& n) { n.blocks[0][2] = 0xEB; }},
             {"page map past the end", [](NodeData& n) { n.blocks[0][0] = 0x40; }},
             {"page map inside the header", [](NodeData& n) { n.blocks[0][0] = 0x04; }},
             {"too many allocations", [](NodeData& n) { n.blocks[0][0x16] = 9; }},
             {"allocation past the page map", [](NodeData& n) { n.blocks[0][0x1E] = 0x30; }},
             {"allocation inside the header", [](NodeData& n) { n.blocks[0][0x1A] = 0x02; }},
             {"decreasing offsets",
              [](NodeData& n) {
                  n.blocks[0][0x1A] = 0x10;
                  n.blocks[0][0x1C] = 0x0E;
              }},
             {"block shorter than its header", [](NodeData& n) { n.blocks.push_back({0x02}); }},
             {"second block's page map outside",
              [](NodeData& n) { n.blocks.push_back(fromHex("10 00 00 00 00 00")); }},
         }) {
        SCOPED_TRACE(c.name);
        NodeData node;
        node.blocks.push_back(fromHex(kOneBlockHeap));
        c.corrupt(node);
        EXPECT_THROW(Heap{node}, FormatError);
    }
}

TEST(HeapWriter, WritesTheHandBuiltBlock) {
    HeapWriter w(bTypePC);
    EXPECT_EQ(0x20u, w.allocate(fromHex("01 02 03 04")));
    EXPECT_EQ(0x40u, w.allocate(fromHex("0A 0B 0C 0D 0E 0F")));
    w.setUserRoot(0x20);
    std::vector<Bytes> blocks = w.finish();
    ASSERT_EQ(1u, blocks.size());
    EXPECT_EQ(fromHex(kOneBlockHeap), blocks[0]);
}

TEST(HeapWriter, PacksAllocationsIntoBlocksWithTheirHeaders) {
    // 1000-byte allocations fill 8 to a block; 1200 of them reach past blocks 8 and 136, which
    // start with the 66-byte HNBITMAPHDR.
    HeapWriter w(bTypeTC);
    std::vector<Hid> hids;
    for (int i = 0; i < 1200; ++i) hids.push_back(w.allocate(Bytes(1000, uint8_t(i))));
    NodeData node;
    node.blocks = w.finish();
    ASSERT_GT(node.blocks.size(), 137u);
    Heap heap(node);
    for (size_t i = 0; i < hids.size(); ++i) {
        base::ByteView v = heap.get(hids[i]);
        ASSERT_EQ(1000u, v.size());
        ASSERT_EQ(uint8_t(i), v[0]);
        ASSERT_EQ(uint8_t(i), v[999]);
    }
    for (size_t b = 0; b < node.blocks.size(); ++b) {
        SCOPED_TRACE(b);
        EXPECT_LE(node.blocks[b].size(), kMaxBlockData);
        size_t ibHnpm = base::le16(node.blocks[b].data());
        size_t firstAlloc = base::le16(node.blocks[b].data() + ibHnpm + 4);
        size_t expected = b == 0 ? 12 : (b == 8 || b == 136) ? 66 : 2;
        EXPECT_EQ(expected, firstAlloc);
    }
}

TEST(HeapWriter, CopiedWriterFinishesLikeTheOriginalInBlocksOfTheirSize) {
    // A large table copies its kept writer at every write; a copy's blocks have no room beyond
    // their bytes, and the page map must not double that room while the NDB has yet to store
    // them. Odd-sized allocations leave a padding byte before the page map.
    HeapWriter w(bTypeTC);
    for (int i = 0; i < 100; ++i) w.allocate(Bytes(999, uint8_t(i)));
    HeapWriter copy = w;
    std::vector<Bytes> fromCopy = copy.finish();
    EXPECT_EQ(w.finish(), fromCopy);
    for (size_t b = 0; b < fromCopy.size(); ++b) {
        SCOPED_TRACE(b);
        EXPECT_EQ(0, base::le16(fromCopy[b].data()) % 2);
        EXPECT_EQ(fromCopy[b].size(), fromCopy[b].capacity());
    }
}

TEST(HeapWriter, RecordsFillLevels) {
    // Two allocations in one block: 12 + a + b + page map of 10 bytes; the rest is free.
    struct Case {
        size_t a, b;
        uint8_t level;
    };
    for (const Case& c : std::initializer_list<Case>{
             {2000, 2570, 0x0},  // 3584 free
             {2000, 2571, 0x1},  // 3583
             {2594, 3000, 0x1},  // 2560
             {3000, 2595, 0x2},  // 2559
             {3580, 3580, 0x7},  // 994
         }) {
        SCOPED_TRACE(c.a + c.b);
        HeapWriter w(bTypePC);
        w.allocate(Bytes(c.a));
        w.allocate(Bytes(c.b));
        auto blocks = w.finish();
        ASSERT_EQ(1u, blocks.size());
        EXPECT_EQ(c.level, blocks[0][8] & 0x0F);
    }
    // Block 0 with 6 bytes free (after a padding byte) reads 0xF; block 1 sits in the high nibble
    // of the same byte.
    HeapWriter w(bTypePC);
    w.allocate(Bytes(3580));
    w.allocate(Bytes(3580));
    w.allocate(Bytes(985));
    w.allocate(Bytes(100));
    auto blocks = w.finish();
    ASSERT_EQ(2u, blocks.size());
    EXPECT_EQ(kMaxBlockData - 6, blocks[0].size());
    EXPECT_EQ(0x0F, blocks[0][8]);
}

TEST(HeapWriter, StartsANewBlockAfter2047Allocations) {
    // hidIndex has 11 bits.
    HeapWriter w(bTypePC);
    Hid last = 0;
    for (int i = 0; i < 2048; ++i) last = w.allocate(size_t(0));
    EXPECT_EQ(makeHid(1, 1), last);
    NodeData node;
    node.blocks = w.finish();
    Heap heap(node);
    EXPECT_TRUE(heap.get(makeHid(0, 2047)).empty());
    EXPECT_THROW(heap.get(makeHid(1, 2)), FormatError);
}

TEST(HeapWriter, AllocationLimitIs3580Bytes) {
    HeapWriter w(bTypePC);
    EXPECT_NO_THROW(w.allocate(Bytes(kMaxHeapAlloc)));
    EXPECT_THROW(w.allocate(Bytes(kMaxHeapAlloc + 1)), std::length_error);
}

TEST(DataNode, SplitsIntoFullBlocks) {
    NodeData n = dataNode(Bytes(2 * kMaxBlockData + 1, 7));
    ASSERT_EQ(3u, n.blocks.size());
    EXPECT_EQ(kMaxBlockData, n.blocks[0].size());
    EXPECT_EQ(1u, n.blocks[2].size());
    EXPECT_TRUE(dataNode({}).blocks.empty());
}

}  // namespace
}  // namespace pst
