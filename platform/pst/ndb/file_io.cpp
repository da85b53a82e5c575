#include "platform/pst/ndb/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/pst/ndb/ndb_types.h"

namespace pst {
namespace {

constexpr size_t kFlushThreshold = 8 << 20;

[[noreturn]] void fail(const std::string& what, const std::string& path, int err) {
    throw PstError(what + " " + path + ": " + std::strerror(err));
}

}  // namespace

FileIo::FileIo(const std::string& path, bool writable, bool create) : path_(path) {
    int flags = O_CLOEXEC | (writable ? O_RDWR : O_RDONLY);
    if (create) flags |= O_CREAT | O_TRUNC;
    fd_ = ::open(path.c_str(), flags, 0644);
    if (fd_ < 0) fail(create ? "cannot create" : "cannot open", path, errno);
    struct stat st {};
    if (::fstat(fd_, &st) != 0) {
        int err = errno;
        ::close(fd_);
        fail("cannot stat", path, err);
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd_);
        throw PstError("not a regular file: " + path);
    }
    diskSize_ = uint64_t(st.st_size);
    bufStart_ = diskSize_;
}

FileIo::~FileIo() {
    if (fd_ >= 0) ::close(fd_);
}

uint64_t FileIo::size() const {
    return std::max(diskSize_, bufStart_ + buf_.size());
}

void FileIo::read(uint64_t ib, uint8_t* out, size_t n) const {
    if (ib > size() || n > size() - ib)
        throw PstError("read of " + std::to_string(n) + " bytes at offset " + hex(ib) +
                       " is past the end of " + path_);
    size_t done = 0;
    while (done < n) {
        ssize_t r = ::pread(fd_, out + done, n - done, off_t(ib + done));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) fail("cannot read", path_, errno);
        if (r == 0) {
            std::memset(out + done, 0, n - done);  // still in the buffer, or never written
            break;
        }
        done += size_t(r);
    }
    uint64_t bufEnd = bufStart_ + buf_.size();
    uint64_t from = std::max(ib, bufStart_), to = std::min(ib + n, bufEnd);
    if (from < to)
        std::memcpy(out + (from - ib), buf_.data() + (from - bufStart_), size_t(to - from));
}

base::Bytes FileIo::read(uint64_t ib, size_t n) const {
    base::Bytes out(n);
    read(ib, out.data(), n);
    return out;
}

void FileIo::write(uint64_t ib, base::ByteView data) {
    constexpr uint64_t kMaxGap = 256 << 10;
    uint64_t bufEnd = bufStart_ + buf_.size();
    if (buf_.empty()) bufStart_ = bufEnd = ib;
    // Inside the buffer, or just after it where the file has nothing yet (a gap is zero-filled,
    // which must never cover bytes already on disk).
    bool extendsBuffer =
        ib >= bufStart_ && (ib <= bufEnd || (bufEnd >= diskSize_ && ib <= bufEnd + kMaxGap));
    if (extendsBuffer) {
        size_t at = size_t(ib - bufStart_);
        if (at + data.size() > buf_.size()) buf_.resize(at + data.size(), 0);
        std::memcpy(buf_.data() + at, data.data(), data.size());
        if (buf_.size() >= kFlushThreshold) flush();
        return;
    }
    if (ib > bufEnd) {
        // Past the buffer over a gap that may not be zero-filled (the file already reaches
        // there): the buffer goes out and a new one starts here, so that the appends that follow
        // (a commit's map pages, then blocks after its last page) are buffered again.
        flush();
        bufStart_ = ib;
        buf_.assign(data.begin(), data.end());
        return;
    }
    if (ib + data.size() > bufStart_) flush();
    writeRaw(ib, data.data(), data.size());
}

void FileIo::extendTo(uint64_t newSize) {
    flush();
    if (newSize <= diskSize_) return;
    if (::ftruncate(fd_, off_t(newSize)) != 0) fail("cannot extend", path_, errno);
    diskSize_ = newSize;
}

void FileIo::writeRaw(uint64_t ib, const uint8_t* data, size_t n) {
    size_t done = 0;
    while (done < n) {
        ssize_t w = ::pwrite(fd_, data + done, n - done, off_t(ib + done));
        if (w < 0 && errno == EINTR) continue;
        if (w < 0) fail("cannot write", path_, errno);
        if (w == 0) fail("cannot write", path_, ENOSPC);
        done += size_t(w);
    }
    diskSize_ = std::max(diskSize_, ib + n);
}

void FileIo::flush() {
    if (buf_.empty()) return;
    writeRaw(bufStart_, buf_.data(), buf_.size());
    // Start the disk on these bytes now, while the caller goes on computing, so that the next
    // fdatasync finds them written or on their way. This promises nothing: only sync() makes
    // them durable, and a write error shows there.
    if (buf_.size() >= kFlushThreshold)
        ::sync_file_range(fd_, off_t(bufStart_), off_t(buf_.size()), SYNC_FILE_RANGE_WRITE);
    bufStart_ += buf_.size();
    buf_.clear();
}

void FileIo::sync() {
    flush();
    if (::fdatasync(fd_) != 0) fail("cannot flush", path_, errno);
}

}  // namespace pst
