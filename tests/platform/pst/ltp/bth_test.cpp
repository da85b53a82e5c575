/*
 * Tests the BTH reader and writer against each other and against broken input. Records with known
 * keys are written through a HeapWriter into heap blocks, loaded back as a Heap, then walked and
 * searched with Bth, and the tree depth each size gives is checked. A second test hand-builds a
 * header and one node inside a heap and expects every malformed tree to raise FormatError, either
 * when the Bth is built or during its walk.
 */
#include "platform/pst/ltp/bth.h"

#include <gtest/gtest.h>

#include "hex.h"

namespace pst {
namespace {

using base::Bytes;
using base::ByteView;
using base::FormatError;

// `count` records with keys 0, 3, 6, ... (little-endian in cbKey bytes) and data derived from
// the key.
Bytes makeRecords(uint8_t cbKey, uint8_t cbEnt, size_t count) {
    Bytes out;
    for (size_t i = 0; i < count; ++i) {
        // Keys step by 3, so keys such as 1 or count*3 are known to be absent; bytes past the
        // eighth of a 16-byte key stay zero.
        uint64_t key = i * 3;
        for (size_t b = 0; b < cbKey; ++b) out.push_back(b < 8 ? uint8_t(key >> (8 * b)) : 0);
        // The first data byte is i cut to a byte, which the lookups below compare against.
        for (size_t b = 0; b < cbEnt; ++b) out.push_back(uint8_t(i + b));
    }
    return out;
}

TEST(Bth, RoundTripsAcrossKeySizesAndLevels) {
    struct Case {
        uint8_t cbKey, cbEnt;
        size_t count;
        uint8_t levels;
    };
    for (const Case& c : std::initializer_list<Case>{
             {2, 6, 0, 0},
             {2, 6, 1, 0},
             {2, 6, 447, 0},  // one full leaf of 3576 bytes
             {2, 6, 448, 1},
             {4, 4, 100000, 1},  // a 100,000-row table's row index
             {8, 1, 1000, 1},
             {16, 32, 20000, 2},  // 74 records a leaf, 179 children a node
         }) {
        SCOPED_TRACE(std::to_string(c.cbKey) + "/" + std::to_string(c.cbEnt) + " x" +
                     std::to_string(c.count));
        Bytes records = makeRecords(c.cbKey, c.cbEnt, c.count);
        // The header's HID becomes the heap's user root, which is how the reader finds the tree
        // again.
        HeapWriter w(bTypeBTH);
        Hid header = writeBth(w, c.cbKey, c.cbEnt, records);
        w.setUserRoot(header);
        NodeData node;
        node.blocks = w.finish();
        Heap heap(node);
        Bth bth(heap, heap.userRoot());
        EXPECT_EQ(c.levels, bth.header().levels);
        Bytes seen;
        bth.forEach([&](ByteView key, ByteView data) {
            seen.insert(seen.end(), key.begin(), key.end());
            seen.insert(seen.end(), data.begin(), data.end());
        });
        EXPECT_EQ(records, seen);
        // find takes an integer key, so only trees with keys of up to eight bytes are searched,
        // for the first, middle and last record.
        if (c.cbKey <= 8 && c.count > 0) {
            for (size_t i : {size_t(0), c.count / 2, c.count - 1}) {
                auto found = bth.find(i * 3);
                ASSERT_TRUE(found.has_value()) << i;
                EXPECT_EQ(uint8_t(i), (*found)[0]);
            }
            EXPECT_FALSE(bth.find(1).has_value());
            EXPECT_FALSE(bth.find(c.count * 3).has_value());
        }
    }
}

// A heap holding BTHHEADER at 0x20 and one node at 0x40.
NodeData bthHeap(const char* header, const char* node) {
    HeapWriter w(bTypeBTH);
    // The header is allocated first, so it lands at HID 0x20 and the node at 0x40, matching the 40
    // 00 00 00 root field in the cases.
    w.setUserRoot(w.allocate(fromHex(header)));
    w.allocate(fromHex(node));
    NodeData n;
    n.blocks = w.finish();
    return n;
}

TEST(Bth, RejectsCorruptTrees) {
    struct Case {
        const char* name;
        const char* header;
        const char* node;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"wrong signature", "B4 02 06 00 40 00 00 00", "01 00 02 00 03 00 00 00"},
             {"short header", "B5 02 06 00", "01 00 02 00 03 00 00 00"},
             {"key size 3", "B5 03 05 00 40 00 00 00", "01 00 02 00 03 00 00 00"},
             {"data size 0", "B5 02 00 00 40 00 00 00", "01 00 02 00 03 00 00 00"},
             {"data size 33", "B5 02 21 00 40 00 00 00", "01 00 02 00 03 00 00 00"},
             {"partial record", "B5 02 06 00 40 00 00 00", "01 00 02 00 03 00 00"},
             {"root outside the heap", "B5 02 06 00 60 00 00 00", "01 00 02 00 03 00 00 00"},
             {"child outside the heap", "B5 02 06 01 40 00 00 00", "01 00 80 00 00 00"},
             // an intermediate node that names itself, 8 levels deep
             {"cyclic", "B5 02 06 08 40 00 00 00",
              "01 00 40 00 00 00 02 00 40 00 00 00 03 00 40 00 00 00"},
         }) {
        SCOPED_TRACE(c.name);
        NodeData node = bthHeap(c.header, c.node);
        Heap heap(node);
        // Either the constructor or the walk may throw, and both sit inside the expected block.
        EXPECT_THROW(
            {
                Bth bth(heap, heap.userRoot());
                bth.forEach([](ByteView, ByteView) {});
            },
            FormatError);
    }
}

}  // namespace
}  // namespace pst
