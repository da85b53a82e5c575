/*
 * Builds the byte forms a PST store keeps for entry IDs and search keys, plus random 16-byte
 * values. storeEntryId and nidFromEntryId share one 24-byte layout: four zero bytes, the record
 * key at offset 4 and the NID little-endian at offset 20. oneOffEntryId writes UTF-16LE strings,
 * while addressSearchKey writes single bytes.
 */
#include "platform/pst/messaging/entry_id.h"

#include <algorithm>
#include <cctype>
#include <random>

#include "platform/base/text.h"

namespace pst {

using base::Bytes;

Bytes storeEntryId(const Guid& storeRecordKey, Nid nid) {
    Bytes out(24, 0);
    std::copy(storeRecordKey.bytes.begin(), storeRecordKey.bytes.end(), out.begin() + 4);
    base::putLe32(&out[20], nid);
    return out;
}

std::optional<Nid> nidFromEntryId(base::ByteView entryId, const Guid& storeRecordKey) {
    // Only the length and record key are checked, not the four leading bytes.
    if (entryId.size() != 24) return std::nullopt;
    if (!std::equal(storeRecordKey.bytes.begin(), storeRecordKey.bytes.end(),
                    entryId.begin() + 4)) {
        return std::nullopt;
    }
    return base::le32(&entryId[20]);
}

Bytes oneOffEntryId(const std::string& displayName, const std::string& addressType,
                    const std::string& address) {
    // The one-off provider's UID, then version 0 and flags MAPI_UNICODE (0x8000) with
    // "don't use TNEF" (0x0001) clear. MS-OXCDATA 2.2.5.1
    static const uint8_t kOneOffUid[16] = {0x81, 0x2B, 0x1F, 0xA4, 0xBE, 0xA3, 0x10, 0x19,
                                           0x9D, 0x6E, 0x00, 0xDD, 0x01, 0x0F, 0x54, 0x02};
    Bytes out;
    // The fixed part is 4 + 16 + 2 + 2 = 24 bytes, plus three 2-byte terminators, giving 30.
    out.reserve(30 + 2 * (displayName.size() + addressType.size() + address.size()));
    base::ByteWriter w(out);
    w.u32(0);
    w.bytes(base::ByteView(kOneOffUid, 16));
    w.u16(0);
    w.u16(0x8000);
    for (const std::string* s : {&displayName, &addressType, &address}) {
        if (std::all_of(s->begin(), s->end(), [](char c) { return uint8_t(c) < 0x80; })) {
            // ASCII, as most addresses are: each byte widened in place.
            size_t at = out.size();
            // resize zero-fills, so each high byte of a UTF-16LE unit is already zero: "ab"
            // becomes 61 00 62 00.
            out.resize(at + 2 * s->size());
            for (size_t i = 0; i < s->size(); ++i) out[at + 2 * i] = uint8_t((*s)[i]);
        } else {
            w.chars(base::utf8ToUtf16le(*s));
        }
        w.u16(0);
    }
    return out;
}

Bytes addressSearchKey(const std::string& addressType, const std::string& address) {
    std::string key = addressType + ":" + address;
    std::transform(key.begin(), key.end(), key.begin(),
                   [](unsigned char c) { return char(std::toupper(c)); });
    Bytes out(key.begin(), key.end());
    out.push_back(0);
    return out;
}

Guid randomGuid() {
    // Seeded once per thread; the two 64-bit draws are each written low byte first.
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    Guid g;
    for (size_t i = 0; i < 16; i += 8) {
        uint64_t v = rng();
        for (size_t j = 0; j < 8; ++j) g.bytes[i + j] = uint8_t(v >> (8 * j));
    }
    return g;
}

}  // namespace pst
