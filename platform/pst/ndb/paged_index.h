#pragma once
// The in-memory form of a B-tree (NBT or BBT): its leaf pages, each a sorted run of entries that
// remembers where it sits on disk until it changes. A commit rewrites only the changed leaves
// (copy-on-write) and the branch pages above them; lookups and updates cost O(log n).
//
// Only a bounded number of clean leaves (written, unchanged since) keep their entries in memory;
// the others keep just their first key and page (32 bytes a leaf in a sorted directory), and are
// read back from the page when a lookup or a change needs them. Dirty leaves stay loaded until
// the commit writes them. Lookups are const but move leaves in and out of the cache, so an index
// is not safe to share between threads, not even for reading.
#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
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
    size_t leafCount() const { return dir_.size(); }

    // The page of every leaf (zero for one never written), in key order.
    template <class F>
    void forEachLeafPage(F&& f) const {
        for (const Slot& s : dir_) f(s.bref);
    }

    // A copy: a later lookup may evict the leaf the entry came from.
    std::optional<Entry> find(uint64_t key) const {
        size_t i = slotFor(key);
        if (i == npos) return std::nullopt;
        const auto& v = entriesOf(i);
        auto e = lowerBound(v, key);
        if (e == v.end() || e->key() != key) return std::nullopt;
        return *e;
    }

    // Changes an entry in place through `f`; false if there is none.
    template <class F>
    bool update(uint64_t key, F&& f) {
        size_t i = slotFor(key);
        if (i == npos) return false;
        auto& v = entriesOf(i);
        auto e = lowerBound(v, key);
        if (e == v.end() || e->key() != key) return false;
        makeDirty(*dir_[i].loaded);
        f(*e);
        return true;
    }

    // Adds the entry or replaces the one with its key.
    void put(const Entry& entry) {
        uint64_t key = entry.key();
        if (dir_.empty()) {
            auto leaf = std::make_unique<Leaf>();
            leaf->entries.reserve(max_ + 1);
            leaf->entries.push_back(entry);
            dir_.push_back(Slot{key, Bref{}, std::move(leaf)});
            ++size_;
            return;
        }
        size_t i = slotFor(key);
        if (i == npos) i = 0;  // below the first leaf: it grows at its front
        auto& v = entriesOf(i);
        auto e = lowerBound(v, key);
        makeDirty(*dir_[i].loaded);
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
        if (key < dir_[i].first) dir_[i].first = key;  // only the first leaf: order holds
        if (v.size() > max_) split(i, atEnd && i + 1 == dir_.size());
    }

    bool erase(uint64_t key) {
        size_t i = slotFor(key);
        if (i == npos) return false;
        auto& v = entriesOf(i);
        auto e = lowerBound(v, key);
        if (e == v.end() || e->key() != key) return false;
        makeDirty(*dir_[i].loaded);
        v.erase(e);
        --size_;
        if (v.empty()) {
            if (dir_[i].bref.ib) dropped_.push_back(dir_[i].bref);
            dir_.erase(dir_.begin() + std::ptrdiff_t(i));
        } else {
            dir_[i].first = v.front().key();  // still below the next leaf's first key
        }
        return true;
    }

    // Pages of leaves that disappeared since the last call; their space is released at commit.
    std::vector<Bref> takeDropped() { return std::exchange(dropped_, {}); }

    // Every entry in key order. Leaves that are not loaded are read from their pages one at a
    // time and not kept, so that a walk over the whole tree leaves the cache as it was.
    template <class F>
    void forEach(F&& f) const {
        for (size_t i = 0; i < dir_.size(); ++i) {
            if (const Leaf* leaf = dir_[i].loaded.get()) {
                for (const Entry& e : leaf->entries) f(e);
                continue;
            }
            for (const Entry& e : load_(dir_[i].bref, dir_[i].first, highOf(i))) f(e);
        }
    }

    // Hands every dirty leaf to `write(entries, oldPage)`, which writes it and returns its new
    // page, and makes it clean; `visit(firstKey, page)` then sees every leaf in key order.
    // Afterwards the cache is trimmed to its bound.
    template <class Write, class Visit>
    void writeLeaves(Write&& write, Visit&& visit) {
        for (Slot& s : dir_) {
            if (Leaf* leaf = s.loaded.get(); leaf && leaf->dirty) {
                s.bref = write(leaf->entries, s.bref);
                leaf->dirty = false;
                leaf->first = s.first;
                link(*leaf);
            }
            visit(s.first, s.bref);
        }
        trim();
    }

    // Appends a clean leaf read from disk (in key order).
    void loadLeaf(std::vector<Entry> entries, const Bref& bref) {
        if (entries.empty()) return;
        size_ += entries.size();
        auto leaf = std::make_unique<Leaf>();
        leaf->entries = std::move(entries);
        leaf->first = leaf->entries.front().key();
        leaf->dirty = false;
        Leaf& l = *leaf;
        dir_.push_back(Slot{l.first, bref, std::move(leaf)});
        link(l);
        trim();
    }

private:
    struct Leaf {
        std::vector<Entry> entries;  // never empty
        // Clean loaded leaves, most recently used first, and the key of the slot that holds
        // one, by which it is found when it leaves the cache.
        Leaf* newer = nullptr;
        Leaf* older = nullptr;
        uint64_t first = 0;
        bool dirty = true;
    };
    struct Slot {
        uint64_t first;  // the leaf's first key
        Bref bref;       // where the leaf was last written (zero: never); current while clean
        std::unique_ptr<Leaf> loaded;  // null while the leaf is only on its page
    };
    static constexpr size_t npos = SIZE_MAX;

    static auto lowerBound(const std::vector<Entry>& v, uint64_t key) {
        return std::lower_bound(v.begin(), v.end(), key,
                                [](const Entry& a, uint64_t k) { return a.key() < k; });
    }
    static auto lowerBound(std::vector<Entry>& v, uint64_t key) {
        return std::lower_bound(v.begin(), v.end(), key,
                                [](const Entry& a, uint64_t k) { return a.key() < k; });
    }

    // The leaf whose range holds `key`, npos below the first leaf.
    size_t slotFor(uint64_t key) const {
        auto it = std::upper_bound(dir_.begin(), dir_.end(), key,
                                   [](uint64_t k, const Slot& s) { return k < s.first; });
        return it == dir_.begin() ? npos : size_t(it - dir_.begin()) - 1;
    }
    uint64_t highOf(size_t i) const { return i + 1 < dir_.size() ? dir_[i + 1].first : UINT64_MAX; }

    // The leaf's entries, read from its page if they are not in memory. A read that fails
    // throws and leaves the leaf as it was.
    std::vector<Entry>& entriesOf(size_t i) const {
        Slot& s = dir_[i];
        if (Leaf* leaf = s.loaded.get()) {
            if (!leaf->dirty) touch(*leaf);
            return leaf->entries;
        }
        if (!load_) throw PstError("B-tree leaf " + hex(s.first) + " is not in memory");
        std::vector<Entry> entries = load_(s.bref, s.first, highOf(i));
        if (entries.empty() || entries.front().key() != s.first)
            throw PstError("B-tree page at " + hex(s.bref.ib) + " does not hold its leaf");
        auto leaf = std::make_unique<Leaf>();
        leaf->entries = std::move(entries);
        leaf->first = s.first;
        leaf->dirty = false;
        Leaf& l = *leaf;
        s.loaded = std::move(leaf);
        link(l);
        trim();  // the newest leaf stays: the bound is at least one
        return l.entries;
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
    // Evicts the least recently used clean leaves beyond the bound. A clean leaf's slot key is
    // the one it was made clean or loaded with: only dirty leaves change their first key.
    void trim() const {
        while (loaded_ > bound_) {
            Leaf* victim = oldest_;
            unlink(*victim);
            size_t i = slotFor(victim->first);
            dir_[i].loaded.reset();
        }
    }

    // Keys that keep growing (new NIDs and BIDs) fill leaves completely; inserts in the middle
    // split a leaf in halves so that its neighbours keep room.
    void split(size_t i, bool appending) {
        auto& v = dir_[i].loaded->entries;
        size_t keep = appending ? max_ : v.size() / 2;
        auto next = std::make_unique<Leaf>();
        next->entries.assign(v.begin() + std::ptrdiff_t(keep), v.end());
        v.resize(keep);
        uint64_t first = next->entries.front().key();
        dir_.insert(dir_.begin() + std::ptrdiff_t(i + 1), Slot{first, Bref{}, std::move(next)});
    }

    size_t max_;
    size_t size_ = 0;
    size_t bound_ = SIZE_MAX;
    Loader load_;
    // The cache: which leaves hold their entries changes under const lookups. A deque: a
    // directory of 100,000 leaves grows without copying itself.
    mutable std::deque<Slot> dir_;
    mutable Leaf* newest_ = nullptr;
    mutable Leaf* oldest_ = nullptr;
    mutable size_t loaded_ = 0;
    std::vector<Bref> dropped_;
};

}  // namespace pst
