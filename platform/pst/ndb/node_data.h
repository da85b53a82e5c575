#pragma once
// What the node database (NDB) hands to the layers above it: the data of one node or subnode,
// block by block, with its subnode tree. The LTP builds heaps, property contexts and tables out
// of these; the NDB stores them as data trees (XBLOCK, XXBLOCK) and subnode trees (SLBLOCK,
// SIBLOCK). MS-PST 2.2.2.8, 2.2.2.8.3.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "platform/base/bytes.h"

namespace pst {

using Nid = uint32_t;
using Bid = uint64_t;

// Largest data a block holds in a Unicode PST: 8192 bytes minus the 16-byte BLOCKTRAILER.
constexpr size_t kMaxBlockData = 8176;

struct NodeData {
    // The node's data stream, one entry per data block (each at most kMaxBlockData bytes).
    // Heap-on-node pages are block-aligned, so the block boundaries are part of the data.
    // Empty: the node has no data (bidData 0).
    std::vector<base::Bytes> blocks;
    // Subnodes by their NID (local to this node); they may have subnodes of their own.
    std::map<Nid, NodeData> subnodes;
    // Empty, or one entry per block: sameAs[i] != 0 names a data block of this node's (or of
    // the same subnode's) current version in the file that block i repeats, and blocks[i] is
    // left empty. The NDB then refers to that block instead of writing or hashing its bytes;
    // a BID that is not such a block is an error (see NdbFile::writeNode).
    std::vector<Bid> sameAs;

    bool operator==(const NodeData&) const = default;

    bool refersToBlocks() const {
        return std::any_of(sameAs.begin(), sameAs.end(), [](Bid b) { return b != 0; });
    }
    // Exact only for a node without references: a referenced block's size is in the file.
    size_t dataSize() const {
        size_t n = 0;
        for (const auto& b : blocks) n += b.size();
        return n;
    }
};

}  // namespace pst
