#pragma once
// The benchmarks' application: it times every event it delivers on the user-interface thread.
// The longest one is how long the loop was held, in thread CPU time, which a busy machine does
// not lengthen.
#include <QApplication>
#include <algorithm>
#include <ctime>

namespace apptest {

inline double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

class TimingApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override {
        if (depth_++ > 0) {
            bool done = QApplication::notify(receiver, event);
            --depth_;
            return done;
        }
        double started = threadCpuMs();
        bool done = QApplication::notify(receiver, event);
        if (measuring) longest = std::max(longest, threadCpuMs() - started);
        --depth_;
        return done;
    }
    bool measuring = false;
    double longest = 0;

private:
    int depth_ = 0;
};

}  // namespace apptest
