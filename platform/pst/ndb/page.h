#pragma once
// Pages (512 bytes with a PAGETRAILER) and block trailers. MS-PST 2.2.2.7, 2.2.2.8.1
#include <cstdint>
#include <vector>

#include "platform/base/bytes.h"
#include "platform/pst/ndb/ndb_types.h"

namespace pst {

// Fills the PAGETRAILER: ptype twice, wSig (0 for the map pages), dwCRC over the first 496
// bytes, and the page's BID (map pages carry their own file offset there).
void sealPage(uint8_t* page, PageType type, uint64_t ib, Bid bid);

// Checks the trailer of a page read from `ref.ib` against the expected type and BID; throws
// PstError naming the page and offset.
void checkPage(const uint8_t* page, PageType type, const Bref& ref);

// Total bytes a block of `cb` data bytes takes on disk: data and trailer rounded up to 64.
constexpr size_t blockDiskSize(size_t cb) {
    return (cb + kBlockTrailerSize + 63) / 64 * 64;
}

// BTPAGE layout. MS-PST 2.2.2.7.7
struct BtPageInfo {
    uint8_t cEnt = 0;
    uint8_t cEntMax = 0;
    uint8_t cbEnt = 0;
    uint8_t cLevel = 0;
};
constexpr size_t kBtEntriesSize = 488;
constexpr uint8_t kBtEntrySize = 24;                              // BTENTRY and BBTENTRY
constexpr uint8_t kNbtEntrySize = 32;                             // NBTENTRY
constexpr uint8_t kBtEntryMax = kBtEntriesSize / kBtEntrySize;    // 20
constexpr uint8_t kNbtEntryMax = kBtEntriesSize / kNbtEntrySize;  // 15

BtPageInfo btPageInfo(const uint8_t* page);
void setBtPageInfo(uint8_t* page, const BtPageInfo& info);

// Largest entry counts of the internal blocks in a Unicode file. MS-PST 2.2.2.8.3
constexpr size_t kXBlockMax = (kMaxBlockData - 8) / 8;    // BIDs in an XBLOCK / XXBLOCK: 1021
constexpr size_t kSlEntryMax = (kMaxBlockData - 8) / 24;  // SLENTRYs in an SLBLOCK: 340
constexpr size_t kSiEntryMax = (kMaxBlockData - 8) / 16;  // SIENTRYs in an SIBLOCK: 510

}  // namespace pst
