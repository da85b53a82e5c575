/*
 * Checks an NDB file read-only and gathers findings rather than stopping at the first fault. run()
 * parses the header, walks the BBT and then the NBT to record every block and node, checks each
 * block's trailer and CRC, walks every node's data and subnode trees counting references, compares
 * those counts with cRef, and finally rebuilds the allocation maps from each extent recorded by
 * use() and compares them with the AMap pages. The order matters: trees can be followed only
 * through blocks checkBlocks marked readable, and checkMaps needs every page and block already in
 * used_.
 */
#include "platform/pst/ndb/ndb_check.h"

#include <algorithm>
#include <bit>
#include <map>
#include <memory>

#include "platform/pst/ndb/crc.h"
#include "platform/pst/ndb/file_io.h"
#include "platform/pst/ndb/header.h"
#include "platform/pst/ndb/ndb_layout.h"
#include "platform/pst/ndb/page.h"

namespace pst {
namespace {

// Deepest nesting of subnode trees subnodeTree follows; a depth of 16 passes and 17 is reported.
constexpr int kMaxDepth = 16;

// One BBT leaf entry. refs counts the references the node walk finds; readable is set only when
// the trailer and CRC pass, and data is kept only for internal blocks so the tree walks can parse
// them without reading again.
struct Block {
    uint64_t ib = 0;
    uint16_t cb = 0;
    uint16_t cRef = 0;
    bool readable = false;
    unsigned refs = 0;
    base::Bytes data;  // internal blocks only
};

// One NBT leaf entry; parent 0 means none and is not looked up.
struct Node {
    Bid bidData = 0;
    Bid bidSub = 0;
    Nid parent = 0;
};

class Checker {
public:
    explicit Checker(const std::string& path) : path_(path) {}

    // A failure to open or parse the header ends the check with a single error, since every later
    // step depends on the header; later steps report through error() and warning() instead of
    // throwing.
    std::vector<Finding> run() {
        try {
            io_ = std::make_unique<FileIo>(path_, false, false);
            if (io_->size() < kHeaderSize) {
                error("file", 0, "too short for a PST header");
                return std::move(out_);
            }
            h_ = parseHeader(io_->read(0, kHeaderSize));
        } catch (const std::exception& e) {
            error("HEADER", 0, e.what());
            return std::move(out_);
        }
        checkHeader();
        // Level -1 leaves the root's cLevel unchecked, and the key bounds start as the whole
        // 64-bit range.
        walkTree(h_.bbt, ptypeBBT, -1, 0, UINT64_MAX, 0);
        walkTree(h_.nbt, ptypeNBT, -1, 0, UINT64_MAX, 0);
        checkBlocks();
        checkNodes();
        checkRefCounts();
        checkMaps();
        return std::move(out_);
    }

private:
    void add(Finding::Severity s, std::string structure, uint64_t ib, std::string msg) {
        out_.push_back({s, std::move(structure), ib, std::move(msg)});
    }
    void error(std::string structure, uint64_t ib, std::string msg) {
        add(Finding::Severity::Error, std::move(structure), ib, std::move(msg));
    }
    void warning(std::string structure, uint64_t ib, std::string msg) {
        add(Finding::Severity::Warning, std::move(structure), ib, std::move(msg));
    }

    // Compares by subtraction so that a huge ib plus size cannot wrap round and pass.
    bool inFile(uint64_t ib, uint64_t size) const {
        return ib <= io_->size() && size <= io_->size() - ib;
    }

    // Records an extent for the map comparison. Overlap is found against the nearest entry at or
    // after ib (starting before ib + size) and the one before it (ending past ib). Example: with
    // {0x8000, 512} recorded, use(0x8100, 64) meets 0x8000 + 512 = 0x8200 > 0x8100 and is
    // reported. The extent is recorded even when it overlaps, replacing any entry at the same
    // offset; extents before the first AMap are not recorded at all.
    void use(uint64_t ib, uint64_t size, const std::string& what) {
        if (ib < kFirstAMapOffset) {
            error(what, ib, "lies before the first allocation map");
            return;
        }
        auto next = used_.lower_bound(ib);
        if ((next != used_.end() && next->first < ib + size) ||
            (next != used_.begin() &&
             std::prev(next)->first + std::prev(next)->second.first > ib)) {
            error(what, ib, "overlaps another structure");
        }
        used_[ib] = {size, what};
    }

    // ibFileEof must lie in the file and end a whole AMap region; only when it does is ibAMapLast
    // checked. Example: an ibFileEof of kFirstAMapOffset + 3 * kAMapRegionSize passes and requires
    // ibAMapLast to be kFirstAMapOffset + 2 * kAMapRegionSize.
    void checkHeader() {
        if (io_->size() < h_.ibFileEof)
            error("HEADER", 0, "ibFileEof " + hex(h_.ibFileEof) + " is past the end of the file");
        if (h_.ibFileEof < kFirstAMapOffset + kAMapRegionSize ||
            (h_.ibFileEof - kFirstAMapOffset) % kAMapRegionSize)
            error("HEADER", 0, "ibFileEof " + hex(h_.ibFileEof) + " does not end an AMap region");
        else if (h_.ibAMapLast != h_.ibFileEof - kAMapRegionSize)
            error("HEADER", 0, "ibAMapLast " + hex(h_.ibAMapLast) + " is not the last AMap");
        if (h_.crypt == CryptMethod::Cyclic)
            warning("HEADER", 0, "NDB_CRYPT_CYCLIC: data not decoded");
    }

    template <class F>
    void forEntries(const uint8_t* page, unsigned count, unsigned size, F&& f) {
        for (unsigned i = 0; i < count; ++i) f(page + i * size, i);
    }

    // Keys of a page must rise strictly and stay within [low, high) from its parent: child i of a
    // branch page gets its own key up to the key of entry i + 1, and the last child gets the
    // parent's high. A page that fails a check before use() is neither recorded nor descended
    // into.
    void walkTree(const Bref& ref, PageType type, int level, uint64_t low, uint64_t high,
                  int depth) {
        std::string name = type == ptypeNBT ? "NBT page" : "BBT page";
        if (depth > 8) {
            error(name, ref.ib, "B-tree deeper than 8 levels");
            return;
        }
        // Checked before reading, so the read below cannot run past the file.
        if (ref.ib % kPageSize || !inFile(ref.ib, kPageSize)) {
            error(name, ref.ib, "page offset is not page-aligned or lies outside the file");
            return;
        }
        base::Bytes page = io_->read(ref.ib, kPageSize);
        try {
            checkPage(page.data(), type, ref);
        } catch (const std::exception& e) {
            error(name, ref.ib, e.what());
            return;
        }
        use(ref.ib, kPageSize, name);
        BtPageInfo info = btPageInfo(page.data());
        if (level >= 0 && info.cLevel != level)
            error(name, ref.ib,
                  "level " + std::to_string(info.cLevel) + " where " + std::to_string(level) +
                      " belongs");
        // Branch pages of both trees hold kBtEntrySize entries; only NBT leaves hold the larger
        // kNbtEntrySize.
        uint8_t size =
            info.cLevel ? kBtEntrySize : (type == ptypeNBT ? kNbtEntrySize : kBtEntrySize);
        uint8_t max = info.cLevel ? kBtEntryMax : (type == ptypeNBT ? kNbtEntryMax : kBtEntryMax);
        // Returns before reading entries, since the loops below trust cEnt and cbEnt to stay
        // inside the page.
        if (info.cbEnt != size || info.cEntMax != max || info.cEnt > max) {
            error(name, ref.ib, "entry size, maximum or count do not fit the page");
            return;
        }
        if (info.cLevel && info.cEnt == 0) error(name, ref.ib, "branch page without entries");
        uint64_t prev = 0;
        forEntries(page.data(), info.cEnt, size, [&](const uint8_t* e, unsigned i) {
            uint64_t key = base::le64(e);
            if (i && key <= prev)
                error(name, ref.ib, "keys out of order at entry " + std::to_string(i));
            if (key < low || key >= high)
                error(name, ref.ib, "key " + hex(key) + " outside the bounds its parent gives");
            prev = key;
        });
        if (info.cLevel) {
            forEntries(page.data(), info.cEnt, size, [&](const uint8_t* e, unsigned i) {
                uint64_t next = i + 1 < info.cEnt ? base::le64(e + size) : high;
                walkTree({base::le64(e + 8), base::le64(e + 16)}, type, info.cLevel - 1,
                         base::le64(e), next, depth + 1);
            });
            return;
        }
        // BBT leaves hold the BID at 0, the offset at 8, cb at 16 and cRef at 18; NBT leaves hold
        // bidData at 8, bidSub at 16 and the parent at 24. A duplicate is reported and the later
        // entry replaces the earlier.
        forEntries(page.data(), info.cEnt, size, [&](const uint8_t* e, unsigned) {
            if (type == ptypeBBT) {
                Bid bid = bidKey(base::le64(e));
                if (blocks_.count(bid)) error(name, ref.ib, "block " + hex(bid) + " listed twice");
                blocks_[bid] =
                    Block{base::le64(e + 8), base::le16(e + 16), base::le16(e + 18), false, 0, {}};
            } else {
                Nid nid = Nid(base::le64(e));
                if (nodes_.count(nid)) error(name, ref.ib, "node " + hex(nid) + " listed twice");
                nodes_[nid] = Node{base::le64(e + 8), base::le64(e + 16), base::le32(e + 24)};
            }
        });
    }

    // Trailer checks stop at the first mismatch, in the order cb, BID, wSig, CRC, and only a block
    // passing all four becomes readable. The CRC covers just the cb data bytes, not the padding or
    // the trailer.
    void checkBlocks() {
        for (auto& [bid, b] : blocks_) {
            std::string name = "block " + hex(bid);
            size_t size = blockDiskSize(b.cb);
            if (size > kMaxBlockSize || b.ib % 64 || !inFile(b.ib, size)) {
                error(name, b.ib, "size, alignment or offset impossible");
                continue;
            }
            use(b.ib, size, name);
            base::Bytes buf = io_->read(b.ib, size);
            const uint8_t* t = buf.data() + size - kBlockTrailerSize;
            if (base::le16(t) != b.cb)
                error(name, b.ib, "trailer cb differs from the BBT");
            else if (bidKey(base::le64(t + 8)) != bid)
                error(name, b.ib, "trailer BID differs from the BBT");
            else if (base::le16(t + 2) != computeSig(b.ib, bid))
                error(name, b.ib, "wrong wSig");
            else if (base::le32(t + 4) != crc32(buf.data(), b.cb))
                error(name, b.ib, "CRC mismatch");
            else {
                b.readable = true;
                if (bidIsInternal(bid)) b.data.assign(buf.begin(), buf.begin() + b.cb);
            }
        }
    }

    // The reference is counted even for a block that failed its checks, so checkRefCounts still
    // sees it; nullptr tells callers not to descend. Missing blocks are reported at offset 0, as
    // the referring structure's offset is not passed in.
    Block* ref(Bid bid, const std::string& from) {
        auto it = blocks_.find(bidKey(bid));
        if (it == blocks_.end()) {
            error(from, 0, "refers to block " + hex(bid) + ", which is not in the BBT");
            return nullptr;
        }
        ++it->second.refs;
        return it->second.readable ? &it->second : nullptr;
    }

    // Returns the data size under a data tree.
    uint64_t dataTree(Bid bid, const std::string& from, int depth) {
        if (!bid) return 0;
        Block* b = ref(bid, from);
        if (!b) return 0;
        if (!bidIsInternal(bid)) return b->cb;
        if (depth > 1) {
            error(from, 0, "data tree deeper than an XXBLOCK");
            return 0;
        }
        std::string name = "block " + hex(bid);
        InternalBlock x;
        try {
            x = parseInternalBlock(b->data, bid);
        } catch (const std::exception& e) {
            error(name, b->ib, e.what());
            return 0;
        }
        if (x.btype != 0x01) {
            error(name, b->ib, "a data tree needs an XBLOCK or XXBLOCK");
            return 0;
        }
        // A block that several trees share holds one reference to each block under it, so
        // what is under it is counted and checked at the first reference only.
        if (b->refs > 1) return x.lcbTotal;
        uint64_t total = 0;
        for (const auto& c : x.children) {
            if (bidIsInternal(c.bidData) != (x.level == 2))
                error(name, b->ib,
                      "child " + hex(c.bidData) + " is of the wrong kind for level " +
                          std::to_string(x.level));
            total += x.level == 2 ? dataTree(c.bidData, name, depth + 1)
                                  : (ref(c.bidData, name) ? blocks_[bidKey(c.bidData)].cb : 0);
        }
        if (total != x.lcbTotal)
            error(name, b->ib,
                  "lcbTotal " + std::to_string(x.lcbTotal) + " but the blocks hold " +
                      std::to_string(total));
        return x.lcbTotal;
    }

    // With top true the block may be an SIBLOCK (level 1) or an SLBLOCK (level 0); the SLBLOCKs
    // under an SIBLOCK are checked at the same depth with top false. Each SLBLOCK entry's own
    // subnode tree starts again with top true at depth + 1, so depth counts nesting of subnodes,
    // not SIBLOCK levels.
    void subnodeTree(Bid bid, const std::string& from, int depth, bool top) {
        if (!bid) return;
        if (depth > kMaxDepth) {
            error(from, 0, "subnode trees nest deeper than 16 levels");
            return;
        }
        Block* b = ref(bid, from);
        if (!b) return;
        std::string name = "block " + hex(bid);
        InternalBlock x;
        try {
            // Thrown inside the try so that a wrong kind of block shares the error path of a parse
            // failure.
            if (!bidIsInternal(bid)) throw PstError("a subnode tree must be an internal block");
            x = parseInternalBlock(b->data, bid);
            if (x.btype != 0x02 || x.level > (top ? 1 : 0))
                throw PstError("not an SLBLOCK or SIBLOCK where one belongs");
        } catch (const std::exception& e) {
            error(name, b->ib, e.what());
            return;
        }
        if (b->refs > 1) return;  // shared: counted at its first reference, as above
        for (const auto& c : x.children) {
            if (x.level == 1) {
                subnodeTree(c.bidData, name, depth, false);
            } else {
                // Attachment objects and the LTP subnodes of property contexts are numbered
                // from the store's counters like nodes.
                if (nidType(c.nid) == NID_TYPE_ATTACHMENT || nidType(c.nid) == NID_TYPE_LTP)
                    checkCounter(c.nid, name);
                dataTree(c.bidData, name + " subnode " + hex(c.nid), 0);
                subnodeTree(c.bidSub, name + " subnode " + hex(c.nid), depth + 1, true);
            }
        }
    }

    // rgnid[] holds the last index issued per NID type, and Outlook issues new NIDs from it: an
    // index in use above it would be issued a second time.
    void checkCounter(Nid nid, const std::string& where) {
        uint32_t counter = h_.rgnid[nidType(nid)];
        if (nidIndex(nid) > counter)
            error(where, 0,
                  "NID " + hex(nid) + " is above its type's counter rgnid[" + hex(nidType(nid)) +
                      "] = " + hex(counter) + ": a new NID of that type would repeat it");
    }

    // Every NBT node's NID, data tree and subnode tree are checked; a missing parent is only a
    // warning.
    void checkNodes() {
        for (const auto& [nid, n] : nodes_) {
            std::string name = "node " + hex(nid);
            checkCounter(nid, name);
            dataTree(n.bidData, name, 0);
            subnodeTree(n.bidSub, name, 0, true);
            if (n.parent && !nodes_.count(n.parent))
                warning(name, 0, "parent " + hex(n.parent) + " is not in the NBT");
        }
    }

    // A block must have cRef equal to the references found plus kRefBase; fewer is an error and
    // more a warning. An unreferenced block is only warned about, and its cRef goes unchecked.
    void checkRefCounts() {
        for (const auto& [bid, b] : blocks_) {
            std::string name = "block " + hex(bid);
            if (b.refs == 0)
                warning(name, b.ib, "no node refers to it");
            else if (b.cRef < b.refs + kRefBase)
                error(name, b.ib,
                      "cRef " + std::to_string(b.cRef) + " is below its " + std::to_string(b.refs) +
                          " references");
            else if (b.cRef > b.refs + kRefBase)
                warning(name, b.ib,
                        "cRef " + std::to_string(b.cRef) + " is above its " +
                            std::to_string(b.refs) + " references");
        }
    }

    // Where FPMap pages stand, worked out here apart from the writer's layout: a bit of the
    // header's rgbFP (128 bytes) or of an FPMap page (496 bytes) stands for one PMap, which
    // covers 8 AMap regions. MS-PST 2.2.2.7.6
    static bool fpmapBelongsIn(unsigned region) {
        // kFirst is 128 * 8 * 8 = 8192 and kPerPage 496 * 8 * 8 = 31744, so FPMaps belong in
        // regions 8192, 39936, 71680 and so on.
        constexpr unsigned kRegionsPerBit = 8, kFirst = 128 * 8 * kRegionsPerBit,
                           kPerPage = 496 * 8 * kRegionsPerBit;
        return region >= kFirst && (region - kFirst) % kPerPage == 0;
    }

    // Returns without a finding when ibFileEof is unusable, as checkHeader has already reported
    // it.
    void checkMaps() {
        if (h_.ibFileEof < kFirstAMapOffset + kAMapRegionSize ||
            !inFile(kFirstAMapOffset, h_.ibFileEof - kFirstAMapOffset))
            return;
        unsigned regions = unsigned((h_.ibFileEof - kFirstAMapOffset) / kAMapRegionSize);
        AllocationMap expected;
        // amapPages_ receives exactly one page per region in region order, since the AMap is
        // always first in types, so amapPages_[n] is region n's AMap.
        for (unsigned n = 0; n < regions; ++n) {
            expected.addRegion();
            uint64_t ib = regionStart(n);
            std::vector<PageType> types{ptypeAMap};
            for (PageType t : extraMapPages(n)) types.push_back(t);
            bool fpmap = std::count(types.begin(), types.end(), ptypeFPMap) != 0;
            if (fpmap != fpmapBelongsIn(n))
                error("map page", ib,
                      "the layout " + std::string(fpmap ? "puts" : "leaves out") +
                          " an FPMap in region " + std::to_string(n));
            for (PageType t : types) {
                base::Bytes page = io_->read(ib, kPageSize);
                try {
                    checkPage(page.data(), t, {ib, ib});
                } catch (const std::exception& e) {
                    error("map page", ib, e.what());
                }
                if (t == ptypeAMap) {
                    // One AMap bit stands for 64 bytes, so the first byte's 8 bits cover the 512
                    // bytes of the AMap page itself.
                    if (page[0] != 0xFF)
                        error("AMap page", ib, "does not mark its own page as allocated");
                    amapPages_.push_back(std::move(page));
                }
                use(ib, kPageSize, "map page");
                ib += kPageSize;
            }
            // An FPMap page where none belongs (the places of a writer a factor of 8 off).
            if (!fpmap && ib + kPageSize <= h_.ibFileEof) {
                base::Bytes page = io_->read(ib, kPageSize);
                bool isFPMap = false;
                try {
                    checkPage(page.data(), ptypeFPMap, {ib, ib});
                    isFPMap = true;
                } catch (const std::exception&) {
                }
                if (isFPMap)
                    error("map page", ib,
                          "an FPMap page in region " + std::to_string(n) +
                              ", where none belongs (they stand in region 8,192 and every "
                              "31,744th after it)");
            }
        }
        // Every extent recorded by use(), including map pages, B-tree pages and blocks, becomes
        // allocated in the expected maps.
        for (const auto& [ib, u] : used_)
            if (ib + u.first <= h_.ibFileEof)
                expected.mark(ib, u.first, true);
            else
                error(u.second, ib, "lies beyond ibFileEof");
        if (h_.fAMapValid == 0)
            warning(
                "HEADER", 0,
                "allocation maps marked invalid (a commit was cut short); readers rebuild them");
        // free is summed even when the maps are marked invalid, but it is compared with cbAMapFree
        // only when they are valid.
        uint64_t free = 0;
        for (unsigned n = 0; n < regions; ++n) {
            uint8_t want[kPageDataSize];
            expected.regionBits(n, want);
            const uint8_t* have = amapPages_[n].data();
            unsigned missing = 0, leaked = 0;
            for (size_t i = 0; i < kPageDataSize; ++i) {
                // The & 0xFF drops the high bits that ~ sets after promotion to int. Example: want
                // 0xF0 and have 0xC0 give popcount(0x30) = 2 missing bits, reported as 128 bytes.
                missing += std::popcount(unsigned(want[i] & ~have[i] & 0xFF));
                leaked += std::popcount(unsigned(have[i] & ~want[i] & 0xFF));
                free += 8 - std::popcount(unsigned(have[i]));
            }
            if (h_.fAMapValid == 0) continue;
            if (missing)
                error("AMap page", regionStart(n),
                      std::to_string(missing * 64) + " bytes in use are marked free");
            if (leaked)
                warning("AMap page", regionStart(n),
                        std::to_string(leaked * 64) + " bytes marked allocated are unused");
        }
        if (h_.fAMapValid && free * 64 != h_.cbAMapFree)
            error("HEADER", 0,
                  "cbAMapFree " + std::to_string(h_.cbAMapFree) + " but the AMaps show " +
                      std::to_string(free * 64) + " free bytes");
        // The first trailer byte, at kPageDataSize, is the page type; zero there means the file
        // has no density list. The BID checkPage compares with is read from the page's own
        // trailer.
        base::Bytes dl = io_->read(kDListOffset, kPageSize);
        if (dl[kPageDataSize] != 0) {  // Older files have no density list.
            try {
                checkPage(dl.data(), ptypeDL,
                          {base::le64(dl.data() + kPageDataSize + 8), kDListOffset});
            } catch (const std::exception& e) {
                error("DList page", kDListOffset, e.what());
            }
        }
    }

    std::string path_;
    std::unique_ptr<FileIo> io_;
    Header h_;
    std::map<Bid, Block> blocks_;
    std::map<Nid, Node> nodes_;
    // Keyed by offset so that use() can find the neighbouring extents with lower_bound.
    std::map<uint64_t, std::pair<uint64_t, std::string>> used_;  // ib -> (size, what)
    std::vector<base::Bytes> amapPages_;
    std::vector<Finding> out_;
};

}  // namespace

// Offset 0 is left out, so header findings and unresolved references print no location.
std::string Finding::toString() const {
    std::string s = severity == Severity::Error ? "error: " : "warning: ";
    s += structure;
    if (offset) s += " at " + hex(offset);
    return s + ": " + message;
}

std::vector<Finding> checkNdb(const std::string& path) {
    return Checker(path).run();
}

// True only when at least one finding is an error; warnings alone and an empty list give false.
bool hasErrors(const std::vector<Finding>& findings) {
    return std::any_of(findings.begin(), findings.end(),
                       [](const Finding& f) { return f.severity == Finding::Severity::Error; });
}

}  // namespace pst
