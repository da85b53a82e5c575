#pragma once
// The one worker runner of the wizard's pages. It starts a worker thread, holds it at
// cooperative checkpoints while a Stop question is open, and, once the worker has ended, joins
// it and runs the page's end step on the user-interface thread: controls come back and flags
// are cleared only then, so that no click can start a second user of the reader.
// Nothing is ever suspended or killed: a thread held inside a lock would freeze the program.
#include <QEventLoop>
#include <QObject>
#include <QPointer>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace app {

// A cooperative hold: the worker calls checkpoint() where it may stop for a while.
class HoldGate {
public:
    void hold();
    void release();
    void checkpoint();
    bool held() const;
    // Whether a worker waits at a checkpoint now: a test holds the gate and waits for this, so
    // that the work cannot end before the test's Stop lands.
    bool waiting() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool held_ = false;
    int waiting_ = 0;
};

// A question asked by a worker: the worker blocks until the user-interface thread answers, or
// until cancel() answers every pending and later question as cancelled.
class WorkerQuestions {
public:
    explicit WorkerQuestions(QObject* context) : context_(context) {}
    // On the worker: runs `ask` on the user-interface thread; false when cancelled.
    bool ask(const std::function<int()>& ask, int& answer);
    void cancel();
    void reset();

private:
    QObject* context_;
    std::mutex mutex_;
    std::condition_variable answered_;
    bool cancelled_ = false;
    unsigned asked_ = 0, done_ = 0;
    int answer_ = 0;
};

class WorkerRunner {
public:
    explicit WorkerRunner(QObject* context) : context_(context) {}
    ~WorkerRunner();

    // Starts `work` on a new thread. When it returns, `ended` runs on the user-interface
    // thread after the thread was joined. False when a worker runs already.
    bool start(std::function<void()> work, std::function<void()> ended);
    bool running() const { return running_; }

    // Extra hold and release steps of the running work (the save road's own hold).
    void setHoldSteps(std::function<void()> hold, std::function<void()> release);
    void hold();
    void release();
    HoldGate& gate() { return gate_; }

    // Keeps the event loop running until the worker has ended and its end step has run.
    void waitForEnd();

private:
    void finish();

    QObject* context_;
    std::thread thread_;
    bool running_ = false;
    std::function<void()> ended_;
    std::function<void()> holdStep_, releaseStep_;
    HoldGate gate_;
    QEventLoop* waiting_ = nullptr;
};

}  // namespace app
