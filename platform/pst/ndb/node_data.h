#pragma once
// What the node database (NDB) hands to the layers above it: the data of one node or subnode,
// block by block, with its subnode tree. The LTP builds heaps, property contexts and tables out
// of these; the NDB stores them as data trees (XBLOCK, XXBLOCK) and subnode trees (SLBLOCK,
// SIBLOCK). MS-PST 2.2.2.8, 2.2.2.8.3.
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

    bool operator==(const NodeData&) const = default;

    size_t dataSize() const {
        size_t n = 0;
        for (const auto& b : blocks) n += b.size();
        return n;
    }
};

}  // namespace pst
