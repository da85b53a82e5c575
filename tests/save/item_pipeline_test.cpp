#include "save/item_pipeline.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "tests/save/recording_dispatch.h"

namespace transfertest {
namespace {

save::QueuedItem plainItem(int n, size_t bytes = 0) {
    save::ItemPlan plan;
    plan.messageClass = "IPM.Note." + std::to_string(n);
    if (bytes)
        plan.steps.emplace_back(save::AttachStep{{{"a.bin", std::string(bytes, 'x'), 1}}});
    return save::QueuedItem{NOTEID(n), "item " + std::to_string(n), std::move(plan)};
}

// The worker never gets further ahead of the writer than the bound, in items or in bytes: the
// writer is held at the first item until the worker has filled the queue, and at every later
// item the number handed over so far is checked against it. Items arrive whole and in order.
TEST(ItemPipeline, TheWorkerStaysWithinTheBound) {
    struct Case {
        const char* name;
        save::ItemPipeline::Limits limits;
        size_t itemBytes;
        size_t ahead;  // items the worker can hand over before the writer starts
    };
    for (const Case& c : std::initializer_list<Case>{
             {"items", {4, size_t(1) << 30}, 0, 4},
             {"bytes", {16, 3 * 100000}, 100000, 2},
             {"an item larger than the byte bound passes alone", {16, 1000}, 100000, 1},
         }) {
        SCOPED_TRACE(c.name);
        auto log = std::make_shared<Log>();
        std::vector<std::string> written;
        std::atomic<size_t> pushed{0};
        std::mutex mutex;
        std::condition_variable filled;
        size_t applied = 0;
        bool withinBound = true;
        {
            outlook::DispatchPtr items = std::make_shared<FakeItems>(log);
            save::ItemPipeline pipeline(
                std::make_shared<FakeFolder>(log),
                [&](save::QueuedItem& item) -> std::optional<std::string> {
                    save::applyPlan(items, std::move(std::get<save::ItemPlan>(item.op)));
                    return std::nullopt;
                },
                [&](const save::QueuedItem& item, const std::optional<std::string>& reason) {
                    written.push_back(item.subject + (reason ? ": " + *reason : ""));
                },
                c.limits);
            pipeline.beforeApply = [&](const save::QueuedItem&) {
                std::unique_lock lock(mutex);
                if (applied == 0) filled.wait(lock, [&] { return pushed >= c.ahead; });
                withinBound = withinBound && pushed <= applied + c.ahead;
                ++applied;
            };
            for (int n = 1; n <= 12; ++n) {
                pipeline.push(plainItem(n, c.itemBytes));
                std::lock_guard lock(mutex);
                ++pushed;
                filled.notify_all();
            }
            pipeline.finish();
        }
        EXPECT_TRUE(withinBound);
        ASSERT_EQ(12u, written.size());
        ASSERT_EQ(12u, log->items.size());
        for (int n = 1; n <= 12; ++n) {
            EXPECT_EQ("item " + std::to_string(n), written[size_t(n - 1)]);
            EXPECT_EQ("IPM.Note." + std::to_string(n), log->items[size_t(n - 1)]->messageClass);
            EXPECT_TRUE(log->items[size_t(n - 1)]->saved);
        }
        EXPECT_EQ(12, log->folderSaves);
    }
}

}  // namespace
}  // namespace transfertest
