/*
 * Finds a lock file path and takes a non-blocking exclusive flock on it. The descriptor stays open
 * for the object's life, so the lock lasts until destruction or process end, and a second process
 * gets false.
 */
#include "app/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace app {

namespace {
const char* const kLockName = "ostrim-{991267F0-DCC6-49b5-9C61-DE92275C3187}.lock";
}

QString SingleInstance::lockPath() {
    QString moved = qEnvironmentVariable("OSTRIM_INSTANCE_LOCK");
    if (!moved.isEmpty()) return moved;
    if (::access("/run/lock", W_OK) == 0) return QString("/run/lock/") + kLockName;
    QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (runtime.isEmpty()) runtime = QDir::tempPath();
    return runtime + "/" + kLockName;
}

bool SingleInstance::acquire() {
    if (fd_ >= 0) return true;
    QByteArray path = QFile::encodeName(lockPath());
    int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    // LOCK_NB makes an already held lock fail at once instead of waiting, and the descriptor is
    // closed so nothing is left open on that path.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    fd_ = fd;
    return true;
}

SingleInstance::~SingleInstance() {
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace app
