#include "platform/pst/ndb/ndb_file.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "platform/pst/ndb/crc.h"
#include "platform/pst/ndb/crypt.h"
#include "platform/pst/ndb/file_io.h"
#include "platform/pst/ndb/header.h"
#include "platform/pst/ndb/ndb_layout.h"
#include "platform/pst/ndb/page.h"
#include "platform/pst/ndb/paged_index.h"

namespace pst {
namespace {

// The loaded leaves of both B-trees hold an entry per node and per block: the members are
// ordered so that no padding sits between them.
struct NbtEntry {
    Nid nid = 0;
    Nid parent = 0;
    Bid bidData = 0;
    Bid bidSub = 0;
    uint64_t key() const { return nid; }
};

struct BbtEntry {
    Bid bid = 0;
    uint64_t ib = 0;
    uint16_t cb = 0;
    uint16_t cRef = 0;
    uint64_t key() const { return bid; }
};
static_assert(sizeof(NbtEntry) == 24 && sizeof(BbtEntry) == 24);

NbtEntry parseNbtEntry(const uint8_t* p) {
    return NbtEntry{.nid = Nid(base::le64(p)),
                    .parent = base::le32(p + 24),
                    .bidData = base::le64(p + 8),
                    .bidSub = base::le64(p + 16)};
}

BbtEntry parseBbtEntry(const uint8_t* p) {
    BbtEntry e;
    e.bid = base::le64(p);
    e.ib = base::le64(p + 8);
    e.cb = base::le16(p + 16);
    e.cRef = base::le16(p + 18);
    return e;
}

// Two independent 64-bit hashes of a block's bytes in one pass (128 bits together), so that
// two different blocks are never taken for the same one. The lanes differ in their mixing and
// the second one also takes in each word's position.
std::pair<uint64_t, uint64_t> hash128(const uint8_t* p, size_t n) {
    uint64_t h = 0x9E3779B97F4A7C15ull ^ n, g = 0x6A09E667F3BCC909ull + n;
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        std::memcpy(&w, p + i, 8);
        h = (h ^ w) * 0xFF51AFD7ED558CCDull;
        h ^= h >> 32;
        g = (g + (w ^ (i * 0x9FB21C651E98DF25ull))) * 0xC2B2AE3D27D4EB4Full;
        g = (g << 31) | (g >> 33);
    }
    uint64_t w = 0;
    std::memcpy(&w, p + i, n - i);
    h = (h ^ w) * 0xC4CEB9FE1A85EC53ull;
    g = (g ^ w) * 0x94D049BB133111EBull;
    return {h ^ (h >> 29), g ^ (g >> 31)};
}

struct BlockKey {
    uint64_t hash, hash2;
    uint16_t cb;
    bool internal;
    bool operator==(const BlockKey&) const = default;
};
struct BlockKeyHash {
    size_t operator()(const BlockKey& k) const { return size_t(k.hash); }
};
using ReusePool = std::unordered_map<BlockKey, Bid, BlockKeyHash>;

// A B-tree page of the last commit by the 128-bit hash of its contents (entries and BTPAGE
// fields), rather than by the 496 bytes themselves.
struct PageKey {
    uint64_t hash, hash2;
    bool operator==(const PageKey&) const = default;
};
struct PageKeyHash {
    size_t operator()(const PageKey& k) const { return size_t(k.hash); }
};
using BranchPages = std::unordered_map<PageKey, Bref, PageKeyHash>;

PageKey pageKey(const uint8_t* page) {
    auto [hash, hash2] = hash128(page, kPageDataSize);
    return {hash, hash2};
}

constexpr int kMaxSubnodeDepth = 16;

}  // namespace

struct NdbFile::Impl {
    std::unique_ptr<FileIo> io;
    bool writable = false;
    Header h;
    PagedIndex<NbtEntry> nbt{kNbtEntryMax};
    PagedIndex<BbtEntry> bbt{kBtEntryMax};
    // Branch pages (and an empty root leaf) of the last commit by a hash of their content, so
    // that a commit reuses every one that did not change.
    BranchPages nbtBranches, bbtBranches;
    // What lets a rewritten node share its unchanged blocks: a 128-bit hash of a block's decoded
    // bytes, taken when the block is written for a node that replaces an earlier version, or
    // when such a node's old blocks are first looked at. Beside the BBT rather than in its
    // entries, since most blocks (messages, written once) never get one.
    std::unordered_map<Bid, std::pair<uint64_t, uint64_t>> blockHashes;
    AllocationMap amap;
    unsigned committedRegions = 0;  // regions inside the last committed ibFileEof
    uint64_t appendAt = 0;
    std::vector<std::pair<uint64_t, uint64_t>> pendingFree;  // released since the last commit
    bool dirty = false;
    bool failed = false;
    bool unsynced = false;  // the last header write is not flushed to the disk yet

    Impl(std::unique_ptr<FileIo> file, bool canWrite, size_t cachedLeaves)
        : io(std::move(file)), writable(canWrite) {
        // Each commit writes the AMap pages of the regions it allocated in and the DList again;
        // the 4 KB page that holds a region's map pages (the first also holds the DList) goes
        // out on its own.
        io->isolatePages(kFirstAMapOffset / 4096 * 4096, kAMapRegionSize);
        setLoader(nbt, ptypeNBT, kNbtEntrySize, parseNbtEntry);
        setLoader(bbt, ptypeBBT, kBtEntrySize, parseBbtEntry);
        nbt.setCacheBound(cachedLeaves);
        bbt.setCacheBound(cachedLeaves);
    }

    // --- space --------------------------------------------------------------------------
    void startRegion() {
        unsigned n = amap.regions();
        amap.addRegion();
        uint64_t ib = regionStart(n);
        amap.mark(ib, kPageSize * (1 + extraMapPages(n).size()), true);
        base::Bytes page(kPageSize, 0);
        io->write(ib, page);  // the AMap itself, filled in at commit
        ib += kPageSize;
        for (PageType t : extraMapPages(n)) {
            base::Bytes p(kPageSize, 0);
            // PMap, FMap and FPMap are deprecated; Outlook writes them as all allocated/full.
            std::memset(p.data(), 0xFF, kPageDataSize);
            sealPage(p.data(), t, ib, ib);
            io->write(ib, p);
            ib += kPageSize;
        }
        appendAt = ib;
    }

    uint64_t allocate(uint64_t size, uint64_t align) {
        uint64_t ib = (appendAt + align - 1) / align * align;
        if (amap.regions() == 0 || ib + size > regionStart(amap.regions())) {
            startRegion();
            ib = (appendAt + align - 1) / align * align;
        }
        amap.mark(ib, size, true);
        appendAt = ib + size;
        return ib;
    }

    void release(uint64_t ib, uint64_t size) { pendingFree.emplace_back(ib, size); }

    // --- blocks -------------------------------------------------------------------------
    BbtEntry blockEntry(Bid bid) const {
        std::optional<BbtEntry> e = bbt.find(bidKey(bid));
        if (!e) throw PstError("block " + hex(bid) + " is not in the block B-tree");
        return *e;
    }

    base::Bytes readStored(const BbtEntry& e) const {
        size_t size = blockDiskSize(e.cb);
        if (size > kMaxBlockSize)
            throw PstError("block " + hex(e.bid) + ": size " + std::to_string(e.cb) + " too large");
        base::Bytes buf = io->read(e.ib, size);
        const uint8_t* t = buf.data() + size - kBlockTrailerSize;
        std::string where = "block " + hex(e.bid) + " at offset " + hex(e.ib);
        if (base::le16(t) != e.cb) throw PstError(where + ": trailer cb differs from the BBT");
        if (bidKey(base::le64(t + 8)) != bidKey(e.bid))
            throw PstError(where + ": trailer BID differs");
        if (base::le16(t + 2) != computeSig(e.ib, bidKey(e.bid)))
            throw PstError(where + ": wrong wSig");
        if (base::le32(t + 4) != crc32(buf.data(), e.cb)) throw PstError(where + ": CRC mismatch");
        buf.resize(e.cb);
        return buf;
    }

    base::Bytes readBlock(Bid bid) const {
        BbtEntry e = blockEntry(bid);
        base::Bytes data = readStored(e);
        if (!bidIsInternal(e.bid)) {
            if (h.crypt == CryptMethod::Permute)
                permuteDecode(data.data(), data.size());
            else if (h.crypt == CryptMethod::Cyclic)
                throw PstError("block " + hex(bid) + ": NDB_CRYPT_CYCLIC is not supported");
        }
        return data;
    }

    BlockKey keyOf(const BbtEntry& e) {
        auto it = blockHashes.find(e.bid);
        if (it == blockHashes.end()) {
            base::Bytes data = readBlock(e.bid);
            it = blockHashes.emplace(e.bid, hash128(data.data(), data.size())).first;
        }
        return {it->second.first, it->second.second, e.cb, bidIsInternal(e.bid)};
    }

    // A block of a node written for the first time is not hashed: most nodes (messages) are
    // written once. Its hash is taken from the disk if the node is ever replaced.
    Bid putBlock(const base::Bytes& plain, bool internal, ReusePool* pool) {
        if (plain.size() > kMaxBlockData)
            throw PstError("a block holds at most 8176 bytes, not " + std::to_string(plain.size()));
        uint64_t hash = 0, hash2 = 0;
        if (pool) {
            std::tie(hash, hash2) = hash128(plain.data(), plain.size());
            auto it = pool->find(BlockKey{hash, hash2, uint16_t(plain.size()), internal});
            if (it != pool->end()) {
                bbt.update(it->second, [](BbtEntry& e) { ++e.cRef; });
                // An identical internal block refers to the very blocks just counted for it;
                // the reused block already holds those references.
                if (internal)
                    for (Bid child : childBids(plain, it->second))
                        bbt.update(bidKey(child), [](BbtEntry& e) { --e.cRef; });
                return it->second;
            }
        }
        size_t size = blockDiskSize(plain.size());
        Bid bid = h.bidNextB | (internal ? 2 : 0);
        h.bidNextB += 4;
        uint64_t ib = allocate(size, 64);
        // Encoded straight into the file's append buffer: no copy of the block of its own.
        uint8_t* out = io->writeSpace(ib, size);
        if (!internal && h.crypt == CryptMethod::Permute)
            permuteEncode(plain.data(), out, plain.size());
        else if (!plain.empty())
            std::memcpy(out, plain.data(), plain.size());
        std::memset(out + plain.size(), 0, size - plain.size() - kBlockTrailerSize);
        uint8_t* t = out + size - kBlockTrailerSize;
        base::putLe16(t, uint16_t(plain.size()));
        base::putLe16(t + 2, computeSig(ib, bid));
        base::putLe32(t + 4, crc32(out, plain.size()));
        base::putLe64(t + 8, bid);
        bbt.put(BbtEntry{bid, ib, uint16_t(plain.size()), kRefBase + 1});
        if (pool) blockHashes.emplace(bid, std::pair(hash, hash2));
        return bid;
    }

    // Drops one reference; a block that loses its last one frees its space and, if it is an
    // internal block, releases what it refers to.
    void releaseBlock(Bid bid, int depth) {
        if (!bid) return;
        BbtEntry e = blockEntry(bid);
        if (e.cRef > kRefBase + 1) {
            bbt.update(e.bid, [](BbtEntry& m) { --m.cRef; });
            return;
        }
        if (bidIsInternal(e.bid)) {
            if (depth > kMaxSubnodeDepth)
                throw PstError("block " + hex(bid) + ": trees nest too deep");
            base::Bytes data = readBlock(e.bid);
            for (Bid child : childBids(data, e.bid)) releaseBlock(child, depth + 1);
        }
        release(e.ib, blockDiskSize(e.cb));
        bbt.erase(e.bid);
        blockHashes.erase(e.bid);
    }

    // Every block an internal block refers to (data tree children, subnode data and trees).
    static std::vector<Bid> childBids(const base::Bytes& data, Bid bid) {
        std::vector<Bid> out;
        InternalBlock ib = parseInternalBlock(data, bid);
        for (const auto& c : ib.children) {
            if (c.bidData) out.push_back(c.bidData);
            if (c.bidSub) out.push_back(c.bidSub);
        }
        return out;
    }

    // Blocks the new version refers to (`refs`) stay out of the pool: they are neither read nor
    // hashed.
    void collectPool(Bid bid, ReusePool& pool, const std::unordered_set<Bid>& refs, int depth) {
        if (!bid || refs.count(bid)) return;
        std::optional<BbtEntry> found = bbt.find(bidKey(bid));
        if (!found) return;
        BbtEntry copy = *found;
        pool.emplace(keyOf(copy), copy.bid);
        if (bidIsInternal(copy.bid) && depth <= kMaxSubnodeDepth) {
            base::Bytes data = readBlock(copy.bid);
            for (Bid child : childBids(data, copy.bid)) collectPool(child, pool, refs, depth + 1);
        }
    }

    // --- trees of blocks ----------------------------------------------------------------
    // Referenced blocks (NodeData::sameAs, checked by checkNode) gain a reference instead of
    // being written; their size comes from the BBT.
    Bid writeDataTree(const NodeData& d, ReusePool* pool) {
        const std::vector<base::Bytes>& blocks = d.blocks;
        if (blocks.empty()) return 0;
        uint64_t total = 0;
        std::vector<Bid> leaves;
        std::vector<uint32_t> sizes;
        leaves.reserve(blocks.size());
        sizes.reserve(blocks.size());
        for (size_t i = 0; i < blocks.size(); ++i) {
            Bid ref = i < d.sameAs.size() ? d.sameAs[i] : 0;
            if (ref) {
                sizes.push_back(blockEntry(ref).cb);
                bbt.update(bidKey(ref), [](BbtEntry& e) { ++e.cRef; });
                leaves.push_back(ref);
            } else {
                sizes.push_back(uint32_t(blocks[i].size()));
                leaves.push_back(putBlock(blocks[i], false, pool));
            }
            total += sizes.back();
        }
        if (leaves.size() == 1) return leaves[0];
        if (total > UINT32_MAX)
            throw PstError("node data of " + std::to_string(total) + " bytes exceeds 4 GB");
        auto xblock = [&](uint8_t level, const std::vector<Bid>& bids, size_t from, size_t n,
                          uint32_t cb) {
            base::Bytes x;
            base::ByteWriter w(x);
            w.u8(0x01);
            w.u8(level);
            w.u16(uint16_t(n));
            w.u32(cb);
            for (size_t i = 0; i < n; ++i) w.u64(bids[from + i]);
            return putBlock(x, true, pool);
        };
        if (leaves.size() <= kXBlockMax)
            return xblock(1, leaves, 0, leaves.size(), uint32_t(total));
        std::vector<Bid> mids;
        for (size_t i = 0; i < leaves.size(); i += kXBlockMax) {
            size_t n = std::min(kXBlockMax, leaves.size() - i);
            uint64_t cb = 0;
            for (size_t k = 0; k < n; ++k) cb += sizes[i + k];
            mids.push_back(xblock(1, leaves, i, n, uint32_t(cb)));
        }
        if (mids.size() > kXBlockMax) throw PstError("node data too large for an XXBLOCK");
        return xblock(2, mids, 0, mids.size(), uint32_t(total));
    }

    Bid writeSubnodes(const std::map<Nid, NodeData>& subs, ReusePool* pool, int depth) {
        if (subs.empty()) return 0;
        if (depth > kMaxSubnodeDepth) throw PstError("subnodes nest deeper than 16 levels");
        std::vector<InternalChild> entries;
        entries.reserve(subs.size());
        for (const auto& [nid, sub] : subs)
            entries.push_back({nid, writeDataTree(sub, pool),
                               writeSubnodes(sub.subnodes, pool, depth + 1)});
        auto slblock = [&](size_t from, size_t n) {
            base::Bytes x;
            base::ByteWriter w(x);
            w.u8(0x02);
            w.u8(0);
            w.u16(uint16_t(n));
            w.u32(0);
            for (size_t i = from; i < from + n; ++i) {
                w.u64(entries[i].nid);
                w.u64(entries[i].bidData);
                w.u64(entries[i].bidSub);
            }
            return putBlock(x, true, pool);
        };
        if (entries.size() <= kSlEntryMax) return slblock(0, entries.size());
        base::Bytes x;
        base::ByteWriter w(x);
        size_t count = (entries.size() + kSlEntryMax - 1) / kSlEntryMax;
        if (count > kSiEntryMax) throw PstError("too many subnodes for an SIBLOCK");
        w.u8(0x02);
        w.u8(1);
        w.u16(uint16_t(count));
        w.u32(0);
        for (size_t i = 0; i < entries.size(); i += kSlEntryMax) {
            Bid child = slblock(i, std::min(kSlEntryMax, entries.size() - i));
            w.u64(entries[i].nid);
            w.u64(child);
        }
        return putBlock(x, true, pool);
    }

    std::vector<base::Bytes> readDataTree(Bid bid) const {
        std::vector<base::Bytes> out;
        if (!bid) return out;
        if (!bidIsInternal(bid)) {
            out.push_back(readBlock(bid));
            return out;
        }
        readXBlock(bid, out, 0);
        return out;
    }

    // An XBLOCK, or an XXBLOCK at the top (`depth` 0) of a data tree, read and checked.
    InternalBlock readDataTreeBlock(Bid bid, int depth) const {
        InternalBlock x = parseInternalBlock(readBlock(bid), bid);
        if (x.btype != 0x01)
            throw PstError("block " + hex(bid) + ": a data tree needs an XBLOCK or XXBLOCK");
        if (depth == 0 ? (x.level != 1 && x.level != 2) : x.level != 1)
            throw PstError("block " + hex(bid) + ": wrong data tree level " +
                           std::to_string(x.level));
        return x;
    }

    uint64_t readXBlock(Bid bid, std::vector<base::Bytes>& out, int depth) const {
        InternalBlock x = readDataTreeBlock(bid, depth);
        uint64_t total = 0;
        for (const auto& c : x.children) {
            if (x.level == 1) {
                if (bidIsInternal(c.bidData))
                    throw PstError("XBLOCK " + hex(bid) + " refers to internal block " +
                                   hex(c.bidData));
                out.push_back(readBlock(c.bidData));
                total += out.back().size();
            } else {
                if (!bidIsInternal(c.bidData))
                    throw PstError("XXBLOCK " + hex(bid) + " refers to external block " +
                                   hex(c.bidData));
                total += readXBlock(c.bidData, out, depth + 1);
            }
        }
        if (total != x.lcbTotal)
            throw PstError("block " + hex(bid) + ": lcbTotal " + std::to_string(x.lcbTotal) +
                           " but the blocks hold " + std::to_string(total) + " bytes");
        return total;
    }

    // The external BIDs of a data tree in order; only its XBLOCK/XXBLOCKs are read.
    std::vector<Bid> dataLeaves(Bid bid) const {
        std::vector<Bid> out;
        if (!bid) return out;
        if (!bidIsInternal(bid)) {
            out.push_back(bid);
            return out;
        }
        xblockLeaves(bid, out, 0);
        return out;
    }

    void xblockLeaves(Bid bid, std::vector<Bid>& out, int depth) const {
        InternalBlock x = readDataTreeBlock(bid, depth);
        for (const auto& c : x.children) {
            if (bidIsInternal(c.bidData) != (x.level == 2))
                throw PstError("block " + hex(bid) + " refers to block " + hex(c.bidData) +
                               " of the wrong kind");
            if (x.level == 1)
                out.push_back(c.bidData);
            else
                xblockLeaves(c.bidData, out, depth + 1);
        }
    }

    // The SLENTRY of subnode `nid` in the subnode tree `bid` (0: none), without reading the
    // other subnodes.
    std::optional<InternalChild> findSubnode(Bid bid, Nid nid, bool top = true) const {
        if (!bid) return std::nullopt;
        if (!bidIsInternal(bid))
            throw PstError("subnode tree " + hex(bid) + " is not an internal block");
        InternalBlock x = parseInternalBlock(readBlock(bid), bid);
        if (x.btype != 0x02 || x.level > (top ? 1 : 0))
            throw PstError("block " + hex(bid) + ": not an SLBLOCK or SIBLOCK where one belongs");
        if (x.level == 1) {
            // SIENTRY.nid is the first NID of its SLBLOCK.
            for (size_t i = x.children.size(); i-- > 0;) {
                if (x.children[i].nid <= nid) return findSubnode(x.children[i].bidData, nid, false);
            }
            return std::nullopt;
        }
        for (const auto& c : x.children)
            if (c.nid == nid) return c;
        return std::nullopt;
    }

    // What writeNode can store, checked before anything changes, so that bad input fails
    // alone. A block reference must name an external block of the data tree at the same place
    // in the node's current version (`oldData`, `oldSub`: 0 when there is none); the
    // referenced BIDs are collected in `refs`.
    void checkNode(const NodeData& d, Bid oldData, Bid oldSub, int depth,
                   std::unordered_set<Bid>& refs) const {
        if (depth > kMaxSubnodeDepth) throw PstError("subnodes nest deeper than 16 levels");
        if (!d.sameAs.empty() && d.sameAs.size() != d.blocks.size())
            throw PstError(std::to_string(d.sameAs.size()) + " block references for " +
                           std::to_string(d.blocks.size()) + " blocks");
        uint64_t total = 0;
        std::vector<Bid> current;
        bool currentRead = false;
        for (size_t i = 0; i < d.blocks.size(); ++i) {
            const base::Bytes& b = d.blocks[i];
            Bid ref = d.sameAs.empty() ? 0 : d.sameAs[i];
            if (!ref) {
                if (b.size() > kMaxBlockData)
                    throw PstError("a block holds at most 8176 bytes, not " +
                                   std::to_string(b.size()));
                total += b.size();
                continue;
            }
            if (!b.empty()) throw PstError("block " + std::to_string(i) + " is given twice");
            if (!currentRead) {
                current = dataLeaves(oldData);
                std::sort(current.begin(), current.end());
                currentRead = true;
            }
            if (!std::binary_search(current.begin(), current.end(), ref))
                throw PstError("block " + hex(ref) +
                               " is not a data block of the current version at this place");
            total += blockEntry(ref).cb;
            refs.insert(ref);
        }
        if (d.blocks.size() > 1 &&
            (total > UINT32_MAX || d.blocks.size() > kXBlockMax * kXBlockMax))
            throw PstError("node data of " + std::to_string(total) + " bytes in " +
                           std::to_string(d.blocks.size()) + " blocks does not fit a data tree");
        if (d.subnodes.size() > kSlEntryMax * kSiEntryMax)
            throw PstError(std::to_string(d.subnodes.size()) +
                           " subnodes do not fit a subnode tree");
        for (const auto& [nid, sub] : d.subnodes) {
            std::optional<InternalChild> old;
            if (refersToBlocks(sub)) old = findSubnode(oldSub, nid);
            checkNode(sub, old ? old->bidData : 0, old ? old->bidSub : 0, depth + 1, refs);
        }
    }

    static bool refersToBlocks(const NodeData& d) {
        if (d.refersToBlocks()) return true;
        for (const auto& [nid, sub] : d.subnodes)
            if (refersToBlocks(sub)) return true;
        return false;
    }

    std::map<Nid, NodeData> readSubnodes(Bid bid, int depth) const {
        std::map<Nid, NodeData> out;
        if (bid) readSubnodeBlock(bid, depth, true, out);
        return out;
    }

    void readSubnodeBlock(Bid bid, int depth, bool top, std::map<Nid, NodeData>& out) const {
        if (depth > kMaxSubnodeDepth)
            throw PstError("subnode tree " + hex(bid) + " nests too deep");
        if (!bidIsInternal(bid))
            throw PstError("subnode tree " + hex(bid) + " is not an internal block");
        InternalBlock x = parseInternalBlock(readBlock(bid), bid);
        if (x.btype != 0x02 || x.level > (top ? 1 : 0))
            throw PstError("block " + hex(bid) + ": not an SLBLOCK or SIBLOCK where one belongs");
        for (const auto& c : x.children) {
            if (x.level == 1) {
                readSubnodeBlock(c.bidData, depth, false, out);
            } else {
                if (out.count(c.nid))
                    throw PstError("block " + hex(bid) + ": subnode " + hex(c.nid) + " twice");
                NodeData& d = out[c.nid];
                d.blocks = readDataTree(c.bidData);
                d.subnodes = readSubnodes(c.bidSub, depth + 1);
            }
        }
    }

    // --- B-trees ------------------------------------------------------------------------
    template <class Entry, class Serialize>
    Bref writeTree(PagedIndex<Entry>& index, PageType type,
                   BranchPages& branches, uint8_t leafMax,
                   uint8_t leafSize, Serialize serialize) {
        for (const Bref& b : index.takeDropped()) release(b.ib, kPageSize);
        std::vector<std::pair<uint64_t, Bref>> children;
        base::Bytes page(kPageSize);
        children.reserve(index.leafCount());
        index.writeLeaves(
            [&](const std::vector<Entry>& entries, const Bref& old) {
                if (old.ib) release(old.ib, kPageSize);
                std::fill(page.begin(), page.end(), 0);
                for (size_t i = 0; i < entries.size(); ++i)
                    serialize(page.data() + i * leafSize, entries[i]);
                setBtPageInfo(page.data(), {uint8_t(entries.size()), leafMax, leafSize, 0});
                return writePage(page, type);
            },
            [&](uint64_t first, const Bref& ref) { children.emplace_back(first, ref); });
        BranchPages next;
        auto putPage = [&](base::Bytes& p) {
            PageKey content = pageKey(p.data());
            auto it = branches.find(content);
            Bref ref = it != branches.end() ? it->second : writePage(p, type);
            next.emplace(content, ref);
            return ref;
        };
        if (children.empty()) {
            std::fill(page.begin(), page.end(), 0);
            setBtPageInfo(page.data(), {0, leafMax, leafSize, 0});
            children.emplace_back(0, putPage(page));
        }
        for (uint8_t level = 1; children.size() > 1; ++level) {
            std::vector<std::pair<uint64_t, Bref>> up;
            for (size_t i = 0; i < children.size(); i += kBtEntryMax) {
                size_t n = std::min<size_t>(kBtEntryMax, children.size() - i);
                std::fill(page.begin(), page.end(), 0);
                for (size_t k = 0; k < n; ++k) {
                    uint8_t* e = page.data() + k * kBtEntrySize;
                    base::putLe64(e, children[i + k].first);
                    base::putLe64(e + 8, children[i + k].second.bid);
                    base::putLe64(e + 16, children[i + k].second.ib);
                }
                setBtPageInfo(page.data(), {uint8_t(n), kBtEntryMax, kBtEntrySize, level});
                up.emplace_back(children[i].first, putPage(page));
            }
            children = std::move(up);
        }
        for (const auto& [content, ref] : branches)
            if (!next.count(content)) release(ref.ib, kPageSize);
        branches = std::move(next);
        return children.front().second;
    }

    Bref writePage(base::Bytes& page, PageType type) {
        uint64_t ib = allocate(kPageSize, kPageSize);
        Bid bid = h.bidNextP++;
        sealPage(page.data(), type, ib, bid);
        io->write(ib, page);
        return {bid, ib};
    }

    // Reads a B-tree page and checks it: page type, CRC and trailer, level, entry size and count,
    // keys ascending and within [low, high).
    base::Bytes readBtPage(const Bref& ref, PageType type, int expectLevel, uint8_t leafSize,
                           uint64_t low, uint64_t high, BtPageInfo& info) const {
        base::Bytes page = io->read(ref.ib, kPageSize);
        checkPage(page.data(), type, ref);
        info = btPageInfo(page.data());
        std::string where = (type == ptypeNBT ? "NBT page at " : "BBT page at ") + hex(ref.ib);
        if (expectLevel >= 0 && info.cLevel != expectLevel)
            throw PstError(where + ": level " + std::to_string(info.cLevel) + " where " +
                           std::to_string(expectLevel) + " belongs");
        if (info.cLevel > 8) throw PstError(where + ": level too deep");
        uint8_t size = info.cLevel ? kBtEntrySize : leafSize;
        if (info.cbEnt != size || info.cEnt * size_t(size) > kBtEntriesSize)
            throw PstError(where + ": bad entry size or count");
        uint64_t prev = 0;
        for (unsigned i = 0; i < info.cEnt; ++i) {
            uint64_t key = base::le64(page.data() + i * size);
            if ((i && key <= prev) || key < low || key >= high)
                throw PstError(where + ": keys out of order");
            prev = key;
        }
        return page;
    }

    template <class Entry, class Parse>
    static std::vector<Entry> leafEntries(const base::Bytes& page, const BtPageInfo& info,
                                          uint8_t leafSize, Parse parse) {
        std::vector<Entry> entries;
        entries.reserve(info.cEnt);
        for (unsigned i = 0; i < info.cEnt; ++i) entries.push_back(parse(page.data() + i * leafSize));
        return entries;
    }

    // What a leaf that left the cache is read back with: its page must still hold exactly the
    // leaf (a leaf page of the last commit, first key `first`), or the lookup fails.
    template <class Entry, class Parse>
    void setLoader(PagedIndex<Entry>& index, PageType type, uint8_t leafSize, Parse parse) {
        index.setLoader([this, type, leafSize, parse](const Bref& ref, uint64_t first,
                                                      uint64_t high) {
            BtPageInfo info;
            base::Bytes page = readBtPage(ref, type, 0, leafSize, first, high, info);
            if (info.cEnt == 0 || base::le64(page.data()) != first)
                throw PstError((type == ptypeNBT ? "NBT page at " : "BBT page at ") +
                               hex(ref.ib) + " no longer holds the leaf that starts at " +
                               hex(first));
            return leafEntries<Entry>(page, info, leafSize, parse);
        });
    }

    // Reads the whole tree, handing each leaf's entries to `visit` as they are read; only the
    // cache's share of the leaves stays in memory.
    template <class Entry, class Parse, class Visit>
    void loadTree(const Bref& root, PageType type, PagedIndex<Entry>& index,
                  BranchPages& branches, uint8_t leafSize, Parse parse,
                  Visit visit) {
        loadPage(root, type, -1, index, branches, leafSize, parse, visit, 0, UINT64_MAX);
    }

    template <class Entry, class Parse, class Visit>
    void loadPage(const Bref& ref, PageType type, int expectLevel, PagedIndex<Entry>& index,
                  BranchPages& branches, uint8_t leafSize, Parse parse,
                  Visit& visit, uint64_t low, uint64_t high) {
        BtPageInfo info;
        base::Bytes page = readBtPage(ref, type, expectLevel, leafSize, low, high, info);
        if (info.cLevel == 0) {
            std::vector<Entry> entries = leafEntries<Entry>(page, info, leafSize, parse);
            if (entries.empty())
                branches.emplace(pageKey(page.data()), ref);
            for (const Entry& e : entries) visit(e);
            index.loadLeaf(std::move(entries), ref);
            return;
        }
        std::string where = (type == ptypeNBT ? "NBT page at " : "BBT page at ") + hex(ref.ib);
        if (info.cEnt == 0) throw PstError(where + ": empty branch page");
        branches.emplace(pageKey(page.data()), ref);
        for (unsigned i = 0; i < info.cEnt; ++i) {
            const uint8_t* e = page.data() + i * kBtEntrySize;
            uint64_t next = i + 1 < info.cEnt ? base::le64(e + kBtEntrySize) : high;
            loadPage(Bref{base::le64(e + 8), base::le64(e + 16)}, type, info.cLevel - 1, index,
                     branches, leafSize, parse, visit, base::le64(e), next);
        }
    }

    // The allocation maps are rebuilt from what the trees own rather than read from the file:
    // in three steps, so that the blocks are marked while the BBT's leaves stream past.
    void startAllocation() {
        if (h.ibFileEof < kFirstAMapOffset || (h.ibFileEof - kFirstAMapOffset) % kAMapRegionSize)
            throw PstError("HEADER: ibFileEof " + hex(h.ibFileEof) +
                           " does not end an AMap region");
        uint64_t count = (h.ibFileEof - kFirstAMapOffset) / kAMapRegionSize;
        amap = AllocationMap();
        for (uint64_t n = 0; n < count; ++n) {
            amap.addRegion();
            amap.mark(regionStart(unsigned(n)), kPageSize * (1 + extraMapPages(unsigned(n)).size()),
                      true);
        }
    }

    void markOwned(uint64_t ib, uint64_t size, const char* what) {
        if (ib < kFirstAMapOffset || ib + size > h.ibFileEof)
            throw PstError(std::string(what) + " at " + hex(ib) + " lies outside the file");
        amap.mark(ib, size, true);
    }

    void finishAllocation() {
        nbt.forEachLeafPage([&](const Bref& ref) { markOwned(ref.ib, kPageSize, "NBT page"); });
        bbt.forEachLeafPage([&](const Bref& ref) { markOwned(ref.ib, kPageSize, "BBT page"); });
        for (const auto& [c, ref] : nbtBranches) markOwned(ref.ib, kPageSize, "NBT page");
        for (const auto& [c, ref] : bbtBranches) markOwned(ref.ib, kPageSize, "BBT page");
        unsigned count = amap.regions();
        committedRegions = count;
        appendAt = std::max(amap.endOfLastUse(),
                            regionStart(unsigned(count - 1)) +
                                kPageSize * (1 + extraMapPages(unsigned(count - 1)).size()));
    }

    void writeAMap(unsigned n) {
        base::Bytes page(kPageSize, 0);
        amap.regionBits(n, page.data());
        uint64_t ib = regionStart(n);
        sealPage(page.data(), ptypeAMap, ib, ib);
        io->write(ib, page);
    }

    void writeMaps(Bid dlistBid) {
        for (unsigned n : amap.takeDirtyRegions()) writeAMap(n);
        base::Bytes dl(kPageSize, 0);
        buildDList(amap, dl.data());
        sealPage(dl.data(), ptypeDL, kDListOffset, dlistBid);
        io->write(kDListOffset, dl);
    }

    void commit() {
        if (!writable) throw PstError(io->path() + " is open read-only");
        if (failed)
            throw PstError("an earlier write to " + io->path() + " failed; reopen the file");
        if (!dirty) return;
        try {
            h.nbt = writeTree(nbt, ptypeNBT, nbtBranches, kNbtEntryMax, kNbtEntrySize,
                              [](uint8_t* p, const NbtEntry& e) {
                                  base::putLe64(p, e.nid);
                                  base::putLe64(p + 8, e.bidData);
                                  base::putLe64(p + 16, e.bidSub);
                                  base::putLe32(p + 24, e.parent);
                              });
            h.bbt = writeTree(bbt, ptypeBBT, bbtBranches, kBtEntryMax, kBtEntrySize,
                              [](uint8_t* p, const BbtEntry& e) {
                                  base::putLe64(p, e.bid);
                                  base::putLe64(p + 8, e.ib);
                                  base::putLe16(p + 16, e.cb);
                                  base::putLe16(p + 18, e.cRef);
                              });
            // 1. New blocks and pages: all in space the last commit leaves unused, and its
            //    allocation maps are not touched yet. Regions new since then get their AMap
            //    now, so that every map page inside the next header's ibFileEof is valid.
            for (unsigned n = committedRegions; n < amap.regions(); ++n) writeAMap(n);
            Bid dlistBid = h.bidNextP++;
            uint64_t eof = regionStart(amap.regions());
            io->extendTo(eof);
            io->sync();
            unsynced = false;
            // 2. The header with the new trees, its maps marked invalid: from here on this is
            //    the committed state, and a reader that finds the flag rebuilds the maps.
            h.ibFileEof = eof;
            h.ibAMapLast = regionStart(amap.regions() - 1);
            h.fAMapValid = 0;
            ++h.dwUnique;
            io->write(0, serializeHeader(h));
            io->sync();
            // 3. Maps exact for the new state (space this commit released is free again).
            for (const auto& [ib, size] : pendingFree) amap.mark(ib, size, false);
            pendingFree.clear();
            writeMaps(dlistBid);
            io->sync();
            // 4. The header again, maps valid. Its flush waits for the next commit or for
            //    closing: lost, it leaves step 2's header, which is just as safe.
            h.cbAMapFree = amap.freeBytes();
            h.cbPMapFree = 0;
            h.fAMapValid = VALID_AMAP2;
            io->write(0, serializeHeader(h));
            io->flush();
            unsynced = true;
            committedRegions = amap.regions();
            dirty = false;
        } catch (...) {
            failed = true;
            throw;
        }
    }

    void mustWrite() const {
        if (!writable) throw PstError(io->path() + " is open read-only");
        if (failed)
            throw PstError("an earlier write to " + io->path() + " failed; reopen the file");
    }
};

NdbFile::NdbFile(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
NdbFile::~NdbFile() {
    if (impl_->unsynced && !impl_->failed) {
        try {
            impl_->io->sync();
        } catch (const PstError&) {
            // The file holds the commit either way; only the maps' valid flag may be lost.
        }
    }
}

std::unique_ptr<NdbFile> NdbFile::create(const std::string& path, const NdbOptions& options) {
    if (options.crypt == CryptMethod::Cyclic) throw PstError("NDB_CRYPT_CYCLIC is not supported");
    auto impl =
        std::make_unique<Impl>(std::make_unique<FileIo>(path, true, true), true, options.cachedLeaves);
    impl->h = Header::fresh(options.crypt);
    impl->io->write(0, base::Bytes(kFirstAMapOffset, 0));
    impl->startRegion();
    impl->dirty = true;
    impl->commit();
    return std::unique_ptr<NdbFile>(new NdbFile(std::move(impl)));
}

std::unique_ptr<NdbFile> NdbFile::open(const std::string& path, bool writable,
                                       const NdbOptions& options) {
    auto impl = std::make_unique<Impl>(std::make_unique<FileIo>(path, writable, false), writable,
                                       options.cachedLeaves);
    if (impl->io->size() < kHeaderSize) throw PstError(path + ": too short for a PST file");
    impl->h = parseHeader(impl->io->read(0, kHeaderSize));
    if (writable) {
        if (impl->h.crypt == CryptMethod::Cyclic)
            throw PstError(path + ": writing NDB_CRYPT_CYCLIC files is not supported");
        impl->startAllocation();
    }
    impl->loadTree(impl->h.nbt, ptypeNBT, impl->nbt, impl->nbtBranches, kNbtEntrySize,
                   parseNbtEntry, [](const NbtEntry&) {});
    Impl& m = *impl;
    impl->loadTree(impl->h.bbt, ptypeBBT, impl->bbt, impl->bbtBranches, kBtEntrySize,
                   parseBbtEntry, [&m, writable](const BbtEntry& e) {
                       if (writable) m.markOwned(e.ib, blockDiskSize(e.cb), "block");
                   });
    if (writable) impl->finishAllocation();
    return std::unique_ptr<NdbFile>(new NdbFile(std::move(impl)));
}

bool NdbFile::hasNode(Nid nid) const {
    return impl_->nbt.find(nid).has_value();
}

Nid NdbFile::parentOf(Nid nid) const {
    std::optional<NbtEntry> e = impl_->nbt.find(nid);
    if (!e) throw PstError("node " + hex(nid) + " does not exist");
    return e->parent;
}

std::optional<NodeInfo> NdbFile::nodeInfo(Nid nid) const {
    std::optional<NbtEntry> e = impl_->nbt.find(nid);
    if (!e) return std::nullopt;
    return NodeInfo{e->nid, e->bidData, e->bidSub, e->parent};
}

std::vector<Nid> NdbFile::nodes() const {
    std::vector<Nid> out;
    out.reserve(impl_->nbt.size());
    impl_->nbt.forEach([&](const NbtEntry& e) { out.push_back(e.nid); });
    return out;
}

NodeData NdbFile::readNode(Nid nid) const {
    std::optional<NbtEntry> e = impl_->nbt.find(nid);
    if (!e) throw PstError("node " + hex(nid) + " does not exist");
    NodeData d;
    d.blocks = impl_->readDataTree(e->bidData);
    d.subnodes = impl_->readSubnodes(e->bidSub, 0);
    return d;
}

std::vector<base::Bytes> NdbFile::readNodeData(Nid nid) const {
    std::optional<NbtEntry> e = impl_->nbt.find(nid);
    if (!e) throw PstError("node " + hex(nid) + " does not exist");
    return impl_->readDataTree(e->bidData);
}

bool NdbFile::writeNodeSharingSubnodes(Nid nid, Nid parent, const NodeData& data, Nid from) {
    Impl& m = *impl_;
    m.mustWrite();
    if (m.nbt.find(nid)) throw PstError("node " + hex(nid) + " exists already");
    std::optional<NbtEntry> source = m.nbt.find(from);
    if (!source) throw PstError("node " + hex(from) + " does not exist");
    if (!data.subnodes.empty() || data.refersToBlocks())
        throw PstError("node " + hex(nid) + ": shared subnodes come with data blocks only");
    std::unordered_set<Bid> refs;
    m.checkNode(data, 0, 0, 0, refs);
    if (source->bidSub && m.blockEntry(source->bidSub).cRef == UINT16_MAX) return false;
    m.dirty = true;
    try {
        NbtEntry entry{.nid = nid,
                       .parent = parent,
                       .bidData = m.writeDataTree(data, nullptr),
                       .bidSub = source->bidSub};
        if (entry.bidSub) m.bbt.update(bidKey(entry.bidSub), [](BbtEntry& e) { ++e.cRef; });
        m.nbt.put(entry);
    } catch (...) {
        m.failed = true;
        throw;
    }
    uint32_t& counter = m.h.rgnid[nidType(nid)];
    counter = std::max(counter, nidIndex(nid));
    return true;
}

void NdbFile::writeNode(Nid nid, Nid parent, const NodeData& data) {
    Impl& m = *impl_;
    m.mustWrite();
    std::optional<NbtEntry> old = m.nbt.find(nid);
    std::unordered_set<Bid> refs;
    m.checkNode(data, old ? old->bidData : 0, old ? old->bidSub : 0, 0, refs);
    m.dirty = true;
    try {
        ReusePool pool;
        if (old) {
            m.collectPool(old->bidData, pool, refs, 0);
            m.collectPool(old->bidSub, pool, refs, 0);
        }
        ReusePool* p = old ? &pool : nullptr;
        NbtEntry entry{.nid = nid,
                       .parent = parent,
                       .bidData = m.writeDataTree(data, p),
                       .bidSub = m.writeSubnodes(data.subnodes, p, 0)};
        m.nbt.put(entry);
        if (old) {
            m.releaseBlock(old->bidData, 0);
            m.releaseBlock(old->bidSub, 0);
        }
    } catch (...) {
        m.failed = true;
        throw;
    }
    // Outlook issues new NIDs from rgnid[]: it must not fall below an index in use, whoever
    // chose it (a folder's tables share the folder's index, fixed NIDs come from the format,
    // a copied message brings its attachment objects' NIDs).
    auto raise = [&](Nid used) {
        uint32_t& counter = m.h.rgnid[nidType(used)];
        counter = std::max(counter, nidIndex(used));
    };
    raise(nid);
    for (const auto& [sub, subData] : data.subnodes)
        if (nidType(sub) == NID_TYPE_ATTACHMENT) raise(sub);
    // Outlook numbers the LTP subnodes of property contexts (an attachment's too) from its
    // counter as well.
    auto raiseLtp = [&](const auto& self, const NodeData& d) -> void {
        for (const auto& [sub, subData] : d.subnodes) {
            if (nidType(sub) == NID_TYPE_LTP) raise(sub);
            self(self, subData);
        }
    };
    raiseLtp(raiseLtp, data);
}

void NdbFile::deleteNode(Nid nid) {
    Impl& m = *impl_;
    m.mustWrite();
    std::optional<NbtEntry> e = m.nbt.find(nid);
    if (!e) return;
    m.dirty = true;
    NbtEntry old = *e;
    try {
        m.nbt.erase(nid);
        m.releaseBlock(old.bidData, 0);
        m.releaseBlock(old.bidSub, 0);
    } catch (...) {
        m.failed = true;
        throw;
    }
}

Nid NdbFile::allocateNid(uint8_t type) {
    Impl& m = *impl_;
    m.mustWrite();
    if (type > 0x1F) throw PstError("NID type " + hex(type) + " is out of range");
    uint32_t& counter = m.h.rgnid[type];
    if (counter >= (1u << 27) - 1) throw PstError("NIDs of type " + hex(type) + " are exhausted");
    m.dirty = true;
    return makeNid(type, ++counter);
}

void NdbFile::commit() {
    impl_->commit();
}
bool NdbFile::hasUncommittedChanges() const {
    return impl_->dirty;
}
CryptMethod NdbFile::cryptMethod() const {
    return impl_->h.crypt;
}
const std::string& NdbFile::path() const {
    return impl_->io->path();
}
uint64_t NdbFile::fileSize() const {
    return impl_->io->size();
}

std::optional<BlockInfo> NdbFile::blockInfo(Bid bid) const {
    std::optional<BbtEntry> e = impl_->bbt.find(bidKey(bid));
    if (!e) return std::nullopt;
    return BlockInfo{e->bid, e->ib, e->cb, e->cRef};
}

std::vector<Bid> NdbFile::dataBlocks(Nid nid, std::optional<Nid> subnode) const {
    std::optional<NbtEntry> e = impl_->nbt.find(nid);
    if (!e) throw PstError("node " + hex(nid) + " does not exist");
    const NbtEntry& node = *e;
    if (!subnode) return impl_->dataLeaves(node.bidData);
    std::optional<InternalChild> sub = impl_->findSubnode(node.bidSub, *subnode);
    return sub ? impl_->dataLeaves(sub->bidData) : std::vector<Bid>{};
}

base::Bytes NdbFile::readBlock(Bid bid) const {
    return impl_->readBlock(bid);
}

}  // namespace pst
