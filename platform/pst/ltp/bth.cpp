/*
 * Reads and writes BTree-on-heap trees that live inside a heap. A Bth checks the 8-byte header
 * once when it is built. forEach then walks the tree depth first, and find descends by comparing
 * keys, both reading nodes through Heap::get. Every node must hold whole records: key plus a
 * 4-byte child HID above the leaves, key plus cbEnt data bytes in a leaf. writeBth packs the
 * sorted records into leaves no larger than one allocation. It then builds index levels upward
 * until a single node holds a whole level, and records that node as the root in the header.
 */
#include "platform/pst/ltp/bth.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace pst {

using base::ByteView;
using base::FormatError;

namespace {

constexpr size_t kBthHeaderSize = 8;
constexpr uint8_t kMaxLevels = 8;

// Reads at most the first 8 key bytes as a little-endian number, so bytes 34 12 give 0x1234. A
// 16-byte key is compared on its first 8 bytes only.
uint64_t keyValue(ByteView key) {
    uint64_t v = 0;
    for (size_t i = std::min<size_t>(key.size(), 8); i-- > 0;) v = v << 8 | key[i];
    return v;
}

}  // namespace

Bth::Bth(const Heap& heap, Hid header) : heap_(&heap) {
    ByteView h = heap.get(header);
    // Header layout: signature byte, cbKey, cbEnt, index levels, then the root HID at offset 4.
    if (h.size() < kBthHeaderSize || h[0] != bTypeBTH) {
        throw FormatError("the BTH header is missing or has the wrong signature");
    }
    header_.cbKey = h[1];
    header_.cbEnt = h[2];
    header_.levels = h[3];
    header_.root = base::le32(h.data() + 4);
    uint8_t k = header_.cbKey;
    if ((k != 2 && k != 4 && k != 8 && k != 16) || header_.cbEnt == 0 || header_.cbEnt > 32 ||
        header_.levels > kMaxLevels) {
        throw FormatError("the BTH header has unsupported sizes (key " + std::to_string(k) +
                          ", data " + std::to_string(header_.cbEnt) + ", levels " +
                          std::to_string(header_.levels) + ")");
    }
}

void Bth::forEach(const std::function<void(ByteView key, ByteView data)>& visit) const {
    if (header_.root == 0) return;
    // Nodes cannot hold more bytes than the heap: a tree that revisits nodes is corrupt.
    size_t budget = heap_->node().dataSize();
    visitNode(header_.root, header_.levels, budget, visit);
}

void Bth::visitNode(Hid hid, int level, size_t& budget,
                    const std::function<void(ByteView, ByteView)>& visit) const {
    ByteView node = heap_->get(hid);
    // With cbKey 2 and cbEnt 6, an index record is 2 + 4 = 6 bytes and a leaf record is 2 + 6 = 8
    // bytes.
    size_t rec = header_.cbKey + (level > 0 ? 4 : header_.cbEnt);
    if (node.empty() || node.size() % rec) {
        throw FormatError("a BTH node of " + std::to_string(node.size()) +
                          " bytes does not hold whole records of " + std::to_string(rec));
    }
    if (node.size() > budget) throw FormatError("the BTH's nodes are shared or cyclic");
    budget -= node.size();
    for (size_t at = 0; at < node.size(); at += rec) {
        ByteView key = node.subspan(at, header_.cbKey);
        if (level > 0) {
            visitNode(base::le32(node.data() + at + header_.cbKey), level - 1, budget, visit);
        } else {
            visit(key, node.subspan(at + header_.cbKey, header_.cbEnt));
        }
    }
}

std::optional<ByteView> Bth::find(uint64_t key) const {
    Hid hid = header_.root;
    // Each step goes down one level, so at most levels + 1 nodes are read. Reaching HID 0 (an
    // empty tree, or no child chosen) ends the search.
    for (int level = header_.levels; hid != 0; --level) {
        ByteView node = heap_->get(hid);
        size_t rec = header_.cbKey + (level > 0 ? 4 : header_.cbEnt);
        if (node.empty() || node.size() % rec) throw FormatError("a BTH node is malformed");
        if (level == 0) {
            for (size_t at = 0; at < node.size(); at += rec) {
                if (keyValue(node.subspan(at, header_.cbKey)) == key) {
                    return node.subspan(at + header_.cbKey, header_.cbEnt);
                }
            }
            return std::nullopt;
        }
        Hid next = 0;
        // Picks the last child whose first key is not above `key`. With first keys 10, 20 and 30,
        // a search for 25 goes into the child of 20. If even the first key is above `key`, next
        // stays 0 and the search finds nothing.
        for (size_t at = 0; at < node.size(); at += rec) {
            if (keyValue(node.subspan(at, header_.cbKey)) > key) break;
            next = base::le32(node.data() + at + header_.cbKey);
        }
        hid = next;
    }
    return std::nullopt;
}

Hid writeBth(HeapWriter& heap, uint8_t cbKey, uint8_t cbEnt, ByteView records, Hid header) {
    const size_t leafRec = size_t(cbKey) + cbEnt;
    // A partial trailing record is refused before any allocation is made.
    if (records.size() % leafRec) throw std::invalid_argument("BTH records of the wrong size");
    return writeBth(
        heap, cbKey, cbEnt, records.size() / leafRec,
        [&](size_t first, size_t n, uint8_t* out) {
            std::memcpy(out, records.data() + first * leafRec, n * leafRec);
        },
        header);
}

Hid writeBth(HeapWriter& heap, uint8_t cbKey, uint8_t cbEnt, size_t count,
             const std::function<void(size_t first, size_t n, uint8_t* out)>& fill, Hid header) {
    const size_t leafRec = size_t(cbKey) + cbEnt;
    // Allocating the header before any node puts it ahead of the whole tree in the heap.
    if (header == 0) header = heap.allocate(kBthHeaderSize);
    if (heap.data(header).size() != kBthHeaderSize) {
        throw std::invalid_argument("a BTH header needs an allocation of 8 bytes");
    }
    Hid root = 0;
    uint8_t levels = 0;
    if (count > 0) {
        // Each level: nodes of as many records as one allocation holds; the level above holds
        // the first key of each node and its HID.
        const size_t leavesPer = kMaxHeapAlloc / leafRec;
        // With at most leavesPer records the root is the single leaf, and levels stays 0.
        if (count <= leavesPer) {
            root = heap.allocate(count * leafRec);
            fill(0, count, heap.data(root).data());
        } else {
            std::vector<uint8_t> above;
            above.reserve((count / leavesPer + 1) * (cbKey + 4));
            for (size_t at = 0; at < count; at += leavesPer) {
                const size_t n = std::min(leavesPer, count - at);
                Hid hid = heap.allocate(n * leafRec);
                uint8_t* out = heap.data(hid).data();
                fill(at, n, out);
                // The key is copied from the leaf after fill has written it. Each index record
                // therefore carries the first key of its leaf, which find relies on to choose a
                // child.
                above.insert(above.end(), out, out + cbKey);
                above.resize(above.size() + 4);
                base::putLe32(above.data() + above.size() - 4, hid);
            }
            ++levels;
            ByteView level = above;
            const size_t rec = size_t(cbKey) + 4;
            for (;;) {
                // perNode is rounded down to a whole number of index records, so no node splits a
                // record.
                size_t perNode = kMaxHeapAlloc / rec * rec;
                if (level.size() <= perNode) {
                    root = heap.allocate(level);
                    break;
                }
                std::vector<uint8_t> next;
                // `level` views `above`, and the next level is built in its own vector. `above` is
                // replaced only after the loop has finished reading through that view.
                next.reserve((level.size() / perNode + 1) * rec);
                for (size_t at = 0; at < level.size(); at += perNode) {
                    ByteView part = level.subspan(at, std::min(perNode, level.size() - at));
                    Hid hid = heap.allocate(part);
                    next.insert(next.end(), part.begin(), part.begin() + cbKey);
                    next.resize(next.size() + 4);
                    base::putLe32(next.data() + next.size() - 4, hid);
                }
                above = std::move(next);
                level = above;
                ++levels;
            }
        }
    }
    auto h = heap.data(header);
    h[0] = bTypeBTH;
    h[1] = cbKey;
    h[2] = cbEnt;
    // levels counts the index levels above the leaves. For example, leavesPer + 1 records make two
    // leaves and one index node of two records, so levels is 1. An empty tree keeps root 0 and
    // levels 0.
    h[3] = levels;
    base::putLe32(h.data() + 4, root);
    return header;
}

}  // namespace pst
