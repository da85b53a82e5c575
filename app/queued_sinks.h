#pragma once
// The worker side of the pages: observer and sink implementations that turn each call into a
// queued call on the user-interface thread. Progress is coalesced: at most one update waits in
// the queue and at most one is posted every 50 ms, so that the display never slows the worker.
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <chrono>
#include <functional>
#include <mutex>

#include "app/worker_runner.h"
#include "notes/sinks.h"

namespace app {

// Posts `call` to run on `context`'s thread; dropped when the context is gone.
void postTo(QObject* context, std::function<void()> call);

// A progress display (percent and text) fed from a worker, coalesced.
class CoalescedProgress : public notes::ItemProgress, public notes::ProgressSink {
public:
    using Apply = std::function<void(int percent, const std::string& text)>;
    CoalescedProgress(QObject* context, Apply apply, HoldGate* gate = nullptr)
        : context_(context), apply_(std::move(apply)), gate_(gate) {}

    void setPosition(int percent) override { update(percent, nullptr); }
    void setText(const std::string& text) override { update(-1, &text); }
    void setProgress(int percent) override { update(percent, nullptr); }
    void setProgressText(const std::string& text) override { update(-1, &text); }
    // Posts the latest values now (the end of a step, so that the last value shows).
    void flush();

private:
    void update(int percent, const std::string* text);
    void post();

    QObject* context_;
    Apply apply_;
    HoldGate* gate_;
    std::mutex mutex_;
    int percent_ = 0;
    std::string text_;
    bool pending_ = false, dirty_ = false;
    std::chrono::steady_clock::time_point last_{};
};

}  // namespace app
