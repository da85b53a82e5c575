#pragma once
// BTree-on-heap (BTH): sorted fixed-size records in heap allocations, with intermediate levels
// of (key, child HID) records when they outgrow one allocation. MS-PST 2.3.2
#include <cstdint>
#include <functional>
#include <optional>

#include "platform/base/bytes.h"
#include "platform/pst/ltp/heap.h"

namespace pst {

// BTHHEADER, MS-PST 2.3.2.1
struct BthHeader {
    uint8_t cbKey = 0;   // 2, 4, 8 or 16
    uint8_t cbEnt = 0;   // 1..32
    uint8_t levels = 0;  // bIdxLevels: 0 when the root is a leaf
    Hid root = 0;        // 0 for an empty tree
};

// Reads a BTH; every node is checked against the record sizes before its records are used.
class Bth {
public:
    Bth(const Heap& heap, Hid header);

    const BthHeader& header() const { return header_; }
    // Visits the leaf records in stored (key) order.
    void forEach(const std::function<void(base::ByteView key, base::ByteView data)>& visit) const;
    // The data of the record whose key, read as a little-endian integer, is `key` (keys of up to
    // 8 bytes).
    std::optional<base::ByteView> find(uint64_t key) const;

private:
    void visitNode(Hid hid, int level, size_t& budget,
                   const std::function<void(base::ByteView, base::ByteView)>& visit) const;

    const Heap* heap_;
    BthHeader header_;
};

// Writes a BTH of `records` (each cbKey + cbEnt bytes, sorted by key, keys unique) into `heap`
// and returns the HID of its BTHHEADER: `header` when given (an 8-byte allocation the caller
// made earlier, so that it can sit first in the heap), else one allocated before the nodes.
Hid writeBth(HeapWriter& heap, uint8_t cbKey, uint8_t cbEnt, base::ByteView records,
             Hid header = 0);
// The same BTH for `count` records that `fill(first, n, out)` writes straight into the heap:
// `n` records from record `first` into `out`, called once per leaf in record order. A large
// table's row index is built in place this way instead of in a buffer of its own first.
Hid writeBth(HeapWriter& heap, uint8_t cbKey, uint8_t cbEnt, size_t count,
             const std::function<void(size_t first, size_t n, uint8_t* out)>& fill,
             Hid header = 0);

}  // namespace pst
