#pragma once
// Property tags, types and typed values, with their on-disk encodings. MS-OXCDATA 2.11.1,
// MS-PST 2.3.3.4 (value sizes), 2.3.3.4.2 (multi-valued variable-size layout).
#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/base/bytes.h"
#include "platform/pst/ndb/node_data.h"

namespace pst {

// MAPI property types (MS-OXCDATA 2.11.1). Multi-valued types carry MV_FLAG (0x1000).
enum PropType : uint16_t {
    PT_UNSPECIFIED = 0x0000,
    PT_NULL = 0x0001,
    PT_SHORT = 0x0002,
    PT_LONG = 0x0003,
    PT_FLOAT = 0x0004,
    PT_DOUBLE = 0x0005,
    PT_CURRENCY = 0x0006,
    PT_APPTIME = 0x0007,
    PT_ERROR = 0x000A,
    PT_BOOLEAN = 0x000B,
    PT_OBJECT = 0x000D,
    PT_I8 = 0x0014,
    PT_STRING8 = 0x001E,
    PT_UNICODE = 0x001F,
    PT_SYSTIME = 0x0040,
    PT_CLSID = 0x0048,
    PT_SVREID = 0x00FB,
    PT_SRESTRICT = 0x00FD,
    PT_ACTIONS = 0x00FE,
    PT_BINARY = 0x0102,
    PT_MV_SHORT = 0x1002,
    PT_MV_LONG = 0x1003,
    PT_MV_FLOAT = 0x1004,
    PT_MV_DOUBLE = 0x1005,
    PT_MV_CURRENCY = 0x1006,
    PT_MV_APPTIME = 0x1007,
    PT_MV_I8 = 0x1014,
    PT_MV_STRING8 = 0x101E,
    PT_MV_UNICODE = 0x101F,
    PT_MV_SYSTIME = 0x1040,
    PT_MV_CLSID = 0x1048,
    PT_MV_BINARY = 0x1102,
};

constexpr uint16_t MV_FLAG = 0x1000;

inline bool isMultiValued(PropType t) {
    return (t & MV_FLAG) != 0;
}
inline PropType elementType(PropType t) {
    return PropType(t & ~MV_FLAG);
}
// Bytes of one value of a fixed-size type (PT_BOOLEAN is one byte in a table cell), or 0 for
// the variable-size types (strings, binaries, multi-valued, object, unknown types).
size_t fixedSize(PropType t);
bool isKnownType(PropType t);
std::string typeName(PropType t);

// A property tag: the property ID in the high word, its type in the low word.
struct PropTag {
    uint32_t value = 0;

    constexpr PropTag() = default;
    constexpr PropTag(uint32_t v) : value(v) {}
    constexpr PropTag(uint16_t id, PropType type) : value(uint32_t(id) << 16 | type) {}

    constexpr uint16_t id() const { return uint16_t(value >> 16); }
    constexpr PropType type() const { return PropType(value & 0xFFFF); }
    constexpr auto operator<=>(const PropTag&) const = default;
};

// "0x0037001F"
std::string tagText(PropTag tag);

// The two columns every table context carries in front of its own (MS-PST 2.3.4.4.1).
constexpr PropTag PidTagLtpRowId{0x67F20003};
constexpr PropTag PidTagLtpRowVer{0x67F30003};

struct Guid {
    std::array<uint8_t, 16> bytes{};
    auto operator<=>(const Guid&) const = default;
};

// FILETIME: 100-nanosecond intervals since 1601-01-01 UTC.
struct FileTime {
    uint64_t ticks = 0;
    auto operator<=>(const FileTime&) const = default;
};

// A PT_OBJECT value inside a property context: the subnode holding the object and its size
// (MS-PST 2.3.3.5). The subnode itself belongs to the caller (an attachment, for instance).
struct ObjectRef {
    Nid nid = 0;
    uint32_t size = 0;
    auto operator<=>(const ObjectRef&) const = default;
};

// A typed property value. PT_UNICODE values are UTF-8 in memory and UTF-16LE on disk; PT_STRING8
// values keep their 8-bit bytes (their code page is the message's, not ours): use text() for a
// UTF-8 rendering. Types this layer does not know are kept as their raw bytes.
class PropValue {
public:
    using Storage =
        std::variant<int64_t, double, std::string, base::Bytes, Guid, ObjectRef,
                     std::vector<int64_t>, std::vector<double>, std::vector<std::string>,
                     std::vector<base::Bytes>, std::vector<Guid>>;

    PropValue() : type_(PT_NULL), v_(int64_t(0)) {}

    static PropValue shortValue(int16_t v) { return {PT_SHORT, int64_t(v)}; }
    static PropValue longValue(int32_t v) { return {PT_LONG, int64_t(v)}; }
    static PropValue boolean(bool v) { return {PT_BOOLEAN, int64_t(v ? 1 : 0)}; }
    static PropValue i8(int64_t v) { return {PT_I8, v}; }
    static PropValue currency(int64_t v) { return {PT_CURRENCY, v}; }
    static PropValue error(uint32_t code) { return {PT_ERROR, int64_t(code)}; }
    static PropValue floatValue(float v) { return {PT_FLOAT, double(v)}; }
    static PropValue doubleValue(double v) { return {PT_DOUBLE, v}; }
    static PropValue appTime(double v) { return {PT_APPTIME, v}; }
    static PropValue sysTime(FileTime t) { return {PT_SYSTIME, int64_t(t.ticks)}; }
    // `utf8` must be valid UTF-8.
    static PropValue unicode(std::string utf8) { return {PT_UNICODE, std::move(utf8)}; }
    static PropValue string8(base::Bytes raw) { return {PT_STRING8, std::move(raw)}; }
    static PropValue binary(base::Bytes v) { return {PT_BINARY, std::move(v)}; }
    static PropValue clsid(Guid g) { return {PT_CLSID, g}; }
    static PropValue object(ObjectRef o) { return {PT_OBJECT, o}; }
    static PropValue mvShort(const std::vector<int16_t>& v);
    static PropValue mvLong(const std::vector<int32_t>& v);
    static PropValue mvI8(std::vector<int64_t> v) { return {PT_MV_I8, std::move(v)}; }
    static PropValue mvSysTime(const std::vector<FileTime>& v);
    static PropValue mvDouble(std::vector<double> v) { return {PT_MV_DOUBLE, std::move(v)}; }
    static PropValue mvUnicode(std::vector<std::string> v) { return {PT_MV_UNICODE, std::move(v)}; }
    static PropValue mvString8(std::vector<base::Bytes> v) { return {PT_MV_STRING8, std::move(v)}; }
    static PropValue mvBinary(std::vector<base::Bytes> v) { return {PT_MV_BINARY, std::move(v)}; }
    static PropValue mvClsid(std::vector<Guid> v) { return {PT_MV_CLSID, std::move(v)}; }
    // A value of a type this layer does not interpret (PT_SVREID, PT_SRESTRICT, ...).
    static PropValue raw(PropType type, base::Bytes bytes) { return {type, std::move(bytes)}; }

    PropType type() const { return type_; }

    // Accessors throw std::bad_variant_access when the value is of another kind.
    int64_t asInt() const { return std::get<int64_t>(v_); }  // integers, boolean, error, time
    bool asBool() const { return asInt() != 0; }
    FileTime asTime() const { return FileTime{uint64_t(asInt())}; }
    double asDouble() const { return std::get<double>(v_); }
    const std::string& asString() const { return std::get<std::string>(v_); }  // PT_UNICODE
    const base::Bytes& asBytes() const { return std::get<base::Bytes>(v_); }
    const Guid& asGuid() const { return std::get<Guid>(v_); }
    const ObjectRef& asObject() const { return std::get<ObjectRef>(v_); }
    const std::vector<int64_t>& asInts() const { return std::get<std::vector<int64_t>>(v_); }
    const std::vector<double>& asDoubles() const { return std::get<std::vector<double>>(v_); }
    const std::vector<std::string>& asStrings() const {
        return std::get<std::vector<std::string>>(v_);
    }
    const std::vector<base::Bytes>& asBinaries() const {
        return std::get<std::vector<base::Bytes>>(v_);
    }
    const std::vector<Guid>& asGuids() const { return std::get<std::vector<Guid>>(v_); }
    // PT_UNICODE as is, PT_STRING8 read as Windows-1252.
    std::string text() const;

    // The value's bytes as MS-PST stores them (without any terminating zero). For PT_OBJECT the
    // 8-byte {NID, size} record.
    base::Bytes encode() const;
    // Appends encode() to `out`; avoids a temporary for the table writer.
    void encodeTo(base::Bytes& out) const;
    // A value of a fixed-size type written to `out` (fixedSize(type()) bytes, at most 16), with
    // no buffer in between; returns the bytes written, 0 for the other types (nothing written).
    size_t encodeFixedTo(uint8_t* out) const;
    // encode().size(), without building the bytes for strings and binaries.
    size_t encodedSize() const;
    // Reads a value of `type` from its stored bytes; throws base::FormatError when they do not
    // fit the type (a fixed-size value of the wrong length, a bad multi-value offset table).
    static PropValue decode(PropType type, base::ByteView bytes);

    bool operator==(const PropValue&) const = default;

private:
    PropValue(PropType t, Storage v) : type_(t), v_(std::move(v)) {}

    PropType type_;
    Storage v_;
};

}  // namespace pst
