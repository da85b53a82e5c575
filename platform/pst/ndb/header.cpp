/*
 * Converts between the fixed-offset bytes of a Unicode PST header and the Header struct, and
 * builds the values a new store starts with. parseHeader checks, in order, the length, dwMagic,
 * wVer, dwCRCFull, dwCRCPartial, bSentinel and bCryptMethod, throwing PstError at the first
 * failure, and only then copies the fields. serializeHeader writes the same fields at the same
 * offsets into a zeroed buffer and computes both CRCs last, so a parse followed by a serialize
 * keeps every field that Header holds.
 */
#include "platform/pst/ndb/header.h"

#include "platform/pst/ndb/crc.h"

namespace pst {
namespace {

constexpr uint32_t kMagic = 0x4E444221;    // "!BDN"
constexpr uint16_t kMagicClient = 0x4D53;  // "SM"
// Written on every save whatever wVer the parsed file had; parseHeader accepts 23 up to 35.
constexpr uint16_t kVerUnicode = 23;
constexpr uint16_t kVerClient = 19;
// dwCRCPartial covers 471 bytes from wMagicClient, dwCRCFull 516 bytes. MS-PST 2.2.2.6
constexpr size_t kCrcStart = 8;
// With kCrcStart the partial CRC spans offsets 8 to 478 and the full CRC 8 to 523; neither reaches
// the CRC fields at 4 and 524.
constexpr size_t kCrcPartialSize = 471;
constexpr size_t kCrcFullSize = 516;

}  // namespace

// Only crypt comes from the caller; every ROOT field and both trees stay zero until the writer
// sets them.
Header Header::fresh(CryptMethod crypt) {
    Header h;
    h.crypt = crypt;
    // A new store starts every NID counter at 0x400, except those of search folders, messages
    // and associated messages (as in the stores Outlook creates).
    h.rgnid.fill(0x400);
    // These three overrides must follow the fill, which sets all 32 counters.
    h.rgnid[NID_TYPE_SEARCH_FOLDER] = 0x4000;
    h.rgnid[NID_TYPE_NORMAL_MESSAGE] = 0x10000;
    h.rgnid[NID_TYPE_ASSOC_MESSAGE] = 0x8000;
    // Block BIDs step by 4, so the first block gets 4, and pages count from 1.
    h.bidNextB = 4;
    h.bidNextP = 1;
    h.rgbFM.fill(0xFF);
    h.rgbFP.fill(0xFF);
    return h;
}

Header parseHeader(base::ByteView data) {
    if (data.size() < kHeaderSize) throw PstError("HEADER: file is shorter than a PST header");
    const uint8_t* p = data.data();
    if (base::le32(p) != kMagic) throw PstError("HEADER: not a PST file (dwMagic is not !BDN)");
    uint16_t ver = base::le16(p + 10);
    // Versions 14 and 15 get their own message; every other version outside 23 to 35 is rejected
    // below.
    if (ver == 14 || ver == 15)
        throw PstError("HEADER: ANSI PST files (wVer " + std::to_string(ver) +
                       ") are not supported, only Unicode");
    if (ver < kVerUnicode || ver >= 36)
        throw PstError("HEADER: unsupported wVer " + std::to_string(ver));
    // Both CRCs are checked before any field is copied, so a damaged header never yields a Header.
    uint32_t crcFull = base::le32(p + 524);
    if (crc32(p + kCrcStart, kCrcFullSize) != crcFull)
        throw PstError("HEADER: dwCRCFull does not match the header at offset 0x0");
    if (crc32(p + kCrcStart, kCrcPartialSize) != base::le32(p + 4))
        throw PstError("HEADER: dwCRCPartial does not match the header at offset 0x0");

    Header h;
    h.dwReserved1 = base::le32(p + 16);
    h.dwReserved2 = base::le32(p + 20);
    h.bidNextP = base::le64(p + 32);
    h.dwUnique = base::le32(p + 40);
    // 32 counters of 4 bytes fill offsets 44 to 171.
    for (int i = 0; i < 32; ++i) h.rgnid[i] = base::le32(p + 44 + 4 * i);
    h.ibFileEof = base::le64(p + 184);
    h.ibAMapLast = base::le64(p + 192);
    h.cbAMapFree = base::le64(p + 200);
    h.cbPMapFree = base::le64(p + 208);
    h.nbt = {base::le64(p + 216), base::le64(p + 224)};
    h.bbt = {base::le64(p + 232), base::le64(p + 240)};
    h.fAMapValid = p[248];
    for (int i = 0; i < 128; ++i) h.rgbFM[i] = p[256 + i];
    for (int i = 0; i < 128; ++i) h.rgbFP[i] = p[384 + i];
    if (p[512] != 0x80) throw PstError("HEADER: bSentinel is not 0x80");
    uint8_t crypt = p[513];
    // Only the values 0, 1 and 2 convert to CryptMethod; any larger byte is rejected.
    if (crypt > 2) throw PstError("HEADER: unknown bCryptMethod " + std::to_string(crypt));
    h.crypt = CryptMethod(crypt);
    h.bidNextB = base::le64(p + 516);
    return h;
}

base::Bytes serializeHeader(const Header& h) {
    // Zero-filled, so the bytes no field covers (24 to 31, 172 to 183, 249 to 255, 514 and 515)
    // are written as zeros.
    base::Bytes out(kHeaderSize, 0);
    uint8_t* p = out.data();
    base::putLe32(p, kMagic);
    base::putLe16(p + 8, kMagicClient);
    base::putLe16(p + 10, kVerUnicode);
    base::putLe16(p + 12, kVerClient);
    p[14] = 0x01;  // bPlatformCreate
    p[15] = 0x01;  // bPlatformAccess
    base::putLe32(p + 16, h.dwReserved1);
    base::putLe32(p + 20, h.dwReserved2);
    base::putLe64(p + 32, h.bidNextP);
    base::putLe32(p + 40, h.dwUnique);
    for (int i = 0; i < 32; ++i) base::putLe32(p + 44 + 4 * i, h.rgnid[i]);
    base::putLe64(p + 184, h.ibFileEof);
    base::putLe64(p + 192, h.ibAMapLast);
    base::putLe64(p + 200, h.cbAMapFree);
    base::putLe64(p + 208, h.cbPMapFree);
    base::putLe64(p + 216, h.nbt.bid);
    base::putLe64(p + 224, h.nbt.ib);
    base::putLe64(p + 232, h.bbt.bid);
    base::putLe64(p + 240, h.bbt.ib);
    p[248] = h.fAMapValid;
    for (int i = 0; i < 128; ++i) p[256 + i] = h.rgbFM[i];
    for (int i = 0; i < 128; ++i) p[384 + i] = h.rgbFP[i];
    p[512] = 0x80;  // bSentinel
    p[513] = uint8_t(h.crypt);
    base::putLe64(p + 516, h.bidNextB);
    // Computed after every field is in place, since both CRCs cover them.
    base::putLe32(p + 524, crc32(p + kCrcStart, kCrcFullSize));
    base::putLe32(p + 4, crc32(p + kCrcStart, kCrcPartialSize));
    return out;
}

}  // namespace pst
