#pragma once
// Identifiers and constants of the node database layer (NDB) of a Unicode PST. MS-PST 2.2.
#include <cstdint>
#include <stdexcept>
#include <string>

#include "platform/pst/ndb/node_data.h"

namespace pst {

// A structure of the file does not fit the format, or the file cannot be read or written.
// The message names the structure and, where known, its file offset.
class PstError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// NID types: the low 5 bits of a NID. MS-PST 2.2.2.1
enum NidType : uint8_t {
    NID_TYPE_HID = 0x00,
    NID_TYPE_INTERNAL = 0x01,
    NID_TYPE_NORMAL_FOLDER = 0x02,
    NID_TYPE_SEARCH_FOLDER = 0x03,
    NID_TYPE_NORMAL_MESSAGE = 0x04,
    NID_TYPE_ATTACHMENT = 0x05,
    NID_TYPE_SEARCH_UPDATE_QUEUE = 0x06,
    NID_TYPE_SEARCH_CRITERIA_OBJECT = 0x07,
    NID_TYPE_ASSOC_MESSAGE = 0x08,
    NID_TYPE_CONTENTS_TABLE_INDEX = 0x0A,
    NID_TYPE_RECEIVE_FOLDER_TABLE = 0x0B,
    NID_TYPE_OUTGOING_QUEUE_TABLE = 0x0C,
    NID_TYPE_HIERARCHY_TABLE = 0x0D,
    NID_TYPE_CONTENTS_TABLE = 0x0E,
    NID_TYPE_ASSOC_CONTENTS_TABLE = 0x0F,
    NID_TYPE_SEARCH_CONTENTS_TABLE = 0x10,
    NID_TYPE_ATTACHMENT_TABLE = 0x11,
    NID_TYPE_RECIPIENT_TABLE = 0x12,
    NID_TYPE_SEARCH_TABLE_INDEX = 0x13,
    NID_TYPE_LTP = 0x1F,
};

constexpr uint8_t nidType(Nid nid) {
    return uint8_t(nid & 0x1F);
}
constexpr uint32_t nidIndex(Nid nid) {
    return nid >> 5;
}
constexpr Nid makeNid(uint8_t type, uint32_t index) {
    return Nid(index << 5 | (type & 0x1Fu));
}

// Well-known NIDs. MS-PST 2.4.1
constexpr Nid NID_MESSAGE_STORE = 0x21;
constexpr Nid NID_NAME_TO_ID_MAP = 0x61;
constexpr Nid NID_NORMAL_FOLDER_TEMPLATE = 0xA1;
constexpr Nid NID_SEARCH_FOLDER_TEMPLATE = 0xC1;
constexpr Nid NID_ROOT_FOLDER = 0x122;
constexpr Nid NID_SEARCH_MANAGEMENT_QUEUE = 0x1E1;
constexpr Nid NID_SEARCH_ACTIVITY_LIST = 0x201;
constexpr Nid NID_RESERVED1 = 0x241;
constexpr Nid NID_SEARCH_DOMAIN_OBJECT = 0x261;
constexpr Nid NID_SEARCH_GATHERER_QUEUE = 0x281;
constexpr Nid NID_SEARCH_GATHERER_DESCRIPTOR = 0x2A1;
constexpr Nid NID_RESERVED2 = 0x2E1;
constexpr Nid NID_RESERVED3 = 0x301;
constexpr Nid NID_SEARCH_GATHERER_FOLDER_QUEUE = 0x321;
constexpr Nid NID_HIERARCHY_TABLE_TEMPLATE = 0x60D;
constexpr Nid NID_CONTENTS_TABLE_TEMPLATE = 0x60E;
constexpr Nid NID_ASSOC_CONTENTS_TABLE_TEMPLATE = 0x60F;
constexpr Nid NID_SEARCH_CONTENTS_TABLE_TEMPLATE = 0x610;
constexpr Nid NID_RECEIVE_FOLDER_TABLE = 0x62B;
constexpr Nid NID_OUTGOING_QUEUE_TABLE = 0x64C;
constexpr Nid NID_ATTACHMENT_TABLE = 0x671;
constexpr Nid NID_RECIPIENT_TABLE = 0x692;
// Present in every Outlook-made store, outside the documented list.
constexpr Nid NID_CHANGE_HISTORY_TABLE = 0x6B6;
constexpr Nid NID_TOMBSTONE_TABLE = 0x6D7;
constexpr Nid NID_TOMBSTONE_DATE_TABLE = 0x6F8;
constexpr Nid NID_ALL_MESSAGE_SEARCH_FOLDER = 0x723;
constexpr Nid NID_ALL_MESSAGE_SEARCH_CONTENTS = 0x730;

// BID bits: bit 0 is reserved, bit 1 marks an internal block (data tree or subnode tree).
// MS-PST 2.2.2.2
constexpr bool bidIsInternal(Bid bid) {
    return (bid & 2) != 0;
}
constexpr Bid bidKey(Bid bid) {
    return bid & ~Bid(1);
}

// Outlook counts one reference more than there are referrers (a block used by one node has
// cRef 2); we do the same, and a block goes away when its count drops to 1.
constexpr uint16_t kRefBase = 1;

// A block or page reference: its BID and absolute file offset. MS-PST 2.2.2.4
struct Bref {
    Bid bid = 0;
    uint64_t ib = 0;
    bool operator==(const Bref&) const = default;
};

// bCryptMethod of the HEADER. MS-PST 2.2.2.6
enum class CryptMethod : uint8_t { None = 0x00, Permute = 0x01, Cyclic = 0x02 };

// Sizes of a Unicode PST. MS-PST 2.2.2.7, 2.2.2.8
constexpr size_t kPageSize = 512;
constexpr size_t kPageDataSize = 496;
constexpr size_t kBlockTrailerSize = 16;
constexpr size_t kMaxBlockSize = 8192;
constexpr size_t kHeaderSize = 564;
constexpr uint64_t kDListOffset = 0x4200;
constexpr uint64_t kFirstAMapOffset = 0x4400;
constexpr uint64_t kAMapRegionSize = 496 * 8 * 64;  // 0x3E000 bytes mapped by one AMap page
constexpr unsigned kAMapsPerPMap = 8;
constexpr unsigned kAMapsInHeaderFMap = 128;  // rgbFM covers the first 128 AMaps
constexpr unsigned kAMapsPerFMap = 496;
// An FPMap bit stands for a PMap, i.e. 8 AMap regions: rgbFP's 128 bytes cover the first 8,192
// regions (about 2 GB) and each FPMap page's 496 bytes the next 31,744.
constexpr unsigned kAMapsInHeaderFPMap = 128 * 8 * kAMapsPerPMap;
constexpr unsigned kAMapsPerFPMap = 496 * 8 * kAMapsPerPMap;

// Page types (ptype). MS-PST 2.2.2.7.1
enum PageType : uint8_t {
    ptypeBBT = 0x80,
    ptypeNBT = 0x81,
    ptypeFMap = 0x82,
    ptypePMap = 0x83,
    ptypeAMap = 0x84,
    ptypeFPMap = 0x85,
    ptypeDL = 0x86,
};

// wSig of blocks and B-tree pages: derived from where they are and what BID they carry.
// MS-PST 5.5
constexpr uint16_t computeSig(uint64_t ib, uint64_t bid) {
    ib ^= bid;
    return uint16_t(uint16_t(ib >> 16) ^ uint16_t(ib));
}

std::string hex(uint64_t v);

}  // namespace pst
