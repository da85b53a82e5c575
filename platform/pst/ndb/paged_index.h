#pragma once
// The in-memory form of a B-tree (NBT or BBT): its leaf pages, each a sorted run of entries that
// remembers where it sits on disk until it changes. A commit rewrites only the changed leaves
// (copy-on-write) and the branch pages above them; lookups and updates cost O(log n).
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <map>
#include <utility>
#include <vector>

#include "platform/pst/ndb/ndb_types.h"

namespace pst {

// Entry needs `uint64_t key() const`.
template <class Entry>
class PagedIndex {
public:
    struct Leaf {
        std::vector<Entry> entries;
        Bref bref;  // where the leaf was last written (zero: never); current while !dirty
        bool dirty = true;
    };
    using Leaves = std::map<uint64_t, Leaf>;  // by the first key of each leaf

    explicit PagedIndex(size_t maxPerLeaf) : max_(maxPerLeaf) {}

    size_t size() const { return size_; }
    const Leaves& leaves() const { return leaves_; }
    Leaves& leaves() { return leaves_; }

    const Entry* find(uint64_t key) const {
        auto it = leafFor(key);
        if (it == leaves_.end()) return nullptr;
        const auto& v = it->second.entries;
        auto e = std::lower_bound(v.begin(), v.end(), key,
                                  [](const Entry& a, uint64_t k) { return a.key() < k; });
        return e != v.end() && e->key() == key ? &*e : nullptr;
    }

    // Changes an entry in place through `f`; false if there is none.
    template <class F>
    bool update(uint64_t key, F&& f) {
        auto it = leafFor(key);
        if (it == leaves_.end()) return false;
        auto& v = it->second.entries;
        auto e = std::lower_bound(v.begin(), v.end(), key,
                                  [](const Entry& a, uint64_t k) { return a.key() < k; });
        if (e == v.end() || e->key() != key) return false;
        f(*e);
        it->second.dirty = true;
        return true;
    }

    // Adds the entry or replaces the one with its key.
    void put(const Entry& entry) {
        uint64_t key = entry.key();
        if (leaves_.empty()) {
            auto& first = leaves_[key].entries;
            first.reserve(max_ + 1);
            first.push_back(entry);
            ++size_;
            return;
        }
        auto it = leaves_.upper_bound(key);
        if (it != leaves_.begin()) --it;
        auto& v = it->second.entries;
        auto e = std::lower_bound(v.begin(), v.end(), key,
                                  [](const Entry& a, uint64_t k) { return a.key() < k; });
        it->second.dirty = true;
        if (e != v.end() && e->key() == key) {
            *e = entry;
            return;
        }
        bool atEnd = e == v.end();
        // A leaf never holds more than max_ + 1 entries (it splits then): room for exactly
        // that, once, instead of the doubling growth that leaves a third of every full leaf
        // unused (20 entries in room for 32) and doubles a leaf read from disk on its first
        // insert.
        if (v.capacity() < max_ + 1) {
            size_t at = size_t(e - v.begin());
            v.reserve(max_ + 1);
            e = v.begin() + at;
        }
        v.insert(e, entry);
        ++size_;
        if (key < it->first) it = rekey(it, key);
        if (v.size() > max_) split(it, atEnd && std::next(it) == leaves_.end());
    }

    bool erase(uint64_t key) {
        auto it = leafFor(key);
        if (it == leaves_.end()) return false;
        auto& v = it->second.entries;
        auto e = std::lower_bound(v.begin(), v.end(), key,
                                  [](const Entry& a, uint64_t k) { return a.key() < k; });
        if (e == v.end() || e->key() != key) return false;
        v.erase(e);
        --size_;
        if (v.empty()) {
            if (it->second.bref.ib) dropped_.push_back(it->second.bref);
            leaves_.erase(it);
        } else {
            it->second.dirty = true;
            if (v.front().key() != it->first) rekey(it, v.front().key());
        }
        return true;
    }

    // Pages of leaves that disappeared since the last call; their space is released at commit.
    std::vector<Bref> takeDropped() { return std::exchange(dropped_, {}); }

    template <class F>
    void forEach(F&& f) const {
        for (const auto& [k, leaf] : leaves_)
            for (const Entry& e : leaf.entries) f(e);
    }

    // Appends a clean leaf read from disk (in key order).
    void loadLeaf(std::vector<Entry> entries, const Bref& bref) {
        if (entries.empty()) return;
        size_ += entries.size();
        Leaf& leaf = leaves_[entries.front().key()];
        leaf.entries = std::move(entries);
        leaf.bref = bref;
        leaf.dirty = false;
    }

private:
    typename Leaves::iterator leafFor(uint64_t key) {
        auto it = leaves_.upper_bound(key);
        if (it == leaves_.begin()) return leaves_.end();
        return --it;
    }
    typename Leaves::const_iterator leafFor(uint64_t key) const {
        auto it = leaves_.upper_bound(key);
        if (it == leaves_.begin()) return leaves_.end();
        return --it;
    }
    typename Leaves::iterator rekey(typename Leaves::iterator it, uint64_t key) {
        auto node = leaves_.extract(it);
        node.key() = key;
        return leaves_.insert(std::move(node)).position;
    }
    // Keys that keep growing (new NIDs and BIDs) fill leaves completely; inserts in the middle
    // split a leaf in halves so that its neighbours keep room.
    void split(typename Leaves::iterator it, bool appending) {
        auto& v = it->second.entries;
        size_t keep = appending ? max_ : v.size() / 2;
        std::vector<Entry> tail(v.begin() + keep, v.end());
        v.resize(keep);
        Leaf& next = leaves_[tail.front().key()];
        next.entries = std::move(tail);
        next.dirty = true;
    }

    size_t max_;
    size_t size_ = 0;
    Leaves leaves_;
    std::vector<Bref> dropped_;
};

}  // namespace pst
