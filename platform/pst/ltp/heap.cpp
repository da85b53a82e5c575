/*
 * Reads and writes the heap format used inside a node's data blocks. Each block begins with a
 * header: HNHDR in block 0, HNBITMAPHDR in the bitmap blocks and HNPAGEHDR in the others.
 * Allocations follow the header, and a page map of allocation offsets sits at the even position
 * named by the block's first two bytes. Heap checks every block's page map on construction. It
 * then resolves a HID, whose block number is in bits 16 and up and whose 1-based index is in bits
 * 5 to 15, to a view into that block. HeapWriter appends allocations block by block. It can drop
 * finished blocks early with releaseFinalBlocks and restore them from their written bytes with
 * rewindTo. finish then writes the page maps, the heap header and the fill levels.
 */
#include "platform/pst/ltp/heap.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <string>

namespace pst {

using base::ByteView;
using base::FormatError;

namespace {

constexpr uint8_t kHeapSignature = 0xEC;
constexpr size_t kHnHdrSize = 12;      // HNHDR, block 0
constexpr size_t kPageHdrSize = 2;     // HNPAGEHDR
constexpr size_t kBitmapHdrSize = 66;  // HNBITMAPHDR
constexpr uint32_t kMaxHidIndex = 0x7FF;

// Block 0 starts with HNHDR; block 8 and every 128th block after it with HNBITMAPHDR, whose
// fill levels cover it and the 127 blocks that follow (MS-PST 2.3.1.4); the rest with HNPAGEHDR.
bool isBitmapBlock(size_t i) {
    // Blocks 8, 136, 264 and so on are bitmap blocks.
    return i >= 8 && (i - 8) % 128 == 0;
}
size_t headerSize(size_t i) {
    if (i == 0) return kHnHdrSize;
    return isBitmapBlock(i) ? kBitmapHdrSize : kPageHdrSize;
}

// FILL_LEVEL_* of a block with `freeBytes` unused bytes. MS-PST 2.3.1.2
uint8_t fillLevel(size_t freeBytes) {
    // Returns the first level whose minimum the free bytes reach. With 3000 free bytes, 3584 is
    // not reached and 2560 is, so the level is 1. Fewer than 8 free bytes give 0xF.
    static constexpr size_t kAtLeast[] = {3584, 2560, 2048, 1792, 1536, 1280, 1024, 768,
                                          512,  256,  128,  64,   32,   16,   8};
    for (uint8_t level = 0; level < 15; ++level) {
        if (freeBytes >= kAtLeast[level]) return level;
    }
    return 0xF;
}

void putFillLevel(uint8_t* levels, size_t slot, uint8_t level) {
    // Two 4-bit levels share a byte: an even slot goes in the low nibble and an odd slot in the
    // high one. Slot 3 with level 2 ORs 0x20 into byte 1. Because the levels are OR'ed in, the
    // byte must start at zero.
    levels[slot / 2] |= (slot % 2) ? uint8_t(level << 4) : level;
}

std::string hidText(uint32_t hid) {
    char b[24];
    std::snprintf(b, sizeof b, "HID 0x%X", hid);
    return b;
}

}  // namespace

std::vector<uint16_t> heapBlockOffsets(base::ByteView b, size_t index, const std::string& where) {
    const size_t hs = headerSize(index);
    if (b.size() < hs || b.size() < 2) throw FormatError(where + " is shorter than its header");
    const size_t ibHnpm = base::le16(b.data());
    // The page map must start after the block header and leave room for its two counts, cAlloc and
    // cFree.
    if (ibHnpm < hs || ibHnpm + 4 > b.size()) {
        throw FormatError(where + ": page map offset " + std::to_string(ibHnpm) +
                          " lies outside the block");
    }
    const size_t cAlloc = base::le16(b.data() + ibHnpm);
    // cAlloc allocations need cAlloc + 1 offsets. Three allocations, for example, need 4 + 8 bytes
    // from ibHnpm.
    if (ibHnpm + 4 + 2 * (cAlloc + 1) > b.size()) {
        throw FormatError(where + ": page map of " + std::to_string(cAlloc) +
                          " allocations runs past the block");
    }
    std::vector<uint16_t> offsets(cAlloc + 1);
    for (size_t k = 0; k <= cAlloc; ++k) {
        uint16_t off = base::le16(b.data() + ibHnpm + 4 + 2 * k);
        // The offsets must not decrease and must lie between the end of the header and the page
        // map. Allocation k then spans offsets[k-1] to offsets[k] without a negative size or a
        // byte outside the data.
        if (off < hs || off > ibHnpm || (k > 0 && off < offsets[k - 1])) {
            throw FormatError(where + ": allocation offset " + std::to_string(off) +
                              " lies outside the heap data");
        }
        offsets[k] = off;
    }
    return offsets;
}

Heap::Heap(const NodeData& node) : node_(&node) {
    if (node.blocks.empty()) throw FormatError("the node holds no heap");
    pages_.reserve(node.blocks.size());
    for (size_t i = 0; i < node.blocks.size(); ++i)
        pages_.push_back(
            Page{heapBlockOffsets(node.blocks[i], i, "heap block " + std::to_string(i))});
    const base::Bytes& first = node.blocks[0];
    // Block 0 has passed the 12-byte HNHDR size check above, so bytes 2 to 7 exist.
    if (first[2] != kHeapSignature) throw FormatError("the node's data is not a heap (bSig)");
    clientSig_ = first[3];
    userRoot_ = base::le32(first.data() + 4);
}

ByteView Heap::get(Hid hid) const {
    // HID 0x00010040 gives block 1 and index 2, which is the bytes from offsets[1] to offsets[2]
    // of block 1.
    uint32_t index = (hid >> 5) & kMaxHidIndex;
    uint32_t block = hid >> 16;
    if (!isHid(hid) || index == 0 || block >= pages_.size() ||
        index >= pages_[block].offsets.size()) {
        throw FormatError(hidText(hid) + " names no allocation of the heap");
    }
    const auto& offsets = pages_[block].offsets;
    return ByteView(node_->blocks[block])
        .subspan(offsets[index - 1], offsets[index] - offsets[index - 1]);
}

base::Bytes Heap::read(uint32_t hnid) const {
    // An hnid of 0 yields no bytes. A HID yields a copy of its allocation, and anything else is
    // read as a subnode NID.
    if (hnid == 0) return {};
    if (isHid(hnid)) {
        ByteView v = get(hnid);
        return base::Bytes(v.begin(), v.end());
    }
    return readSubnode(*node_, hnid);
}

base::Bytes readSubnode(const NodeData& node, Nid nid) {
    auto it = node.subnodes.find(nid);
    if (it == node.subnodes.end()) {
        char b[16];
        std::snprintf(b, sizeof b, "0x%X", nid);
        throw FormatError(std::string("subnode ") + b + " is missing");
    }
    base::Bytes out;
    out.reserve(it->second.dataSize());
    for (const auto& block : it->second.blocks) out.insert(out.end(), block.begin(), block.end());
    return out;
}

NodeData dataNode(ByteView data) {
    NodeData n;
    // Rounds up, so data one byte longer than kMaxBlockData takes two blocks. Empty data gives a
    // node with no blocks, which the Heap constructor refuses.
    n.blocks.reserve((data.size() + kMaxBlockData - 1) / kMaxBlockData);
    for (size_t at = 0; at < data.size(); at += kMaxBlockData) {
        ByteView part = data.subspan(at, std::min(kMaxBlockData, data.size() - at));
        n.blocks.emplace_back(part.begin(), part.end());
    }
    return n;
}

HeapWriter::HeapWriter(uint8_t clientSig) : clientSig_(clientSig) {
    openBlock();
}

void HeapWriter::openBlock() {
    size_t i = blocks_.size();
    // The block number must fit in the 16 bits of a HID, so the blocks are numbered 0 to 0xFFFF.
    if (i > 0xFFFF) throw std::length_error("a heap cannot hold more than 65536 blocks");
    blocks_.emplace_back(headerSize(i), 0);
    blocks_.back().reserve(kMaxBlockData);
    offsets_.emplace_back();
    offsets_.back().reserve(64);
    // The first offset is the end of the zeroed header, where the block's first allocation begins.
    offsets_.back().push_back(uint16_t(headerSize(i)));
}

Hid HeapWriter::allocate(size_t size) {
    return place(size, nullptr);
}

Hid HeapWriter::allocate(ByteView data) {
    return place(data.size(), data.data());
}

// Appends an allocation of `size` bytes, copied from `data` or zero-filled.
Hid HeapWriter::place(size_t size, const uint8_t* data) {
    if (size > kMaxHeapAlloc) {
        throw std::length_error("a heap allocation of " + std::to_string(size) +
                                " bytes exceeds the limit of " + std::to_string(kMaxHeapAlloc));
    }
    // After this allocation, the block padded to an even length, plus a page map with one more
    // offset, must still fit in kMaxBlockData. For example, a 100-byte block with 3 offsets and a
    // size of 51 ends at 151, pads to 152 and adds a 4 + 8 = 12 byte map, 164 in all. The new
    // index, offs.size(), must also stay within 0x7FF.
    auto fits = [&] {
        const auto& offs = offsets_.back();
        size_t end = blocks_.back().size() + size;
        size_t pageMap = 4 + 2 * (offs.size() + 1);
        return offs.size() <= kMaxHidIndex && end + (end & 1) + pageMap <= kMaxBlockData;
    };
    if (!fits()) openBlock();
    base::Bytes& b = blocks_.back();
    if (data) {
        b.insert(b.end(), data, data + size);
    } else {
        b.resize(b.size() + size, 0);
    }
    offsets_.back().push_back(uint16_t(b.size()));
    // The new allocation's index is the position of the offset just pushed, which marks its end.
    return makeHid(uint32_t(blocks_.size() - 1), uint32_t(offsets_.back().size() - 1));
}

std::span<uint8_t> HeapWriter::data(Hid hid) {
    uint32_t index = (hid >> 5) & kMaxHidIndex;
    uint32_t block = hid >> 16;
    if (!isHid(hid) || index == 0 || block >= blocks_.size() || index >= offsets_[block].size()) {
        throw std::out_of_range(hidText(hid) + " was not allocated by this heap writer");
    }
    uint16_t from = offsets_[block][index - 1], to = offsets_[block][index];
    return std::span<uint8_t>(blocks_[block].data() + from, to - from);
}

// Frees the buffers of blocks 1 to n-1. Block 0 and the open last block are never freed. The fill
// level each freed block will have once finished, with padding and page map, is recorded in level_
// for finish. A bitmap block whose 127 covered blocks reach the open block is kept, because finish
// still writes levels into it.
void HeapWriter::releaseFinalBlocks(size_t n) {
    const size_t open = blocks_.size() - 1;
    n = std::min(n, open);
    level_.resize(blocks_.size(), kOpen);
    for (size_t i = 1; i < n; ++i) {
        if (released(i) || (isBitmapBlock(i) && i + 127 >= open)) continue;
        size_t size = blocks_[i].size();
        size_t finished = size + (size & 1) + 4 + 2 * offsets_[i].size();
        level_[i] = fillLevel(kMaxBlockData - finished);
        base::Bytes().swap(blocks_[i]);
        std::vector<uint16_t>().swap(offsets_[i]);
    }
}

// Removes the allocation `hid` and every allocation made after it, so the writer continues as it
// stood just before `hid` was allocated. Released blocks that must be written on again are rebuilt
// from readBack(i), which supplies their finished bytes.
void HeapWriter::rewindTo(Hid hid, const std::function<base::Bytes(size_t)>& readBack) {
    const size_t block = hid >> 16;
    const size_t index = (hid >> 5) & kMaxHidIndex;
    if (!isHid(hid) || index == 0 || block >= blocks_.size() || (block == 0 && index == 1) ||
        (!released(block) && index >= offsets_[block].size())) {
        throw std::out_of_range(hidText(hid) + " was not allocated by this heap writer");
    }
    // The allocation that opened its block was made while the block before was open.
    const size_t open = index == 1 ? block - 1 : block;
    level_.resize(blocks_.size(), kOpen);
    struct Reopened {
        size_t block;
        base::Bytes bytes;
        std::vector<uint16_t> offsets;
    };
    std::vector<Reopened> reopened;
    // The block that holds the open block's fill level: open 140 gives bitmap block 136, and open
    // 5 gives block 0, whose HNHDR holds the levels of blocks 0 to 7. When both are the same
    // block, it is read back only once.
    const size_t bitmap = open >= 8 ? 8 + (open - 8) / 128 * 128 : 0;
    for (size_t i : {bitmap, open}) {
        if (!released(i) || (!reopened.empty() && reopened.back().block == i)) continue;
        base::Bytes b = readBack(i);
        const std::string where = "heap block " + std::to_string(i) + " read back";
        Reopened r{i, {}, heapBlockOffsets(b, i, where)};
        // The block is written on from its last allocation, so its first must open its data.
        if (r.offsets.front() != headerSize(i))
            throw FormatError(where + ": allocation offsets out of order");
        // Unfinished: no page map, and a header that finish() fills (fill levels are OR'ed in).
        r.bytes.assign(b.begin(), b.begin() + r.offsets.back());
        // The header is cleared because finish ORs the fill levels into it and writes ibHnpm
        // again.
        std::fill(r.bytes.begin(), r.bytes.begin() + long(headerSize(i)), 0);
        reopened.push_back(std::move(r));
    }
    // The read-back page map must contain `hid`, or the truncation below would cut at a point that
    // does not exist.
    if (index != 1 && !reopened.empty() && reopened.back().block == open &&
        index >= reopened.back().offsets.size())
        throw FormatError("heap block " + std::to_string(open) + " read back: " + hidText(hid) +
                          " is not in its page map");
    for (Reopened& r : reopened) {
        blocks_[r.block] = std::move(r.bytes);
        offsets_[r.block] = std::move(r.offsets);
        level_[r.block] = kOpen;
    }
    // Every block after the open one is discarded, released or not.
    blocks_.resize(open + 1);
    offsets_.resize(open + 1);
    level_.resize(open + 1);
    if (index != 1) {
        offsets_[open].resize(index);
        blocks_[open].resize(offsets_[open].back());
    }
}

// Each unreleased block is padded to an even length and gets its page map: cAlloc, a zero cFree
// and the cAlloc + 1 offsets, with ibHnpm in its first two bytes. A block of 101 bytes with 3
// offsets gets ibHnpm 102 and a final size of 102 + 4 + 6 = 112.
std::vector<base::Bytes> HeapWriter::finish() {
    level_.resize(blocks_.size(), kOpen);
    for (size_t i = 0; i < blocks_.size(); ++i) {
        if (released(i)) continue;
        base::Bytes& b = blocks_[i];
        const auto& offs = offsets_[i];
        size_t ibHnpm = b.size() + (b.size() & 1);  // the page map starts at an even offset
        size_t cAlloc = offs.size() - 1;
        // A block copied from a kept writer has no room beyond its bytes: growing it by the page
        // map would double its room, and the finished blocks wait for the NDB that way.
        b.reserve(ibHnpm + 4 + 2 * offs.size());
        b.resize(ibHnpm + 4 + 2 * offs.size());  // zero-filled, the padding byte too
        base::putLe16(b.data(), uint16_t(ibHnpm));
        base::putLe16(b.data() + ibHnpm, uint16_t(cAlloc));
        base::putLe16(b.data() + ibHnpm + 2, 0);  // cFree
        for (size_t k = 0; k < offs.size(); ++k) {
            base::putLe16(b.data() + ibHnpm + 4 + 2 * k, offs[k]);
        }
    }
    // Block 0 gets the signature byte, the client signature and the user root HID only now, after
    // its page map, so these fields come from the writer's final state.
    base::Bytes& first = blocks_[0];
    first[2] = kHeapSignature;
    first[3] = clientSig_;
    base::putLe32(first.data() + 4, userRoot_);
    for (size_t i = 0; i < blocks_.size(); ++i) {
        // An unreleased block's level comes from its now-finished size. A released block's level
        // is the one recorded when it was released.
        uint8_t level = released(i) ? level_[i] : fillLevel(kMaxBlockData - blocks_[i].size());
        if (i < 8) {
            putFillLevel(first.data() + 8, i, level);
        } else {
            // A released HNBITMAPHDR block already holds the levels of all it describes.
            size_t bitmapBlock = 8 + (i - 8) / 128 * 128;
            // A released bitmap block already received these levels before it was released, so
            // only unreleased ones are written here.
            if (!released(bitmapBlock))
                putFillLevel(blocks_[bitmapBlock].data() + 2, i - bitmapBlock, level);
        }
    }
    offsets_.clear();
    level_.clear();
    // The blocks are moved out and the offsets and levels cleared, so the writer is left empty.
    return std::move(blocks_);
}

}  // namespace pst
