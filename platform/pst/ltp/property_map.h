#pragma once
// The properties of one object (message, recipient row, attachment), keyed by tag and visited
// in tag order, as property contexts and table rows store them.
#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/pst/ltp/prop_value.h"

namespace pst {

// A std::map-like container in two flat arrays: the entries in the order they were added, and
// their positions sorted by tag. A message is filled with a few dozen properties in no tag
// order; a node per property (std::map) cost an allocation each, and a vector of entries sorted
// in place moved the values behind every insertion. Here an insertion moves 4-byte positions.
// Unlike std::map, inserting or erasing invalidates iterators and references.
class PropertyMap {
public:
    using key_type = PropTag;
    using mapped_type = PropValue;
    using value_type = std::pair<PropTag, PropValue>;  // the tag must not be changed in place
    using size_type = size_t;

    template <bool Const>
    class Iter {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = PropertyMap::value_type;
        using difference_type = std::ptrdiff_t;
        using Entry = std::conditional_t<Const, const value_type, value_type>;
        using pointer = Entry*;
        using reference = Entry&;

        Iter() = default;
        Iter(Entry* entries, const uint32_t* pos) : entries_(entries), pos_(pos) {}
        template <bool C = Const, class = std::enable_if_t<C>>
        Iter(const Iter<false>& other) : entries_(other.entries_), pos_(other.pos_) {}

        reference operator*() const { return entries_[*pos_]; }
        pointer operator->() const { return &entries_[*pos_]; }
        reference operator[](difference_type n) const { return entries_[pos_[n]]; }
        Iter& operator++() { return ++pos_, *this; }
        Iter operator++(int) { return {entries_, pos_++}; }
        Iter& operator--() { return --pos_, *this; }
        Iter operator--(int) { return {entries_, pos_--}; }
        Iter& operator+=(difference_type n) { return pos_ += n, *this; }
        Iter& operator-=(difference_type n) { return pos_ -= n, *this; }
        friend Iter operator+(Iter i, difference_type n) { return i += n; }
        friend Iter operator+(difference_type n, Iter i) { return i += n; }
        friend Iter operator-(Iter i, difference_type n) { return i -= n; }
        friend difference_type operator-(const Iter& a, const Iter& b) { return a.pos_ - b.pos_; }
        friend bool operator==(const Iter& a, const Iter& b) { return a.pos_ == b.pos_; }
        friend auto operator<=>(const Iter& a, const Iter& b) { return a.pos_ <=> b.pos_; }

    private:
        friend class PropertyMap;
        template <bool>
        friend class Iter;
        Entry* entries_ = nullptr;
        const uint32_t* pos_ = nullptr;
    };
    using iterator = Iter<false>;
    using const_iterator = Iter<true>;

    PropertyMap() = default;
    PropertyMap(std::initializer_list<value_type> init) {
        for (const value_type& e : init) emplace(e.first, e.second);
    }

    iterator begin() { return {entries_.data(), order_.data()}; }
    iterator end() { return {entries_.data(), order_.data() + order_.size()}; }
    const_iterator begin() const { return {entries_.data(), order_.data()}; }
    const_iterator end() const { return {entries_.data(), order_.data() + order_.size()}; }
    const_iterator cbegin() const { return begin(); }
    const_iterator cend() const { return end(); }

    size_t size() const { return order_.size(); }
    bool empty() const { return order_.empty(); }
    void clear() {
        entries_.clear();
        order_.clear();
    }
    void reserve(size_t n) {
        entries_.reserve(n);
        order_.reserve(n);
    }

    iterator lower_bound(PropTag tag) { return iterAt(lowerBound(tag)); }
    const_iterator lower_bound(PropTag tag) const { return iterAt(lowerBound(tag)); }
    iterator find(PropTag tag) { return iterAt(findPos(tag)); }
    const_iterator find(PropTag tag) const { return iterAt(findPos(tag)); }
    size_t count(PropTag tag) const { return findPos(tag) < order_.size() ? 1 : 0; }
    bool contains(PropTag tag) const { return count(tag) != 0; }

    // std::out_of_range when the tag is not there.
    PropValue& at(PropTag tag) { return checked(findPos(tag))->second; }
    const PropValue& at(PropTag tag) const { return checked(findPos(tag))->second; }
    PropValue& operator[](PropTag tag) { return emplace(tag, PropValue()).first->second; }

    // Adds {tag, value} unless the tag is there already (then nothing changes), as std::map.
    template <class V>
    std::pair<iterator, bool> emplace(PropTag tag, V&& value) {
        size_t pos = lowerBound(tag);
        if (pos < order_.size() && entries_[order_[pos]].first == tag) return {iterAt(pos), false};
        return {insertAt(pos, tag, std::forward<V>(value)), true};
    }
    // `hint` is where the tag would go; end() when the tags come in ascending order.
    template <class V>
    iterator emplace_hint(const_iterator hint, PropTag tag, V&& value) {
        size_t pos = size_t(hint.pos_ - order_.data());
        bool fits = (pos == 0 || entries_[order_[pos - 1]].first < tag) &&
                    (pos == order_.size() || tag < entries_[order_[pos]].first);
        if (fits) return insertAt(pos, tag, std::forward<V>(value));
        return emplace(tag, std::forward<V>(value)).first;
    }
    template <class V>
    std::pair<iterator, bool> insert_or_assign(PropTag tag, V&& value) {
        size_t pos = lowerBound(tag);
        if (pos < order_.size() && entries_[order_[pos]].first == tag) {
            entries_[order_[pos]].second = std::forward<V>(value);
            return {iterAt(pos), false};
        }
        return {insertAt(pos, tag, std::forward<V>(value)), true};
    }

    size_t erase(PropTag tag) {
        size_t pos = findPos(tag);
        if (pos == order_.size()) return 0;
        erasePos(pos);
        return 1;
    }
    // Returns the iterator to the entry after the erased one.
    iterator erase(const_iterator it) {
        size_t pos = size_t(it.pos_ - order_.data());
        erasePos(pos);
        return iterAt(pos);
    }

    friend bool operator==(const PropertyMap& a, const PropertyMap& b) {
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
    }

private:
    iterator iterAt(size_t pos) { return {entries_.data(), order_.data() + pos}; }
    const_iterator iterAt(size_t pos) const { return {entries_.data(), order_.data() + pos}; }

    iterator checked(size_t pos) {
        if (pos == order_.size()) throw std::out_of_range("no such property");
        return iterAt(pos);
    }
    const_iterator checked(size_t pos) const {
        if (pos == order_.size()) throw std::out_of_range("no such property");
        return iterAt(pos);
    }
    size_t lowerBound(PropTag tag) const {
        size_t lo = 0, n = order_.size();
        while (n > 0) {
            size_t half = n / 2;
            if (entries_[order_[lo + half]].first < tag) {
                lo += half + 1;
                n -= half + 1;
            } else {
                n = half;
            }
        }
        return lo;
    }
    // The position of `tag` in the order, size() when it is not there.
    size_t findPos(PropTag tag) const {
        size_t pos = lowerBound(tag);
        return pos < order_.size() && entries_[order_[pos]].first == tag ? pos : order_.size();
    }
    template <class V>
    iterator insertAt(size_t pos, PropTag tag, V&& value) {
        // Room for a recipient's or attachment's properties at once, rather than growing
        // through 1, 2, 4 and 8 entries.
        if (entries_.size() == entries_.capacity()) reserve(std::max<size_t>(16, 2 * size()));
        entries_.emplace_back(tag, std::forward<V>(value));
        order_.insert(order_.begin() + ptrdiff_t(pos), uint32_t(entries_.size() - 1));
        return iterAt(pos);
    }
    // The last entry moves into the erased one's place, so the entries stay without holes.
    void erasePos(size_t pos) {
        uint32_t gone = order_[pos];
        order_.erase(order_.begin() + ptrdiff_t(pos));
        uint32_t last = uint32_t(entries_.size() - 1);
        if (gone != last) {
            entries_[gone] = std::move(entries_[last]);
            *std::find(order_.begin(), order_.end(), last) = gone;
        }
        entries_.pop_back();
    }

    std::vector<value_type> entries_;
    std::vector<uint32_t> order_;
};

}  // namespace pst
