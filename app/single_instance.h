#pragma once
// The single-instance guard: an advisory lock (flock) on a file in a machine-wide folder, which
// the kernel frees when the program ends, however it ends. OSTRIM_INSTANCE_LOCK names another
// lock file, so that tests can run side by side.
#include <QString>

namespace app {

class SingleInstance {
public:
    SingleInstance() = default;
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // True when this process holds the lock now.
    bool acquire();
    // "/run/lock/ostrim-{GUID}.lock", or the same name in the user's runtime folder where
    // /run/lock cannot be written.
    static QString lockPath();

private:
    int fd_ = -1;
};

}  // namespace app
