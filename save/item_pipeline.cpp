#include "save/item_pipeline.h"

#include <algorithm>
#include <exception>

#include "save/folder_saver.h"

namespace save {

size_t QueuedItem::bytes() const {
    size_t total = sizeof(QueuedItem) + subject.size();
    if (const ItemPlan* plan = std::get_if<ItemPlan>(&op)) total += plan->bytes();
    return total;
}

ItemPipeline::ItemPipeline(outlook::DispatchPtr folder, Writer writer, Outcome outcome,
                           Limits limits)
    : folder_(std::move(folder)),
      writer_(std::move(writer)),
      outcome_(std::move(outcome)),
      limits_(limits) {}

ItemPipeline::~ItemPipeline() { finish(); }

// Each side sleeps and wakes the other in batches, half the queue at a time: a wake-up per item
// in each direction would cost more system calls than the item's own writing.
size_t ItemPipeline::batch() const { return std::max<size_t>(1, limits_.items / 2); }

bool ItemPipeline::workerMayGo() const {
    return queue_.empty() ||
           (queue_.size() <= batch() && queuedBytes_ + waitingBytes_ <= limits_.bytes);
}

void ItemPipeline::push(QueuedItem item) {
    const size_t size = item.bytes();
    std::unique_lock lock(mutex_);
    if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
    if (!queue_.empty() &&
        (queue_.size() >= limits_.items || queuedBytes_ + size > limits_.bytes)) {
        workerWaiting_ = true;
        writerBehind_.store(true, std::memory_order_relaxed);
        waitingBytes_ = size;
        if (writerWaiting_) writerWake_.notify_one();
        workerWake_.wait(lock, [&] { return workerMayGo(); });
        workerWaiting_ = false;
    }
    queuedBytes_ += size;
    queue_.push_back(std::move(item));
    if (writerWaiting_ && queue_.size() >= batch()) writerWake_.notify_one();
}

void ItemPipeline::finish() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        if (writerWaiting_) writerWake_.notify_one();
    }
    if (thread_.joinable()) thread_.join();
}

void ItemPipeline::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (queue_.empty()) {
            if (closed_) return;
            writerWaiting_ = true;
            writerBehind_.store(false, std::memory_order_relaxed);
            writerWake_.wait(lock, [&] {
                return closed_ || queue_.size() >= batch() || (workerWaiting_ && !queue_.empty());
            });
            writerWaiting_ = false;
            continue;
        }
        // The item stays in the queue while it is written, so that the worker cannot get more
        // than the bound ahead; the worker only appends, which leaves it in place.
        QueuedItem& item = queue_.front();
        const size_t size = item.bytes();
        lock.unlock();
        write(item);
        lock.lock();
        queuedBytes_ -= size;
        queue_.pop_front();
        if (workerWaiting_ && workerMayGo()) workerWake_.notify_one();
    }
}

void ItemPipeline::write(QueuedItem& item) {
    if (beforeApply) beforeApply(item);
    std::optional<std::string> reason;
    try {
        reason = writer_(item);
    } catch (const std::exception& e) {
        reason = e.what();
    } catch (...) {
        reason = "unknown error";
    }
    if (outcome_) outcome_(item, reason);
    saveTargetFolder(folder_);
}

}  // namespace save
