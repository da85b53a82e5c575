/*
 * Converts item values between C++ values and the packed byte layouts the header describes, with
 * one encoder and one decoder for each kind of value. Text lists, number ranges and time ranges
 * share a shape: 16-bit counts first, then the entries. For the range forms, readRange checks the
 * counts against the bytes left before any vector grows. The type-taking decoders choose the
 * single or list form from the type word and throw FormatError for a type from another family.
 * Encoders that write counts or lengths throw std::length_error when a value would not fit its
 * 16-bit field.
 */
#include "platform/notes/api/itemvalue.h"

#include <bit>
#include <stdexcept>

namespace nsf {

using base::ByteReader;
using base::Bytes;
using base::ByteView;
using base::ByteWriter;
using base::FormatError;

// All lengths come before any string bytes, so the lengths loop and the bytes loop must stay
// separate. For example, {"ab","c"} becomes the count 2, the lengths 2 and 1, then "abc".
base::Bytes encodeTextList(const std::vector<std::string>& values) {
    if (values.size() > 0xFFFF) throw std::length_error("a text list holds at most 65535 values");
    Bytes out;
    ByteWriter w(out);
    w.u16(uint16_t(values.size()));
    for (const std::string& v : values) {
        if (v.size() > 0xFFFF) throw std::length_error("a text list value is longer than 65535");
        w.u16(uint16_t(v.size()));
    }
    for (const std::string& v : values) w.chars(v);
    return out;
}

// Mirrors encodeTextList: every length is read before any string, and the strings are then cut in
// order from the bytes after the length table.
std::vector<std::string> decodeTextList(ByteView value) {
    ByteReader r(value);
    uint16_t count = r.u16();
    std::vector<uint16_t> lengths(count);
    for (uint16_t& n : lengths) n = r.u16();
    std::vector<std::string> values;
    values.reserve(count);
    for (uint16_t n : lengths) values.emplace_back(r.chars(n));
    return values;
}

// A plain text item is one value made of all its bytes, so TYPE_TEXT "x" and a one-entry
// TYPE_TEXT_LIST {"x"} give the same result.
std::vector<std::string> decodeTextValues(uint16_t type, ByteView value) {
    if (type == TYPE_TEXT) return {base::asString(value)};
    if (type == TYPE_TEXT_LIST) return decodeTextList(value);
    throw FormatError("not a text item");
}

namespace {

// The double's bits go out unchanged as a 64-bit word, so NaN payloads and negative zero survive a
// round trip.
void writeNumber(ByteWriter& w, double v) {
    w.u64(std::bit_cast<uint64_t>(v));
}
double readNumber(ByteReader& r) {
    return std::bit_cast<double>(r.u64());
}

struct RangeHeader {
    uint16_t listEntries, rangeEntries;
};
// Both products are taken in size_t, so counts of 65535 cannot overflow. For example, with 3 list
// entries and 2 range entries of 8 bytes each, 24 + 32 = 56 bytes must remain.
RangeHeader readRange(ByteReader& r, size_t entrySize) {
    RangeHeader h{r.u16(), r.u16()};
    // Check the counts against the bytes before anything is allocated for them.
    if (size_t(h.listEntries) * entrySize + size_t(h.rangeEntries) * 2 * entrySize > r.remaining())
        throw FormatError("range counts run past the end of the item");
    return h;
}

}  // namespace

Bytes encodeNumber(double value) {
    Bytes out;
    ByteWriter w(out);
    writeNumber(w, value);
    return out;
}

Bytes encodeNumberRange(const NumberRange& n) {
    if (n.list.size() > 0xFFFF || n.ranges.size() > 0xFFFF)
        throw std::length_error("a number range holds at most 65535 entries of each kind");
    Bytes out;
    ByteWriter w(out);
    w.u16(uint16_t(n.list.size()));
    w.u16(uint16_t(n.ranges.size()));
    for (double v : n.list) writeNumber(w, v);
    for (auto [lo, hi] : n.ranges) {
        writeNumber(w, lo);
        writeNumber(w, hi);
    }
    return out;
}

NumberRange decodeNumbers(uint16_t type, ByteView value) {
    ByteReader r(value);
    NumberRange n;
    if (type == TYPE_NUMBER) {
        n.list.push_back(readNumber(r));
        return n;
    }
    if (type != TYPE_NUMBER_RANGE) throw FormatError("not a number item");
    RangeHeader h = readRange(r, 8);
    for (int i = 0; i < h.listEntries; ++i) n.list.push_back(readNumber(r));
    for (int i = 0; i < h.rangeEntries; ++i) {
        // The lower bound is read into its own variable first because the order in which function
        // arguments are evaluated is unspecified; reading both inside emplace_back could swap
        // them.
        double lo = readNumber(r);
        n.ranges.emplace_back(lo, readNumber(r));
    }
    return n;
}

Bytes encodeTime(const TIMEDATE& value) {
    return encodeTimeDate(value);
}

Bytes encodeTimeRange(const TimeRange& t) {
    if (t.list.size() > 0xFFFF || t.ranges.size() > 0xFFFF)
        throw std::length_error("a time range holds at most 65535 entries of each kind");
    Bytes out;
    ByteWriter w(out);
    w.u16(uint16_t(t.list.size()));
    w.u16(uint16_t(t.ranges.size()));
    for (const TIMEDATE& td : t.list) writeTimeDate(w, td);
    for (const auto& [lo, hi] : t.ranges) {
        writeTimeDate(w, lo);
        writeTimeDate(w, hi);
    }
    return out;
}

TimeRange decodeTimes(uint16_t type, ByteView value) {
    ByteReader r(value);
    TimeRange t;
    if (type == TYPE_TIME) {
        t.list.push_back(readTimeDate(r));
        return t;
    }
    if (type != TYPE_TIME_RANGE) throw FormatError("not a time item");
    RangeHeader h = readRange(r, 8);
    for (int i = 0; i < h.listEntries; ++i) t.list.push_back(readTimeDate(r));
    for (int i = 0; i < h.rangeEntries; ++i) {
        // Read before the pair is built for the same reason as in decodeNumbers, so lower and
        // upper keep their order.
        TIMEDATE lo = readTimeDate(r);
        t.ranges.emplace_back(lo, readTimeDate(r));
    }
    return t;
}

// The field order must match decodeFileObject exactly. The name's length goes in the fixed header,
// while the name bytes go last.
Bytes encodeFileObject(const FileObject& f) {
    if (f.lmbcsName.size() > 0xFFFF) throw std::length_error("attachment name is too long");
    Bytes out;
    ByteWriter w(out);
    w.u16(OBJECT_FILE);
    w.u32(f.rrv);
    w.u16(uint16_t(f.lmbcsName.size()));
    w.u16(f.hostType);
    w.u16(f.compressionType);
    w.u16(f.fileAttributes);
    w.u16(f.flags);
    w.u32(f.fileSize);
    writeTimeDate(w, f.created);
    writeTimeDate(w, f.modified);
    w.chars(f.lmbcsName);
    return out;
}

FileObject decodeFileObject(ByteView value) {
    ByteReader r(value);
    if (r.u16() != OBJECT_FILE) throw FormatError("object item is not a file");
    FileObject f;
    f.rrv = r.u32();
    uint16_t nameLength = r.u16();
    f.hostType = r.u16();
    f.compressionType = r.u16();
    f.fileAttributes = r.u16();
    f.flags = r.u16();
    f.fileSize = r.u32();
    f.created = readTimeDate(r);
    f.modified = readTimeDate(r);
    f.lmbcsName = std::string(r.chars(nameLength));
    return f;
}

}  // namespace nsf
