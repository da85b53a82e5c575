#pragma once
// The file under an NdbFile: positioned reads and writes with a buffer for the appends, so that
// writing many small blocks costs few system calls. Reads see what is still in the buffer.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/base/bytes.h"

namespace pst {

class FileIo {
public:
    // Opens (or, with `create`, creates and truncates) the file; throws PstError.
    FileIo(const std::string& path, bool writable, bool create);
    ~FileIo();
    FileIo(const FileIo&) = delete;
    FileIo& operator=(const FileIo&) = delete;

    uint64_t size() const;  // on disk plus buffered
    void read(uint64_t ib, uint8_t* out, size_t n) const;
    base::Bytes read(uint64_t ib, size_t n) const;
    // Writes at `ib`. At or beyond the end of the buffered appends it appends (zero-filling a
    // gap); inside the buffer it patches the buffer; before it, it writes in place.
    void write(uint64_t ib, base::ByteView data);
    // Room for `n` bytes at `ib` in the append buffer, for the caller to fill before its next
    // call on this FileIo: a block is encoded in place instead of being built and copied in.
    // Placed as write() places appends; throws PstError like write() when a flush fails.
    uint8_t* writeSpace(uint64_t ib, size_t n);
    // Extends the file to `size` bytes of zeros if it is shorter.
    void extendTo(uint64_t size);
    void flush();
    void sync();  // flush, then fdatasync
    // The 4 KB pages at `first` + k * `stride` are written by calls of their own: pages that
    // are written again and again (a file's map pages) then cost only themselves each time, not
    // the large page-cache folio of the bytes around them.
    void isolatePages(uint64_t first, uint64_t stride) {
        isolatedFirst_ = first;
        isolatedStride_ = stride;
    }
    const std::string& path() const { return path_; }

private:
    void writeRaw(uint64_t ib, const uint8_t* data, size_t n);
    // Where bytes at `ib` go in the buffer, growing it to hold `n` of them; nullptr when `ib`
    // cannot join the buffer (the caller writes in place).
    uint8_t* bufferAt(uint64_t ib, size_t n);
    void reserveBuffer(size_t n);

    std::string path_;
    int fd_ = -1;
    uint64_t diskSize_ = 0;
    uint64_t bufStart_ = 0;  // file offset of buf_[0]
    // The append buffer. Not a vector: growing it must not zero what is about to be written.
    std::unique_ptr<uint8_t[]> buf_;
    size_t bufSize_ = 0, bufCapacity_ = 0;
    uint64_t isolatedFirst_ = 0, isolatedStride_ = 0;  // stride 0: none
};

}  // namespace pst
