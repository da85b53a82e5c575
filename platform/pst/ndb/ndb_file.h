#pragma once
// A PST file at the node database level: nodes (NID -> data tree + subnode tree + parent) kept
// in the node B-tree, blocks kept in the block B-tree, space tracked by the allocation maps.
// MS-PST 2.2
//
// Writing appends: new blocks and pages go after everything the last commit owns, nothing
// committed is overwritten except the map pages, the density list and the header. commit()
// makes the changes durable and visible; a process killed at any point leaves the file as the
// last commit left it (see docs/pst-library.md, "Commit protocol").
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/pst/ndb/ndb_types.h"
#include "platform/pst/ndb/node_data.h"

namespace pst {

struct NodeInfo {
    Nid nid = 0;
    Bid bidData = 0;
    Bid bidSub = 0;
    Nid parent = 0;
};

struct BlockInfo {
    Bid bid = 0;
    uint64_t ib = 0;
    uint16_t cb = 0;
    uint16_t cRef = 0;
};

// Clean leaves each B-tree keeps in memory unless told otherwise: about 1 MB of BBT entries.
constexpr size_t kDefaultCachedLeaves = 2048;

struct NdbOptions {
    CryptMethod crypt = CryptMethod::Permute;  // only for create(); open() keeps the file's
    // Clean B-tree leaves (about 500 bytes each) each tree keeps in memory; the others are read
    // back from their pages when a lookup or a change needs them. Changed leaves stay in memory
    // until the next commit whatever the bound, so it bounds the memory between commits.
    size_t cachedLeaves = kDefaultCachedLeaves;
};

// Lookups read B-tree leaves that are not in memory from the file, so every call, const ones
// too, may throw PstError for a damaged page, and an NdbFile must not be used from two threads
// at once, not even for reading.
class NdbFile {
public:
    // A new, empty store file (header, maps, empty B-trees), committed. Throws PstError.
    static std::unique_ptr<NdbFile> create(const std::string& path, const NdbOptions& options = {});
    // Opens a Unicode PST; `writable` allows writeNode/deleteNode/commit. Throws PstError.
    static std::unique_ptr<NdbFile> open(const std::string& path, bool writable,
                                         const NdbOptions& options = {});
    ~NdbFile();
    NdbFile(const NdbFile&) = delete;
    NdbFile& operator=(const NdbFile&) = delete;

    bool hasNode(Nid nid) const;
    Nid parentOf(Nid nid) const;  // throws PstError if there is no such node
    std::optional<NodeInfo> nodeInfo(Nid nid) const;
    std::vector<Nid> nodes() const;  // in NID order

    // The node's data blocks (decoded) and its subnodes, read and checked (trailers, CRCs,
    // data tree totals). Throws PstError for a missing node or a damaged structure.
    NodeData readNode(Nid nid) const;
    // The node's data blocks (decoded and checked) without its subnodes.
    std::vector<base::Bytes> readNodeData(Nid nid) const;
    // Stores the node, replacing any earlier version. Blocks whose bytes equal blocks of the
    // version it replaces are shared instead of written again, and so are the blocks `data`
    // names by reference (NodeData::sameAs), unread and unhashed. A reference to anything but
    // an external data block of the current version's data tree at the same place (the node's
    // own, or the same subnode's) throws PstError before anything changes. Nothing is flushed.
    void writeNode(Nid nid, Nid parent, const NodeData& data);
    // Stores a new node `nid` (none may exist) with the data blocks of `data` and the subnodes
    // of node `from`, shared: the top block of `from`'s subnode tree gains a reference, nothing
    // under it is read or written, and later changes to either node leave the other's subnodes
    // as they are. `data` may have neither subnodes nor block references. False, with nothing
    // changed, when that block already has as many references as its count can hold. Throws
    // PstError when `from` does not exist or `nid` does.
    bool writeNodeSharingSubnodes(Nid nid, Nid parent, const NodeData& data, Nid from);
    void deleteNode(Nid nid);  // no-op for an absent node
    // The next NID of `nidType` from the header's counters (rgnid).
    Nid allocateNid(uint8_t nidType);

    // Makes every change since the last commit durable; see the commit protocol above.
    void commit();
    bool hasUncommittedChanges() const;

    CryptMethod cryptMethod() const;
    const std::string& path() const;
    uint64_t fileSize() const;
    std::optional<BlockInfo> blockInfo(Bid bid) const;
    // The BIDs of the node's data blocks (or of its subnode `subnode`'s, empty when it has no
    // such subnode) in order, read from its data tree: what NodeData::sameAs may name in the
    // next writeNode of `nid`. Throws PstError for a missing node or a damaged tree.
    std::vector<Bid> dataBlocks(Nid nid, std::optional<Nid> subnode = std::nullopt) const;
    // The decoded data of one block, checked.
    base::Bytes readBlock(Bid bid) const;

private:
    struct Impl;
    explicit NdbFile(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace pst
