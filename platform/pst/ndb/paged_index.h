#pragma once
// The in-memory form of a B-tree (NBT or BBT): its leaf pages, each a sorted run of entries that
// remembers where it sits on disk until it changes. A commit rewrites only the changed leaves
// (copy-on-write) and the branch pages above them; lookups and updates cost O(log n).
//
// Only a bounded number of clean leaves (written, unchanged since) keep their entries in memory;
// the others keep just their first key and page, and are read back from the page when a lookup
// or a change needs them. Dirty leaves stay loaded until the commit writes them. Lookups are
// const but move leaves in and out of the cache, so an index is not safe to share between
// threads, not even for reading.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "platform/pst/ndb/ndb_types.h"

namespace pst {

// Entry needs `uint64_t key() const`.
template <class Entry>
class PagedIndex {
public:
    // Reads the entries of a clean leaf back from its page. The leaf's first key is `first` and
    // every key of it lies below `high`; a page that does not hold exactly that throws.
    using Loader =
        std::function<std::vector<Entry>(const Bref& page, uint64_t first, uint64_t high)>;

    struct Leaf {
        std::vector<Entry> entries;  // empty while the leaf is not loaded (never when dirty)
        Bref bref;  // where the leaf was last written (zero: never); current while !dirty
        // Loaded clean leaves, most recently used first.
        Leaf* newer = nullptr;
        Leaf* older = nullptr;
        bool dirty = true;
    };
    using Leaves = std::map<uint64_t, Leaf>;  // by the first key of each leaf

    explicit PagedIndex(size_t maxPerLeaf) : max_(maxPerLeaf) {}
    PagedIndex(const PagedIndex&) = delete;
    PagedIndex& operator=(const PagedIndex&) = delete;

    void setLoader(Loader loader) { load_ = std::move(loader); }
    // How many clean leaves may keep their entries in memory (at least one).
    void setCacheBound(size_t leaves) {
        bound_ = std::max<size_t>(leaves, 1);
        trim();
    }
    size_t loadedCleanLeaves() const { return loaded_; }

    size_t size() const { return size_; }
    const Leaves& leaves() const { return leaves_; }

    // A copy: a later lookup may evict the leaf the entry came from.
    std::optional<Entry> find(uint64_t key) const {
        auto it = leafFor(key);
        if (it == leaves_.end()) return std::nullopt;
        const auto& v = entriesOf(it);
        auto e = lowerBound(v, key);
        if (e == v.end() || e->key() != key) return std::nullopt;
        return *e;
    }

    // Changes an entry in place through `f`; false if there is none.
    template <class F>
    bool update(uint64_t key, F&& f) {
        auto it = leafFor(key);
        if (it == leaves_.end()) return false;
        auto& v = entriesOf(it);
        auto e = lowerBound(v, key);
        if (e == v.end() || e->key() != key) return false;
        makeDirty(it->second);
        f(*e);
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
        auto& v = entriesOf(it);
        auto e = lowerBound(v, key);
        makeDirty(it->second);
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
        auto& v = entriesOf(it);
        auto e = lowerBound(v, key);
        if (e == v.end() || e->key() != key) return false;
        makeDirty(it->second);
        v.erase(e);
        --size_;
        if (v.empty()) {
            if (it->second.bref.ib) dropped_.push_back(it->second.bref);
            leaves_.erase(it);
        } else if (v.front().key() != it->first) {
            rekey(it, v.front().key());
        }
        return true;
    }

    // Pages of leaves that disappeared since the last call; their space is released at commit.
    std::vector<Bref> takeDropped() { return std::exchange(dropped_, {}); }

    // Every entry in key order. Leaves that are not loaded are read from their pages one at a
    // time and not kept, so that a walk over the whole tree leaves the cache as it was.
    template <class F>
    void forEach(F&& f) const {
        for (auto it = leaves_.begin(); it != leaves_.end(); ++it) {
            if (!it->second.entries.empty()) {
                for (const Entry& e : it->second.entries) f(e);
                continue;
            }
            for (const Entry& e : load_(it->second.bref, it->first, highOf(it))) f(e);
        }
    }

    // Hands every dirty leaf to `write(entries, oldPage)`, which writes it and returns its new
    // page, and makes it clean; `visit(firstKey, page)` then sees every leaf in key order.
    // Afterwards the cache is trimmed to its bound.
    template <class Write, class Visit>
    void writeLeaves(Write&& write, Visit&& visit) {
        for (auto& [first, leaf] : leaves_) {
            if (leaf.dirty) {
                leaf.bref = write(leaf.entries, leaf.bref);
                leaf.dirty = false;
                link(leaf);
            }
            visit(first, leaf.bref);
        }
        trim();
    }

    // Appends a clean leaf read from disk (in key order).
    void loadLeaf(std::vector<Entry> entries, const Bref& bref) {
        if (entries.empty()) return;
        size_ += entries.size();
        Leaf& leaf = leaves_[entries.front().key()];
        leaf.entries = std::move(entries);
        leaf.bref = bref;
        leaf.dirty = false;
        link(leaf);
        trim();
    }

private:
    using Iter = typename Leaves::iterator;

    static auto lowerBound(const std::vector<Entry>& v, uint64_t key) {
        return std::lower_bound(v.begin(), v.end(), key,
                                [](const Entry& a, uint64_t k) { return a.key() < k; });
    }
    static auto lowerBound(std::vector<Entry>& v, uint64_t key) {
        return std::lower_bound(v.begin(), v.end(), key,
                                [](const Entry& a, uint64_t k) { return a.key() < k; });
    }

    Iter leafFor(uint64_t key) const {
        auto it = leaves_.upper_bound(key);
        if (it == leaves_.begin()) return leaves_.end();
        return --it;
    }
    uint64_t highOf(Iter it) const {
        auto next = std::next(it);
        return next == leaves_.end() ? UINT64_MAX : next->first;
    }

    // The leaf's entries, read from its page if they are not in memory. A read that fails
    // throws and leaves the leaf as it was.
    std::vector<Entry>& entriesOf(Iter it) const {
        Leaf& leaf = it->second;
        if (!leaf.entries.empty()) {
            if (!leaf.dirty) touch(leaf);
            return leaf.entries;
        }
        if (!load_) throw PstError("B-tree leaf " + hex(it->first) + " is not in memory");
        std::vector<Entry> entries = load_(leaf.bref, it->first, highOf(it));
        if (entries.empty() || entries.front().key() != it->first)
            throw PstError("B-tree page at " + hex(leaf.bref.ib) + " does not hold its leaf");
        leaf.entries = std::move(entries);
        link(leaf);
        trim();
        return leaf.entries;
    }

    void makeDirty(Leaf& leaf) {
        if (leaf.dirty) return;
        unlink(leaf);
        leaf.dirty = true;
    }

    void link(Leaf& leaf) const {
        leaf.older = newest_;
        leaf.newer = nullptr;
        if (newest_) newest_->newer = &leaf;
        newest_ = &leaf;
        if (!oldest_) oldest_ = &leaf;
        ++loaded_;
    }
    void unlink(Leaf& leaf) const {
        (leaf.newer ? leaf.newer->older : newest_) = leaf.older;
        (leaf.older ? leaf.older->newer : oldest_) = leaf.newer;
        leaf.newer = leaf.older = nullptr;
        --loaded_;
    }
    void touch(Leaf& leaf) const {
        if (newest_ == &leaf) return;
        unlink(leaf);
        link(leaf);
    }
    // Evicts the least recently used clean leaves beyond the bound. The newest one always
    // stays: the bound is at least one.
    void trim() const {
        while (loaded_ > bound_) {
            Leaf& victim = *oldest_;
            unlink(victim);
            std::vector<Entry>().swap(victim.entries);
        }
    }

    Iter rekey(Iter it, uint64_t key) {
        auto node = leaves_.extract(it);  // the leaf keeps its address, so the LRU links hold
        node.key() = key;
        return leaves_.insert(std::move(node)).position;
    }
    // Keys that keep growing (new NIDs and BIDs) fill leaves completely; inserts in the middle
    // split a leaf in halves so that its neighbours keep room.
    void split(Iter it, bool appending) {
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
    size_t bound_ = SIZE_MAX;
    Loader load_;
    // The cache: which leaves hold their entries changes under const lookups.
    mutable Leaves leaves_;
    mutable Leaf* newest_ = nullptr;
    mutable Leaf* oldest_ = nullptr;
    mutable size_t loaded_ = 0;
    std::vector<Bref> dropped_;
};

}  // namespace pst
