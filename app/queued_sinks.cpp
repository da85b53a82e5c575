/*
 * Moves worker calls onto the user-interface thread through Qt's queued invocation and throttles
 * progress. A change is always stored, but it is posted only when nothing waits in the queue and
 * 50 ms have passed; flush sends what is left.
 */
#include "app/queued_sinks.h"

namespace app {

void postTo(QObject* context, std::function<void()> call) {
    // The QPointer turns null once the context is destroyed, so a call already queued is dropped.
    QPointer<QObject> guard(context);
    QMetaObject::invokeMethod(
        context,
        [guard, call = std::move(call)] {
            if (guard) call();
        },
        Qt::QueuedConnection);
}

void CoalescedProgress::update(int percent, const std::string* text) {
    // The gate is passed before the mutex is taken, so a held worker never blocks the queued
    // apply.
    if (gate_) gate_->checkpoint();
    std::lock_guard lock(mutex_);
    if (percent >= 0) percent_ = percent;
    if (text) text_ = *text;
    dirty_ = true;
    auto now = std::chrono::steady_clock::now();
    // Updates at 0, 20 and 40 ms post once; the newest values wait, dirty, for the next post or
    // flush.
    if (pending_ || now - last_ < std::chrono::milliseconds(50)) return;
    last_ = now;
    post();
}

void CoalescedProgress::flush() {
    std::lock_guard lock(mutex_);
    if (dirty_ && !pending_) post();
}

void CoalescedProgress::post() {
    pending_ = true;
    postTo(context_, [this] {
        int percent;
        std::string text;
        {
            std::lock_guard lock(mutex_);
            percent = percent_;
            text = text_;
            // Clearing pending under the lock lets the next update post again.
            pending_ = dirty_ = false;
        }
        apply_(percent, text);
    });
}

}  // namespace app
