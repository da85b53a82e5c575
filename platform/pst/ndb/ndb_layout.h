#pragma once
// Where things sit in the file, and the space bookkeeping behind the AMap pages.
// MS-PST 2.2.2.7.2 to 2.2.2.7.6 and 2.2.2.8.3
#include <cstdint>
#include <set>
#include <vector>

#include "platform/base/bytes.h"
#include "platform/pst/ndb/ndb_types.h"

namespace pst {

// Region n begins with its AMap page at 0x4400 + n * 0x3E000.
constexpr uint64_t regionStart(unsigned n) {
    return kFirstAMapOffset + uint64_t(n) * kAMapRegionSize;
}

// The map pages after the AMap at the start of region n: a PMap in every 8th region, an FMap in
// every 496th region after the 128 the header's rgbFM covers, an FPMap in every 31,744th region
// after the 8,192 the header's rgbFP covers.
std::vector<PageType> extraMapPages(unsigned n);

// One bit per 64 bytes from 0x4400, most significant bit first, 496 bytes per region.
class AllocationMap {
public:
    unsigned regions() const { return unsigned(bits_.size() / kPageDataSize); }
    void addRegion();
    void mark(uint64_t ib, uint64_t size, bool allocated);
    bool isAllocated(uint64_t ib) const;
    void regionBits(unsigned n, uint8_t* out) const;
    uint64_t freeBytes() const;
    uint64_t freeBytesIn(unsigned n) const;
    // File offset just after the last allocated 64 bytes.
    uint64_t endOfLastUse() const;
    std::set<unsigned> takeDirtyRegions();

private:
    std::vector<uint8_t> bits_;
    std::vector<uint32_t> used_;  // allocated 64-byte units per region, kept by mark()
    std::set<unsigned> dirty_;
};

// The density list page contents: every region with free space, most free first.
// MS-PST 2.2.2.7.4
void buildDList(const AllocationMap& amap, uint8_t* page);

// XBLOCK / XXBLOCK (btype 0x01) and SLBLOCK / SIBLOCK (btype 0x02). MS-PST 2.2.2.8.3
struct InternalChild {
    Nid nid = 0;      // SLBLOCK / SIBLOCK entries
    Bid bidData = 0;  // XBLOCK child, SLENTRY data, SIENTRY child
    Bid bidSub = 0;   // SLENTRY subnode tree
};
struct InternalBlock {
    uint8_t btype = 0;
    uint8_t level = 0;
    uint32_t lcbTotal = 0;
    std::vector<InternalChild> children;
};
// Throws PstError when the block does not hold a well-formed internal block.
InternalBlock parseInternalBlock(const base::Bytes& data, Bid bid);

}  // namespace pst
