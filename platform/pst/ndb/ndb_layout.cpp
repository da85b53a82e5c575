/*
 * Keeps the allocation bitmap behind the AMap pages, decides which extra map pages open a region,
 * builds the density list page from that bitmap, and parses internal block bodies. AllocationMap
 * grows one 496-byte region at a time through addRegion, and mark accepts only space inside
 * regions already added. Both record the regions they touch, which takeDirtyRegions hands out once
 * and clears, so the caller rewrites just those AMap pages. buildDList relies on the per-region
 * counts that mark keeps in step with the bits.
 */
#include "platform/pst/ndb/ndb_layout.h"

#include <algorithm>
#include <bit>
#include <utility>

#include "platform/pst/ndb/page.h"

namespace pst {

// Region 0 gets only a PMap; region 128 gets a PMap and an FMap, being a multiple of 8 and the
// first region past rgbFM; region 624, 496 after 128, gets both again.
std::vector<PageType> extraMapPages(unsigned n) {
    std::vector<PageType> out;
    if (n % kAMapsPerPMap == 0) out.push_back(ptypePMap);
    if (n >= kAMapsInHeaderFMap && (n - kAMapsInHeaderFMap) % kAMapsPerFMap == 0)
        out.push_back(ptypeFMap);
    if (n >= kAMapsInHeaderFPMap && (n - kAMapsInHeaderFPMap) % kAMapsPerFPMap == 0)
        out.push_back(ptypeFPMap);
    return out;
}

void AllocationMap::addRegion() {
    // regions() still returns the old count here, so the index marked dirty is the new region's
    // own; its bits start free and its used count at zero.
    dirty_.insert(regions());
    bits_.resize(bits_.size() + kPageDataSize, 0);
    used_.push_back(0);
}

void AllocationMap::mark(uint64_t ib, uint64_t size, bool allocated) {
    // Units are 64 bytes, rounded outward: ib 0x4400+100 with size 50 gives first 1 and last 3,
    // covering units 1 and 2.
    uint64_t first = (ib - kFirstAMapOffset) / 64, last = (ib + size - kFirstAMapOffset + 63) / 64;
    if (ib < kFirstAMapOffset || last > bits_.size() * 8)
        throw PstError("space at " + hex(ib) + " lies outside the allocation maps");
    constexpr uint64_t kUnitsPerRegion = kPageDataSize * 8;
    for (uint64_t u = first; u < last; ++u) {
        uint8_t mask = uint8_t(0x80 >> (u % 8));
        uint8_t& b = bits_[u / 8];
        // Bits already in the wanted state are skipped, so marking space twice leaves used_ equal
        // to the region's set bits.
        if (bool(b & mask) == allocated) continue;
        b ^= mask;
        uint32_t& used = used_[u / kUnitsPerRegion];
        used = allocated ? used + 1 : used - 1;
    }
    // Every region the range touches becomes dirty, even when none of its bits changed.
    for (uint64_t r = first / (kPageDataSize * 8); r <= (last - 1) / (kPageDataSize * 8); ++r)
        dirty_.insert(unsigned(r));
}

bool AllocationMap::isAllocated(uint64_t ib) const {
    uint64_t u = (ib - kFirstAMapOffset) / 64;
    // Offsets below 0x4400 or past the last region read as free; the short-circuit keeps bits_
    // from being indexed there.
    return ib >= kFirstAMapOffset && u / 8 < bits_.size() && (bits_[u / 8] & (0x80 >> (u % 8)));
}

void AllocationMap::regionBits(unsigned n, uint8_t* out) const {
    std::copy_n(bits_.begin() + size_t(n) * kPageDataSize, kPageDataSize, out);
}

uint64_t AllocationMap::freeBytesIn(unsigned n) const {
    return (kPageDataSize * 8 - used_[n]) * 64;
}

uint64_t AllocationMap::freeBytes() const {
    uint64_t total = 0;
    for (unsigned n = 0; n < regions(); ++n) total += freeBytesIn(n);
    return total;
}

uint64_t AllocationMap::endOfLastUse() const {
    for (size_t i = bits_.size(); i-- > 0;)
        if (bits_[i]) return kFirstAMapOffset + (i * 8 + 8 - std::countr_zero(bits_[i])) * 64;
    return kFirstAMapOffset;
}

std::set<unsigned> AllocationMap::takeDirtyRegions() {
    return std::exchange(dirty_, {});
}

void buildDList(const AllocationMap& amap, uint8_t* page) {
    // DLISTPAGE: bFlags, cEntDList, wPadding, ulCurrentPage, then 4-byte DLISTPAGEENTs of a
    // 20-bit AMap page number and a 12-bit count of free 64-byte slots; room for 119.
    constexpr size_t kMaxEntries = 476 / 4;
    std::vector<std::pair<uint32_t, unsigned>> free;  // (slots, region)
    for (unsigned n = 0; n < amap.regions(); ++n)
        if (uint64_t b = amap.freeBytesIn(n)) free.emplace_back(uint32_t(b / 64), n);
    // Stable, so regions with equal free slots stay in region order.
    std::stable_sort(free.begin(), free.end(), [](auto& a, auto& b) { return a.first > b.first; });
    bool complete = free.size() <= kMaxEntries;
    // Past 119 entries only the freest are kept and the backfill-complete flag stays clear.
    if (!complete) free.resize(kMaxEntries);
    std::fill(page, page + kPageDataSize, 0);
    page[0] = complete ? 0x01 : 0x00;  // DFL_BACKFILL_COMPLETE
    page[1] = uint8_t(free.size());
    base::putLe32(page + 4, amap.regions() ? amap.regions() - 1 : 0);
    for (size_t i = 0; i < free.size(); ++i)
        base::putLe32(page + 8 + 4 * i,
                      (free[i].second & 0xFFFFF) | (std::min(free[i].first, 0xFFFu) << 20));
}

InternalBlock parseInternalBlock(const base::Bytes& data, Bid bid) {
    std::string where = "internal block " + hex(bid);
    if (data.size() < 8) throw PstError(where + ": too short");
    InternalBlock b;
    b.btype = data[0];
    b.level = data[1];
    uint16_t count = base::le16(data.data() + 2);
    size_t entry;
    if (b.btype == 0x01) {
        if (b.level != 1 && b.level != 2) throw PstError(where + ": bad XBLOCK level");
        b.lcbTotal = base::le32(data.data() + 4);
        entry = 8;
    } else if (b.btype == 0x02) {
        if (b.level > 1) throw PstError(where + ": bad SLBLOCK level");
        entry = b.level == 0 ? 24 : 16;
    } else {
        throw PstError(where + ": unknown btype " + hex(b.btype));
    }
    // Entries take 8 bytes in XBLOCK and XXBLOCK, 24 in SLBLOCK and 16 in SIBLOCK: an SLBLOCK with
    // 2 entries needs at least 56 bytes.
    if (8 + count * entry > data.size()) throw PstError(where + ": entries run past its end");
    if (count == 0) throw PstError(where + ": no entries");
    const uint8_t* p = data.data() + 8;
    for (unsigned i = 0; i < count; ++i, p += entry) {
        InternalChild c;
        if (b.btype == 0x01) {
            c.bidData = base::le64(p);
        } else {
            c.nid = Nid(base::le64(p));
            c.bidData = base::le64(p + 8);
            if (b.level == 0) c.bidSub = base::le64(p + 16);
            // Subnode NIDs must rise strictly, so a repeated NID is rejected as well.
            if (i && c.nid <= b.children.back().nid)
                throw PstError(where + ": subnodes out of order");
        }
        // Only XBLOCK and XXBLOCK children are checked for a zero BID.
        if (b.btype == 0x01 && !c.bidData) throw PstError(where + ": null BID");
        b.children.push_back(c);
    }
    return b;
}

}  // namespace pst
