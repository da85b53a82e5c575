/*
 * Implements what the wizard's workers share. A mutex-and-condition gate is where the worker waits
 * while held, and a ticketed question channel runs a dialog on the context object's thread while
 * the worker blocks. The runner owns the thread and posts its end back to the context object's
 * thread. There, finish joins the thread, clears the running flag and hold steps, and then runs
 * the page's end step.
 */
#include "app/worker_runner.h"

#include <QEventLoop>
#include <QMetaObject>

namespace app {

void HoldGate::hold() {
    std::lock_guard lock(mutex_);
    held_ = true;
}

void HoldGate::release() {
    {
        std::lock_guard lock(mutex_);
        held_ = false;
    }
    changed_.notify_all();
}

void HoldGate::checkpoint() {
    std::unique_lock lock(mutex_);
    ++waiting_;
    // The count lets waiting() see a worker parked here, and the predicate covers spurious wakeups
    // and a release that came before the wait.
    changed_.wait(lock, [this] { return !held_; });
    --waiting_;
}

bool HoldGate::held() const {
    std::lock_guard lock(mutex_);
    return held_;
}

bool HoldGate::waiting() const {
    std::lock_guard lock(mutex_);
    return waiting_ > 0;
}

bool WorkerQuestions::ask(const std::function<int()>& ask, int& answer) {
    std::unique_lock lock(mutex_);
    if (cancelled_) return false;
    // Each question gets a rising ticket, and done_ only moves forward, so an answer with a later
    // ticket also satisfies an earlier waiter.
    unsigned ticket = ++asked_;
    QMetaObject::invokeMethod(
        context_,
        [this, ask, ticket] {
            {
                // A close answered it already: no dialog for a worker that no longer waits.
                std::lock_guard lock(mutex_);
                if (cancelled_) return;
            }
            int value = ask();
            {
                std::lock_guard lock(mutex_);
                if (done_ < ticket) done_ = ticket;
                answer_ = value;
            }
            answered_.notify_all();
        },
        Qt::QueuedConnection);
    // The wait releases the mutex so the posted lambda can take it, and cancel wakes it with false
    // even when the dialog never ran.
    answered_.wait(lock, [&] { return cancelled_ || done_ >= ticket; });
    if (cancelled_) return false;
    answer = answer_;
    return true;
}

void WorkerQuestions::cancel() {
    {
        std::lock_guard lock(mutex_);
        cancelled_ = true;
    }
    answered_.notify_all();
}

void WorkerQuestions::reset() {
    std::lock_guard lock(mutex_);
    cancelled_ = false;
}

WorkerRunner::~WorkerRunner() {
    // The owner stops the work first; a worker still running here would use a dead page.
    gate_.release();
    if (thread_.joinable()) thread_.join();
}

bool WorkerRunner::start(std::function<void()> work, std::function<void()> ended) {
    if (running_) return false;
    // A thread whose end step has not run yet is joined before it is replaced, because assigning
    // over a joinable std::thread terminates the program.
    if (thread_.joinable()) thread_.join();
    running_ = true;
    ended_ = std::move(ended);
    QPointer<QObject> context(context_);
    thread_ = std::thread([this, work = std::move(work), context] {
        work();
        if (context)
            QMetaObject::invokeMethod(
                context, [this] { finish(); }, Qt::QueuedConnection);
    });
    return true;
}

void WorkerRunner::finish() {
    if (thread_.joinable()) thread_.join();
    running_ = false;
    gate_.release();
    std::function<void()> ended = std::move(ended_);
    ended_ = nullptr;
    holdStep_ = releaseStep_ = nullptr;
    if (ended) ended();
    // Quitting only after the end step lets waitForEnd return once ended has run.
    if (waiting_) waiting_->quit();
}

void WorkerRunner::setHoldSteps(std::function<void()> hold, std::function<void()> release) {
    holdStep_ = std::move(hold);
    releaseStep_ = std::move(release);
}

void WorkerRunner::hold() {
    gate_.hold();
    if (holdStep_) holdStep_();
}

void WorkerRunner::release() {
    if (releaseStep_) releaseStep_();
    gate_.release();
}

void WorkerRunner::waitForEnd() {
    if (!running_) return;
    QEventLoop loop;
    waiting_ = &loop;
    loop.exec();
    waiting_ = nullptr;
}

}  // namespace app
