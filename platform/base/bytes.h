/*
 * Reads and writes little-endian integers and raw byte runs for binary formats. ByteReader walks a
 * borrowed span with a cursor. Every read first checks the remaining length and throws FormatError
 * when the bytes run out, leaving the cursor where it was. ByteWriter appends either to its own
 * vector or to a caller's vector given at construction, growing it as needed.
 */
#pragma once
// Little-endian byte access for the on-disk formats (NSF items, CD records, PST pages).
// Readers are bounds-checked: a short buffer throws FormatError instead of reading past the end.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace base {

using Bytes = std::vector<uint8_t>;
using ByteView = std::span<const uint8_t>;

// A structure on disk or in an item value does not fit the bytes that hold it.
class FormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Each byte is widened to int before shifting, so the bytes 0x34, 0x12 give 0x1234 whatever the
// host byte order.
inline uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
inline uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
// The four bytes at p form the low word and the four at p + 4 the high word.
inline uint64_t le64(const uint8_t* p) { return uint64_t(le32(p)) | uint64_t(le32(p + 4)) << 32; }
inline void putLe16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
inline void putLe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
inline void putLe64(uint8_t* p, uint64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = uint8_t(v >> (8 * i));
}

// Sequential bounds-checked reader over a byte range.
class ByteReader {
public:
    // The span is borrowed: the bytes it views must outlive the reader.
    explicit ByteReader(ByteView data) : data_(data) {}

    size_t pos() const { return pos_; }
    size_t size() const { return data_.size(); }
    size_t remaining() const { return data_.size() - pos_; }
    bool atEnd() const { return pos_ >= data_.size(); }

    void seek(size_t pos) {
        if (pos > data_.size()) throw FormatError("seek past the end of the data");
        pos_ = pos;
    }
    // need checks n before seek runs, so skipping past the end throws without moving the cursor.
    void skip(size_t n) { seek(need(n) + n); }

    uint8_t u8() { return *take(1); }
    uint16_t u16() { return le16(take(2)); }
    uint32_t u32() { return le32(take(4)); }
    uint64_t u64() { return le64(take(8)); }
    ByteView bytes(size_t n) { return ByteView(take(n), n); }
    std::string_view chars(size_t n) {
        return std::string_view(reinterpret_cast<const char*>(take(n)), n);
    }

private:
    // Comparing n with remaining() cannot overflow where pos_ + n could; the cursor comes back
    // unchanged for take to read from.
    size_t need(size_t n) const {
        if (n > remaining()) throw FormatError("data ends inside a structure");
        return pos_;
    }
    const uint8_t* take(size_t n) {
        const uint8_t* p = data_.data() + need(n);
        pos_ += n;
        return p;
    }

    ByteView data_;
    size_t pos_ = 0;
};

// Appending little-endian writer.
class ByteWriter {
public:
    ByteWriter() = default;
    explicit ByteWriter(Bytes& out) : out_(&out) {}
    // Copying is refused because out_ may point at own_, and a copy would go on writing into the
    // source's vector.
    ByteWriter(const ByteWriter&) = delete;
    ByteWriter& operator=(const ByteWriter&) = delete;

    Bytes& bytes() { return *out_; }
    size_t size() const { return out_->size(); }

    void u8(uint8_t v) { out_->push_back(v); }
    void u16(uint16_t v) { putLe16(grow(2), v); }
    void u32(uint32_t v) { putLe32(grow(4), v); }
    void u64(uint64_t v) { putLe64(grow(8), v); }
    void bytes(ByteView v) { out_->insert(out_->end(), v.begin(), v.end()); }
    void chars(std::string_view v) { out_->insert(out_->end(), v.begin(), v.end()); }
    void zeros(size_t n) { out_->resize(out_->size() + n, 0); }
    // Pads with zeros to a multiple of `alignment`.
    void align(size_t alignment) {
        // alignment must be nonzero; with 5 bytes written and alignment 4, r is 1 and three zeros
        // bring the size to 8.
        if (size_t r = out_->size() % alignment) zeros(alignment - r);
    }

private:
    // Returns the start of the n new bytes; the pointer holds only until the vector grows again.
    uint8_t* grow(size_t n) {
        out_->resize(out_->size() + n);
        return out_->data() + out_->size() - n;
    }

    Bytes own_;
    Bytes* out_ = &own_;
};

// The view borrows the storage of s and is valid only while s lives.
inline ByteView asBytes(std::string_view s) {
    return ByteView(reinterpret_cast<const uint8_t*>(s.data()), s.size());
}
inline std::string asString(ByteView b) { return std::string(b.begin(), b.end()); }

}  // namespace base
