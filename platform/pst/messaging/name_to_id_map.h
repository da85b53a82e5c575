#pragma once
// The name-to-ID map of a store: named properties (a property set GUID with a number or a name)
// mapped to the property IDs 0x8000 and up that messages use for them. MS-PST 2.4.7
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/pst/ltp/prop_value.h"
#include "platform/pst/ndb/node_data.h"

namespace pst {

// A named property's name: its property set and either a number (LID) or a string.
struct NamedPropKey {
    Guid set;
    bool isString = false;
    uint32_t lid = 0;
    std::string name;  // UTF-8, when isString

    static NamedPropKey number(const Guid& set, uint32_t lid) { return {set, false, lid, {}}; }
    static NamedPropKey string(const Guid& set, std::string name) {
        return {set, true, 0, std::move(name)};
    }
    auto operator<=>(const NamedPropKey&) const = default;
};

// First property ID of the named range, and the last one MS-PST allows.
constexpr uint16_t kFirstNamedId = 0x8000;
constexpr uint16_t kLastNamedId = 0xFFFE;

class NameToIdMap {
public:
    NameToIdMap() = default;
    // Reads the map from the PC of NID_NAME_TO_ID_MAP. Damaged streams throw base::FormatError.
    static NameToIdMap read(const NodeData& node);
    // The PC: bucket count, the GUID, entry and string streams, and the hash buckets; the
    // streams too long for the heap in subnodes numbered by `subnodeNid` (see
    // writePropertyContext).
    NodeData write(const std::function<Nid()>& subnodeNid = {}) const;

    std::optional<uint16_t> find(const NamedPropKey& key) const;
    // The key's property ID, allocated when it is new (the next free ID from 0x8000).
    // Throws std::length_error when the named range is full.
    uint16_t idFor(const NamedPropKey& key);
    std::optional<NamedPropKey> keyOf(uint16_t id) const;
    size_t size() const { return byId_.size(); }
    bool changed() const { return changed_; }
    void clearChanged() { changed_ = false; }

private:
    std::map<NamedPropKey, uint16_t> byKey_;
    std::map<uint16_t, NamedPropKey> byId_;
    uint32_t bucketCount_ = 251;
    bool changed_ = false;
};

}  // namespace pst
