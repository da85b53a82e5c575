#pragma once
// The HEADER of a Unicode PST with its ROOT. MS-PST 2.2.2.6, 2.2.2.5
#include <array>
#include <cstdint>

#include "platform/base/bytes.h"
#include "platform/pst/ndb/ndb_types.h"

namespace pst {

struct Header {
    uint32_t dwUnique = 0;             // changes with every header write
    std::array<uint32_t, 32> rgnid{};  // next NID index per NID type (pre-incremented)
    Bid bidNextP = 0;                  // next page BID
    Bid bidNextB = 0;                  // next block BID (steps of 4)
    // ROOT
    uint64_t ibFileEof = 0;
    uint64_t ibAMapLast = 0;
    uint64_t cbAMapFree = 0;
    uint64_t cbPMapFree = 0;
    Bref nbt;
    Bref bbt;
    uint8_t fAMapValid = 0;  // 0 invalid, 2 VALID_AMAP2
    CryptMethod crypt = CryptMethod::Permute;
    // Preserved as found in files we did not create.
    uint32_t dwReserved1 = 0;
    uint32_t dwReserved2 = 0;
    std::array<uint8_t, 128> rgbFM{};
    std::array<uint8_t, 128> rgbFP{};

    // A fresh header: rgnid as a new store starts them, FMap/FPMap bytes as Outlook writes them.
    static Header fresh(CryptMethod crypt);
};

constexpr uint8_t VALID_AMAP2 = 0x02;

// Throws PstError for a file that is not a Unicode PST or whose header CRCs do not match.
Header parseHeader(base::ByteView data);
base::Bytes serializeHeader(const Header& h);

}  // namespace pst
