#pragma once
// ItemPipeline: the writing half of a folder's item loop, on a thread of its own. The worker
// (the thread that owns the Notes reader) composes each document into an ItemPlan and pushes
// it; the pipeline's thread applies the items in the order they came, each whole, to the
// target folder's item list, saves the folder after each, and reports each outcome. A bounded
// queue between them (a few items, and a byte bound for large attachments) keeps memory flat.
// While the pipeline runs, only its thread touches the target objects (folder, items, store);
// finish() waits until everything pushed is written, and the worker may use them again.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>

#include "platform/notes/api/lncppapi.h"
#include "platform/outlook/dispatch.h"
#include "save/item_plan.h"

namespace save {

// A document that could not be read: it is counted as failed, in its place among the others.
struct ReadFailure {
    std::string reason;
};

// A document written before into the same store, listed again: the item it became is copied.
struct CopyOfWritten {};

// One entry of a folder on its way to the target.
struct QueuedItem {
    NOTEID noteId = 0;    // 0 when the entry gave no document
    std::string subject;  // names the item in a failure report
    std::variant<ItemPlan, ReadFailure, CopyOfWritten> op;
    // The document was opened: what becomes of this item is what becomes of its later listings.
    bool read = false;

    size_t bytes() const;
};

class ItemPipeline {
public:
    struct Limits {
        size_t items = 64;               // queued and not yet written
        size_t bytes = size_t(64) << 20;  // of those; one larger item still passes alone
    };
    // Writes one item on the pipeline's thread; returns why it is missing in the target
    // (nothing when it was written). An exception fails the item with its text.
    using Writer = std::function<std::optional<std::string>(QueuedItem&)>;
    // Called on the pipeline's thread after each item, in order: the item, and why it is
    // missing in the target (nothing when it was written).
    using Outcome = std::function<void(const QueuedItem&, const std::optional<std::string>&)>;

    ItemPipeline(outlook::DispatchPtr folder, Writer writer, Outcome outcome, Limits limits);
    ItemPipeline(const ItemPipeline&) = delete;
    ItemPipeline& operator=(const ItemPipeline&) = delete;
    ~ItemPipeline();

    // Called on the pipeline's thread before each item is written; for tests, which hold
    // the writing side to fill the queue. Set before the first push.
    std::function<void(const QueuedItem&)> beforeApply;

    // Hands an item over (the first starts the thread); waits while the queue is full.
    void push(QueuedItem item);
    // Waits until every item pushed is written, and ends the thread.
    void finish();

    // Whether the writing side is the slower one: the worker last found the queue full, not
    // the writing thread empty. Work that either side may do (preparing bodies) is then better
    // done by the worker.
    bool writerBehind() const { return writerBehind_.load(std::memory_order_relaxed); }

private:
    void run();
    void write(QueuedItem& item);
    size_t batch() const;
    bool workerMayGo() const;

    outlook::DispatchPtr folder_;
    Writer writer_;
    Outcome outcome_;
    Limits limits_;
    std::mutex mutex_;
    std::condition_variable workerWake_, writerWake_;
    std::deque<QueuedItem> queue_;
    size_t queuedBytes_ = 0;
    size_t waitingBytes_ = 0;  // of the item the worker waits to push
    bool workerWaiting_ = false, writerWaiting_ = false;
    bool closed_ = false;
    std::atomic<bool> writerBehind_{false};
    std::thread thread_;
};

}  // namespace save
