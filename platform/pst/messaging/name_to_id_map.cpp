/*
 * Converts a store's name-to-ID map between its property context and two in-memory indexes, byKey_
 * and byId_, which hold the same pairs. read decodes the entry stream into those indexes,
 * resolving each entry's GUID and, for a string name, its text in the string stream. write
 * rebuilds the GUID, entry and string streams plus the hash buckets from byId_ in ascending ID
 * order. idFor hands out a new ID past the highest one and marks the map changed, so a later write
 * carries it.
 */
#include "platform/pst/messaging/name_to_id_map.h"

#include <algorithm>
#include <stdexcept>

#include "platform/base/text.h"
#include "platform/pst/ltp/property_context.h"
#include "platform/pst/messaging/property_tags.h"
#include "platform/pst/ndb/crc.h"

namespace pst {

using base::Bytes;
using base::FormatError;

namespace {

// wGuid of a NAMEID: 1 and 2 stand for PS_MAPI and PS_PUBLIC_STRINGS, 3 and up index the GUID
// stream. MS-PST 2.4.7.1
constexpr uint16_t kGuidPsMapi = 1;
constexpr uint16_t kGuidPublicStrings = 2;
constexpr uint16_t kFirstStreamGuid = 3;

// The three streams and the bucket records that write assembles before storing them as binary
// properties.
struct Streams {
    Bytes guids, entries, strings;
    std::map<uint32_t, Bytes> buckets;
};

// Hashes the UTF-16LE bytes of a name, not its UTF-8 form, so read and write must convert the same
// way.
uint32_t stringHash(const std::string& utf16le) {
    return crc32(reinterpret_cast<const uint8_t*>(utf16le.data()), utf16le.size());
}

}  // namespace

NameToIdMap NameToIdMap::read(const NodeData& node) {
    PropertyMap pc = readPropertyContext(node);
    NameToIdMap map;
    auto bytesOf = [&](PropTag tag) -> Bytes {
        auto it = pc.find(tag);
        return it == pc.end() ? Bytes() : it->second.asBytes();
    };
    // A missing or non-positive count leaves bucketCount_ at whatever the default construction
    // gave it.
    if (auto it = pc.find(PidTagNameidBucketCount); it != pc.end() && it->second.asInt() > 0) {
        map.bucketCount_ = uint32_t(it->second.asInt());
    }
    Bytes guids = bytesOf(PidTagNameidStreamGuid);
    Bytes entries = bytesOf(PidTagNameidStreamEntry);
    Bytes strings = bytesOf(PidTagNameidStreamString);
    // Each entry is 8 bytes: a 32-bit value, 16-bit flags and a 16-bit property index.
    if (entries.size() % 8 != 0) throw FormatError("name-to-ID map: entry stream of odd length");
    for (size_t pos = 0; pos < entries.size(); pos += 8) {
        uint32_t value = base::le32(&entries[pos]);
        uint16_t flags = base::le16(&entries[pos + 4]);
        uint16_t index = base::le16(&entries[pos + 6]);
        // Bit 0 of the flags marks a string name, and the remaining bits hold wGuid.
        uint16_t wGuid = flags >> 1;
        NamedPropKey key;
        if (wGuid == kGuidPsMapi) {
            key.set = PS_MAPI;
        } else if (wGuid == kGuidPublicStrings) {
            key.set = PS_PUBLIC_STRINGS;
        } else if (wGuid >= kFirstStreamGuid &&
                   size_t(wGuid - kFirstStreamGuid + 1) * 16 <= guids.size()) {
            // wGuid 3 reads GUID bytes 0 to 15, and wGuid 4 reads bytes 16 to 31. The check above
            // requires the stream to hold that whole slot.
            std::copy_n(&guids[(wGuid - kFirstStreamGuid) * 16], 16, key.set.bytes.begin());
        } else {
            throw FormatError("name-to-ID map: entry " + std::to_string(pos / 8) + " names GUID " +
                              std::to_string(wGuid) + ", which does not exist");
        }
        if (flags & 1) {
            // The length test is written as a subtraction from strings.size() so that value + 4 +
            // len cannot overflow; the first test guarantees size - value - 4 does not wrap.
            if (size_t(value) + 4 > strings.size() ||
                base::le32(&strings[value]) > strings.size() - value - 4) {
                throw FormatError("name-to-ID map: entry " + std::to_string(pos / 8) +
                                  " has a name outside the string stream");
            }
            uint32_t len = base::le32(&strings[value]);
            key.isString = true;
            key.name = base::utf16leToUtf8(
                std::string_view(reinterpret_cast<const char*>(&strings[value + 4]), len));
        } else {
            key.lid = value;
        }
        // The index is relative to kFirstNamedId, so it may not exceed the width of the named
        // range.
        if (index > kLastNamedId - kFirstNamedId) {
            throw FormatError("name-to-ID map: property index " + std::to_string(index) +
                              " lies outside the named range");
        }
        uint16_t id = uint16_t(kFirstNamedId + index);
        // emplace keeps the first entry for a repeated key or ID, so each index keeps its earliest
        // pair.
        map.byKey_.emplace(key, id);
        map.byId_.emplace(id, std::move(key));
    }
    return map;
}

NodeData NameToIdMap::write(const std::function<Nid()>& subnodeNid) const {
    Streams s;
    std::map<Guid, uint16_t> guidIndex;
    for (const auto& [id, key] : byId_) {
        uint16_t wGuid;
        if (key.set == PS_MAPI) {
            wGuid = kGuidPsMapi;
        } else if (key.set == PS_PUBLIC_STRINGS) {
            wGuid = kGuidPublicStrings;
        } else {
            // GUIDs get stream slots in the order they are first used, so the first custom set is
            // wGuid 3, the next wGuid 4.
            auto [it, added] = guidIndex.emplace(key.set, uint16_t(guidIndex.size()));
            if (added) s.guids.insert(s.guids.end(), key.set.bytes.begin(), key.set.bytes.end());
            wGuid = uint16_t(kFirstStreamGuid + it->second);
        }
        uint32_t value, hash;
        if (key.isString) {
            std::string utf16 = base::utf8ToUtf16le(key.name);
            value = uint32_t(s.strings.size());
            Bytes len(4);
            base::putLe32(len.data(), uint32_t(utf16.size()));
            s.strings.insert(s.strings.end(), len.begin(), len.end());
            s.strings.insert(s.strings.end(), utf16.begin(), utf16.end());
            while (s.strings.size() % 4) s.strings.push_back(0);
            hash = stringHash(utf16);
        } else {
            value = key.lid;
            hash = key.lid;
        }
        uint16_t flags = uint16_t(wGuid << 1 | (key.isString ? 1 : 0));
        uint8_t rec[8];
        base::putLe32(rec, value);
        base::putLe16(rec + 4, flags);
        base::putLe16(rec + 6, uint16_t(id - kFirstNamedId));
        s.entries.insert(s.entries.end(), rec, rec + 8);
        // Hash buckets hold the same record with the string's CRC in place of its offset, in
        // bucket (hash ^ (wGuid << 1 | N)) mod count. MS-PST 2.4.7.5
        base::putLe32(rec, hash);
        // For example, lid 0x8501 with wGuid 3 has flags 6 and hash 0x8501; 0x8501 ^ 6 = 34055,
        // which with a count of 251 lands in bucket 170.
        uint32_t bucket = (hash ^ flags) % bucketCount_;
        Bytes& b = s.buckets[bucket];
        b.insert(b.end(), rec, rec + 8);
    }
    PropertyMap pc;
    pc[PidTagNameidBucketCount] = PropValue::longValue(int32_t(bucketCount_));
    pc[PidTagNameidStreamGuid] = PropValue::binary(std::move(s.guids));
    pc[PidTagNameidStreamEntry] = PropValue::binary(std::move(s.entries));
    pc[PidTagNameidStreamString] = PropValue::binary(std::move(s.strings));
    // Only buckets that received a record become properties, each at kNameidBucketBase plus its
    // bucket number.
    for (auto& [bucket, records] : s.buckets) {
        pc[PropTag(uint16_t(kNameidBucketBase + bucket), PT_BINARY)] =
            PropValue::binary(std::move(records));
    }
    return writePropertyContext(pc, subnodeNid);
}

std::optional<uint16_t> NameToIdMap::find(const NamedPropKey& key) const {
    auto it = byKey_.find(key);
    if (it == byKey_.end()) return std::nullopt;
    return it->second;
}

uint16_t NameToIdMap::idFor(const NamedPropKey& key) {
    if (auto id = find(key)) return *id;
    // IDs below the highest one that are unused are never reused, because the next ID always
    // follows the largest key of byId_.
    uint32_t next = byId_.empty() ? kFirstNamedId : uint32_t(byId_.rbegin()->first) + 1;
    if (next > kLastNamedId)
        throw std::length_error("the store has no free named property ID left");
    byKey_.emplace(key, uint16_t(next));
    byId_.emplace(uint16_t(next), key);
    changed_ = true;
    return uint16_t(next);
}

std::optional<NamedPropKey> NameToIdMap::keyOf(uint16_t id) const {
    auto it = byId_.find(id);
    if (it == byId_.end()) return std::nullopt;
    return it->second;
}

}  // namespace pst
