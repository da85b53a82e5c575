#pragma once
// Property context (PC): a BTH keyed by property ID, stored as the heap's client root. Values of
// up to four bytes sit in the record, larger ones in the heap, and those the heap cannot hold
// (over kMaxHeapAlloc bytes) in subnodes of the node. MS-PST 2.3.3
#include <functional>
#include <span>
#include <vector>

#include "platform/pst/ltp/prop_value.h"
#include "platform/pst/ltp/property_map.h"
#include "platform/pst/ndb/node_data.h"

namespace pst {

// Reads every property of a PC node. Structural faults throw base::FormatError.
PropertyMap readPropertyContext(const NodeData& node);
// Reads the properties for which `wanted` is true; the others are not decoded. A wanted value
// kept in a subnode that `node` lacks throws base::FormatError.
PropertyMap readPropertyContext(const NodeData& node,
                                const std::function<bool(PropTag)>& wanted);

// The stored bytes of properties of a PC node, to be rewritten in place with values of the same
// size: one span per tag of `tags`, into `node`'s blocks, empty where the node has no such
// property (of that type) in its heap: missing, empty, kept in the record itself (four bytes or
// less) or in a subnode. Structural faults throw base::FormatError.
std::vector<std::span<uint8_t>> heapValues(NodeData& node, std::span<const PropTag> tags);

// Builds a PC node from `props`. Each value's type must match its tag's type and each property
// ID may appear once (std::invalid_argument otherwise). Large values become subnodes with
// NID_TYPE_LTP NIDs: from `subnodeNid` when given (a store issues them from its rgnid[] counter,
// as Outlook does), else ltpSubnodeNid(1), (2), ... within the node. PT_OBJECT values refer to
// subnodes the caller adds afterwards.
NodeData writePropertyContext(const PropertyMap& props,
                              const std::function<Nid()>& subnodeNid = {});

// The NID of the `index`-th (1-based) LTP subnode a PC or TC writer allocates inside a node.
inline Nid ltpSubnodeNid(uint32_t index) {
    return index << 5 | 0x1F;
}

}  // namespace pst
