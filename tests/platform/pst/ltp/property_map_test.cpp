/*
 * Checks that PropertyMap behaves like std::map keyed by PropTag. A seeded random run compares it,
 * after every change, with a std::map model. A second test checks that equality depends on
 * contents only and that a copy is independent of its source.
 */
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "platform/pst/ltp/property_map.h"

namespace pst {
namespace {

// The map is held against std::map through a random run of every operation that changes it:
// after each step both must hold the same entries in the same order.
TEST(PropertyMap, BehavesAsStdMapThroughRandomChanges) {
    // A fixed seed makes every run take the same 4000 steps, so a reported step number can be
    // replayed.
    std::mt19937 rng(11);
    PropertyMap map;
    std::map<PropTag, PropValue> model;
    // Only 40 IDs of one type, so tags repeat often and each operation keeps meeting existing
    // keys.
    auto randomTag = [&] { return PropTag(uint16_t(0x3000 + rng() % 40), PT_UNICODE); };
    for (int step = 0; step < 4000; ++step) {
        PropTag tag = randomTag();
        PropValue value = PropValue::unicode("value " + std::to_string(step));
        switch (rng() % 7) {
            case 0:
                map[tag] = value;
                model[tag] = value;
                break;
            case 1: {
                bool added = map.emplace(tag, value).second;
                EXPECT_EQ(model.emplace(tag, value).second, added);
                break;
            }
            case 2:  // a hint that is right only when the tag comes last
                map.emplace_hint(map.end(), tag, value);
                model.emplace_hint(model.end(), tag, value);
                break;
            case 3:
                EXPECT_EQ(model.erase(tag), map.erase(tag));
                break;
            case 4:
                if (auto it = map.find(tag); it != map.end()) {
                    // erase(it) must return the entry after the erased one, checked against the
                    // model by key.
                    auto next = map.erase(it);
                    auto modelNext = model.erase(model.find(tag));
                    EXPECT_EQ(modelNext == model.end(), next == map.end());
                    if (next != map.end()) {
                        EXPECT_EQ(modelNext->first, next->first);
                    }
                }
                break;
            case 5:
                map.insert_or_assign(tag, value);
                model.insert_or_assign(tag, value);
                break;
            case 6: {
                auto it = map.lower_bound(tag);
                auto modelIt = model.lower_bound(tag);
                // ASSERT here, because both iterators are dereferenced below.
                ASSERT_EQ(modelIt == model.end(), it == map.end());
                if (it != map.end()) {
                    EXPECT_EQ(modelIt->first, it->first);
                }
                break;
            }
        }
        // Size, then every key and value in iteration order, after each step, so an ordering fault
        // shows at the step that caused it.
        ASSERT_EQ(model.size(), map.size()) << "step " << step;
        auto it = map.begin();
        for (const auto& [t, v] : model) {
            ASSERT_EQ(t, it->first) << "step " << step;
            ASSERT_EQ(v, it->second) << "step " << step;
            ++it;
        }
        EXPECT_EQ(model.count(tag), map.count(tag));
    }
}

TEST(PropertyMap, ComparesByContentNotByOrderOfInsertion) {
    PropertyMap a, b;
    a[PropTag(0x0037, PT_UNICODE)] = PropValue::unicode("subject");
    a[PropTag(0x0017, PT_LONG)] = PropValue::longValue(1);
    b[PropTag(0x0017, PT_LONG)] = PropValue::longValue(1);
    b[PropTag(0x0037, PT_UNICODE)] = PropValue::unicode("subject");
    EXPECT_EQ(a, b);
    b[PropTag(0x0017, PT_LONG)] = PropValue::longValue(2);
    EXPECT_FALSE(a == b);
    PropertyMap c = a;  // a copy keeps its own entries
    c.erase(PropTag(0x0017, PT_LONG));
    EXPECT_EQ(2u, a.size());
    // Erasing from c leaves the subject as its first entry while a keeps both.
    EXPECT_EQ(PropTag(0x0037, PT_UNICODE), c.begin()->first);
}

}  // namespace
}  // namespace pst
