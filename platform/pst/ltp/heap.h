#pragma once
// Heap-on-node (HN): variable-size allocations packed into the data blocks of one node, each
// block ending in a page map of allocation offsets. MS-PST 2.3.1.
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "platform/base/bytes.h"
#include "platform/pst/ndb/ndb_types.h"
#include "platform/pst/ndb/node_data.h"

namespace pst {

// HID: hidType (5 bits, NID_TYPE_HID = 0), hidIndex (11 bits, 1-based), hidBlockIndex (16 bits).
// MS-PST 2.3.1.1
using Hid = uint32_t;

// An HNID is a HID when its low five bits are 0 (NID_TYPE_HID), otherwise a subnode NID.
inline bool isHid(uint32_t hnid) {
    return (hnid & 0x1F) == 0;
}
inline Hid makeHid(uint32_t blockIndex, uint32_t index) {
    return blockIndex << 16 | index << 5;
}

// Client signatures (bClientSig) of the heap's owner. MS-PST 2.3.1.2
constexpr uint8_t bTypeTC = 0x7C;
constexpr uint8_t bTypeBTH = 0xB5;
constexpr uint8_t bTypePC = 0xBC;

// The largest single heap allocation (MS-PST 2.3.1.1); larger values go to subnodes.
constexpr size_t kMaxHeapAlloc = 3580;

// Reads a heap from a node's data blocks. The constructor checks every block's header and page
// map, so that get() never reads outside the node; bad structure throws base::FormatError.
class Heap {
public:
    // `node` must outlive the Heap.
    explicit Heap(const NodeData& node);

    uint8_t clientSig() const { return clientSig_; }
    Hid userRoot() const { return userRoot_; }
    const NodeData& node() const { return *node_; }

    // The bytes of an allocation; throws base::FormatError for a HID that names none.
    base::ByteView get(Hid hid) const;
    // The value an HNID names: a heap allocation, or the concatenated data of a subnode.
    // HNID 0 is an empty value.
    base::Bytes read(uint32_t hnid) const;

private:
    struct Page {
        std::vector<uint16_t> offsets;  // cAlloc + 1 boundaries
    };

    const NodeData* node_;
    std::vector<Page> pages_;
    uint8_t clientSig_ = 0;
    Hid userRoot_ = 0;
};

// The allocation boundaries of heap block `index` of a node (the page map's cAlloc + 1 offsets,
// MS-PST 2.3.1.5), checked to run in order from the block's header to its page map. Bad
// structure throws base::FormatError naming `where`.
std::vector<uint16_t> heapBlockOffsets(base::ByteView block, size_t index,
                                       const std::string& where);

// Concatenated data of a subnode of `node`; throws base::FormatError when it is missing.
base::Bytes readSubnode(const NodeData& node, Nid nid);

// Splits `data` into data blocks of at most kMaxBlockData bytes.
NodeData dataNode(base::ByteView data);

// Builds a heap block by block. Allocations go into the current block until it is full; the
// blocks are closed (page maps, fill levels) by finish().
class HeapWriter {
public:
    explicit HeapWriter(uint8_t clientSig);

    // Throws std::length_error above kMaxHeapAlloc.
    Hid allocate(base::ByteView data);
    Hid allocate(size_t size);  // zero-filled, to be filled through data()
    // Writable bytes of an allocation made by this writer (valid until the next allocate()).
    std::span<uint8_t> data(Hid hid);
    void setUserRoot(Hid hid) { userRoot_ = hid; }

    // Blocks 1..n-1 that no later allocation or finish() can change give up their bytes and
    // page maps: the closed ones before the last (open) block, except an HNBITMAPHDR block
    // while a block it describes is still open. Their fill levels are kept for the blocks that
    // record them. finish() returns them empty, data() no longer reaches into them. For a heap
    // whose finished blocks are in a file, so that the writer keeps only what can still change.
    void releaseFinalBlocks(size_t n);
    bool released(size_t block) const { return block < level_.size() && level_[block] != kOpen; }
    // Brings the writer back to its state just before allocation `hid` was made: the blocks
    // after the one that was open then go, and that block loses `hid` and what followed it.
    // A released block that becomes open again (that one, and the HNBITMAPHDR block over it)
    // is taken back from `readBack(block index)`, which returns its finished bytes; bytes whose
    // page map does not fit throw base::FormatError, and nothing changes before that.
    void rewindTo(Hid hid, const std::function<base::Bytes(size_t)>& readBack);
    size_t blockCount() const { return blocks_.size(); }

    std::vector<base::Bytes> finish();

private:
    static constexpr uint8_t kOpen = 0xFF;
    void closeBlock();
    void openBlock();
    Hid place(size_t size, const uint8_t* data);

    uint8_t clientSig_;
    Hid userRoot_ = 0;
    std::vector<base::Bytes> blocks_;
    std::vector<std::vector<uint16_t>> offsets_;  // per block, start of each allocation + end
    std::vector<uint8_t> level_;  // per released block its fill level, kOpen for the others
};

}  // namespace pst
