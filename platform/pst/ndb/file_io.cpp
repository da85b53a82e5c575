#include "platform/pst/ndb/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/pst/ndb/ndb_types.h"

namespace pst {
namespace {

constexpr size_t kFlushThreshold = 2 << 20;
constexpr size_t kWritePiece = 64 << 10;
constexpr uint64_t kIsolatedPage = 4096;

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
    return std::max(diskSize_, bufStart_ + bufSize_);
}

void FileIo::read(uint64_t ib, uint8_t* out, size_t n) const {
    if (ib > size() || n > size() - ib)
        throw PstError("read of " + std::to_string(n) + " bytes at offset " + hex(ib) +
                       " is past the end of " + path_);
    uint64_t bufEnd = bufStart_ + bufSize_;
    // Bytes still in the buffer are the newest: a read that the buffer holds whole needs no
    // read of the file (a copy of a message written moments ago reads it back).
    if (ib >= bufStart_ && ib + n <= bufEnd) {
        if (n) std::memcpy(out, buf_.get() + (ib - bufStart_), n);
        return;
    }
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
    uint64_t from = std::max(ib, bufStart_), to = std::min(ib + n, bufEnd);
    if (from < to)
        std::memcpy(out + (from - ib), buf_.get() + (from - bufStart_), size_t(to - from));
}

base::Bytes FileIo::read(uint64_t ib, size_t n) const {
    base::Bytes out(n);
    read(ib, out.data(), n);
    return out;
}

void FileIo::reserveBuffer(size_t n) {
    if (n <= bufCapacity_) return;
    size_t capacity = std::max({n, bufCapacity_ * 2, kFlushThreshold + (64 << 10)});
    auto grown = std::make_unique_for_overwrite<uint8_t[]>(capacity);
    if (bufSize_) std::memcpy(grown.get(), buf_.get(), bufSize_);
    buf_ = std::move(grown);
    bufCapacity_ = capacity;
}

uint8_t* FileIo::bufferAt(uint64_t ib, size_t n) {
    constexpr uint64_t kMaxGap = 256 << 10;
    uint64_t bufEnd = bufStart_ + bufSize_;
    // A full buffer goes out before it grows further, not after: the caller of writeSpace()
    // has not filled its bytes yet.
    if (bufSize_ >= kFlushThreshold && ib >= bufEnd) {
        flush();
        bufEnd = bufStart_;
    }
    if (bufSize_ == 0) bufStart_ = bufEnd = ib;
    // Inside the buffer, or just after it where the file has nothing yet (a gap is zero-filled,
    // which must never cover bytes already on disk).
    bool joins =
        ib >= bufStart_ && (ib <= bufEnd || (bufEnd >= diskSize_ && ib <= bufEnd + kMaxGap));
    if (!joins && ib > bufEnd) {
        // Past the buffer over a gap that may not be zero-filled (the file already reaches
        // there): the buffer goes out and a new one starts here, so that the appends that follow
        // (a commit's map pages, then blocks after its last page) are buffered again.
        flush();
        bufStart_ = bufEnd = ib;
        joins = true;
    }
    if (!joins) return nullptr;
    size_t at = size_t(ib - bufStart_);
    if (at + n > bufSize_) {
        reserveBuffer(at + n);
        if (at > bufSize_) std::memset(buf_.get() + bufSize_, 0, at - bufSize_);
        bufSize_ = at + n;
    }
    return buf_.get() + at;
}

void FileIo::write(uint64_t ib, base::ByteView data) {
    if (uint8_t* to = bufferAt(ib, data.size())) {
        if (!data.empty()) std::memcpy(to, data.data(), data.size());
        return;
    }
    if (ib + data.size() > bufStart_) flush();
    writeRaw(ib, data.data(), data.size());
}

uint8_t* FileIo::writeSpace(uint64_t ib, size_t n) {
    if (uint8_t* to = bufferAt(ib, n)) return to;
    flush();
    bufStart_ = ib;
    return bufferAt(ib, n);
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
        // At most kWritePiece bytes a call: the page cache may keep what one call writes as
        // one large folio, and a later write of a single map page inside it (each commit
        // rewrites some) then sends the whole folio to the disk again. With 2 MB calls the
        // disk got three times the file's bytes.
        const uint64_t at = ib + done;
        uint64_t cut = at + std::min(n - done, kWritePiece);
        if (isolatedStride_) {
            uint64_t page =
                at < isolatedFirst_
                    ? isolatedFirst_
                    : isolatedFirst_ + (at - isolatedFirst_) / isolatedStride_ * isolatedStride_;
            if (at >= page && at < page + kIsolatedPage)
                cut = std::min(cut, page + kIsolatedPage);  // the page alone
            else
                cut = std::min(cut, at < page ? page : page + isolatedStride_);  // up to the next
        }
        const size_t piece = size_t(cut - at);
        ssize_t w = ::pwrite(fd_, data + done, piece, off_t(at));
        if (w < 0 && errno == EINTR) continue;
        if (w < 0) fail("cannot write", path_, errno);
        if (w == 0) fail("cannot write", path_, ENOSPC);
        done += size_t(w);
    }
    diskSize_ = std::max(diskSize_, ib + n);
}

void FileIo::flush() {
    if (bufSize_ == 0) return;
    writeRaw(bufStart_, buf_.get(), bufSize_);
    // Start the disk on these bytes now, while the caller goes on computing, so that the next
    // fdatasync finds them written or on their way. This promises nothing: only sync() makes
    // them durable, and a write error shows there.
    if (bufSize_ >= kFlushThreshold)
        ::sync_file_range(fd_, off_t(bufStart_), off_t(bufSize_), SYNC_FILE_RANGE_WRITE);
    bufStart_ += bufSize_;
    bufSize_ = 0;
}

void FileIo::sync() {
    flush();
    if (::fdatasync(fd_) != 0) fail("cannot flush", path_, errno);
}

}  // namespace pst
