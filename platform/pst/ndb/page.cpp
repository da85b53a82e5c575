/*
 * Writes and checks the trailers of 512-byte pages, and reads and writes the four count bytes
 * after a B-tree page's entries. sealPage and checkPage apply the same wSig rule: zero for map
 * pages, computeSig of offset and BID otherwise. A page sealed with one offset and BID therefore
 * passes checkPage only with that same pair. hex formats the numbers in error messages.
 */
#include "platform/pst/ndb/page.h"

#include "platform/pst/ndb/crc.h"

namespace pst {
namespace {

bool isMapPage(uint8_t type) {
    return type == ptypeAMap || type == ptypePMap || type == ptypeFMap || type == ptypeFPMap;
}

// Names the page in error messages; a type not listed gives plain "page".
const char* pageName(uint8_t type) {
    switch (type) {
        case ptypeBBT:
            return "BBT page";
        case ptypeNBT:
            return "NBT page";
        case ptypeFMap:
            return "FMap page";
        case ptypePMap:
            return "PMap page";
        case ptypeAMap:
            return "AMap page";
        case ptypeFPMap:
            return "FPMap page";
        case ptypeDL:
            return "DList page";
    }
    return "page";
}

}  // namespace

// The CRC covers only the bytes before the trailer, so filling the trailer first does not change
// it.
void sealPage(uint8_t* page, PageType type, uint64_t ib, Bid bid) {
    uint8_t* t = page + kPageDataSize;
    t[0] = type;
    t[1] = type;
    base::putLe16(t + 2, isMapPage(type) ? 0 : computeSig(ib, bid));
    base::putLe32(t + 4, crc32(page, kPageDataSize));
    base::putLe64(t + 8, bid);
}

// Checks type, then BID, then wSig, then CRC; the first mismatch throws.
void checkPage(const uint8_t* page, PageType type, const Bref& ref) {
    const uint8_t* t = page + kPageDataSize;
    std::string where = std::string(pageName(type)) + " at offset " + hex(ref.ib);
    if (t[0] != type || t[1] != type)
        throw PstError(where + ": page type " + hex(t[0]) + " where " + hex(type) + " belongs");
    if (base::le64(t + 8) != ref.bid)
        throw PstError(where + ": trailer BID " + hex(base::le64(t + 8)) + " is not the " +
                       hex(ref.bid) + " that refers to it");
    uint16_t sig = isMapPage(type) ? 0 : computeSig(ref.ib, ref.bid);
    if (base::le16(t + 2) != sig) throw PstError(where + ": wrong wSig");
    if (base::le32(t + 4) != crc32(page, kPageDataSize)) throw PstError(where + ": CRC mismatch");
}

BtPageInfo btPageInfo(const uint8_t* page) {
    return {page[kBtEntriesSize], page[kBtEntriesSize + 1], page[kBtEntriesSize + 2],
            page[kBtEntriesSize + 3]};
}

void setBtPageInfo(uint8_t* page, const BtPageInfo& info) {
    page[kBtEntriesSize] = info.cEnt;
    page[kBtEntriesSize + 1] = info.cEntMax;
    page[kBtEntriesSize + 2] = info.cbEnt;
    page[kBtEntriesSize + 3] = info.cLevel;
}

std::string hex(uint64_t v) {
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    // A do-while, so zero gives "0x0"; no leading zeros are written, e.g. 255 gives "0xFF".
    do {
        s.insert(s.begin(), digits[v & 0xF]);
        v >>= 4;
    } while (v);
    return "0x" + s;
}

}  // namespace pst
