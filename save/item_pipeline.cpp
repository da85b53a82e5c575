#include "save/item_pipeline.h"

#include <exception>

#include "save/folder_saver.h"

namespace save {

size_t QueuedItem::bytes() const {
    size_t total = sizeof(QueuedItem) + subject.size();
    if (const ItemPlan* plan = std::get_if<ItemPlan>(&op)) total += plan->bytes();
    return total;
}

ItemPipeline::ItemPipeline(outlook::DispatchPtr folder, outlook::DispatchPtr items,
                           Outcome outcome, Limits limits)
    : folder_(std::move(folder)),
      items_(std::move(items)),
      outcome_(std::move(outcome)),
      limits_(limits) {}

ItemPipeline::~ItemPipeline() { finish(); }

void ItemPipeline::push(QueuedItem item) {
    const size_t size = item.bytes();
    std::unique_lock lock(mutex_);
    if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
    changed_.wait(lock, [&] {
        return queue_.empty() ||
               (queue_.size() < limits_.items && queuedBytes_ + size <= limits_.bytes);
    });
    queuedBytes_ += size;
    queue_.push_back(std::move(item));
    changed_.notify_all();
}

void ItemPipeline::finish() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void ItemPipeline::run() {
    for (;;) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return !queue_.empty() || closed_; });
        if (queue_.empty()) return;
        // The item stays in the queue while it is written, so that the worker cannot get more
        // than the bound ahead.
        QueuedItem& item = queue_.front();
        lock.unlock();
        const size_t size = item.bytes();
        write(item);
        lock.lock();
        queuedBytes_ -= size;
        queue_.pop_front();
        changed_.notify_all();
    }
}

void ItemPipeline::write(QueuedItem& item) {
    if (beforeApply) beforeApply(item);
    std::optional<std::string> reason;
    if (ReadFailure* failure = std::get_if<ReadFailure>(&item.op)) {
        reason = failure->reason;
    } else {
        try {
            applyPlan(items_, std::move(std::get<ItemPlan>(item.op)));
        } catch (const std::exception& e) {
            reason = e.what();
        } catch (...) {
            reason = "unknown error";
        }
    }
    if (outcome_) outcome_(item, reason);
    saveTargetFolder(folder_);
}

}  // namespace save
