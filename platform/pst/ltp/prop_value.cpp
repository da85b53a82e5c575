/*
 * Converts property values between the in-memory variant storage of PropValue and the byte layouts
 * MS-PST stores. fixedSize() splits the work: fixed-size types go through putFixedAt() and
 * getFixed(), and variable-size types through the type switches in encodeTo() and decode().
 * PT_UNICODE text is UTF-8 in memory and is widened to UTF-16LE by appendUtf16le(), which has fast
 * paths for ASCII runs. utf16leSize() counts the same bytes without writing them, so encodedSize()
 * can measure strings without building a buffer. Variable-size multi-valued types use a count,
 * then an offset table, then the data, and decode() checks that table before slicing items.
 */
#include "platform/pst/ltp/prop_value.h"

#include <bit>
#include <cstdio>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/base/text.h"

namespace pst {

using base::ByteView;
using base::FormatError;

// Callers treat a result of 0 as "not a fixed-size type", so PT_NULL, strings, binaries,
// PT_OBJECT, multi-valued and unknown types all land in the default case.
size_t fixedSize(PropType t) {
    switch (t) {
        case PT_BOOLEAN:
            return 1;
        case PT_SHORT:
            return 2;
        case PT_LONG:
        case PT_FLOAT:
        case PT_ERROR:
            return 4;
        case PT_DOUBLE:
        case PT_CURRENCY:
        case PT_APPTIME:
        case PT_I8:
        case PT_SYSTIME:
            return 8;
        case PT_CLSID:
            return 16;
        default:
            return 0;
    }
}

// PT_UNSPECIFIED and the raw-only types PT_SVREID, PT_SRESTRICT and PT_ACTIONS are not listed, so
// they count as unknown here.
bool isKnownType(PropType t) {
    switch (t) {
        case PT_NULL:
        case PT_SHORT:
        case PT_LONG:
        case PT_FLOAT:
        case PT_DOUBLE:
        case PT_CURRENCY:
        case PT_APPTIME:
        case PT_ERROR:
        case PT_BOOLEAN:
        case PT_OBJECT:
        case PT_I8:
        case PT_STRING8:
        case PT_UNICODE:
        case PT_SYSTIME:
        case PT_CLSID:
        case PT_BINARY:
        case PT_MV_SHORT:
        case PT_MV_LONG:
        case PT_MV_FLOAT:
        case PT_MV_DOUBLE:
        case PT_MV_CURRENCY:
        case PT_MV_APPTIME:
        case PT_MV_I8:
        case PT_MV_STRING8:
        case PT_MV_UNICODE:
        case PT_MV_SYSTIME:
        case PT_MV_CLSID:
        case PT_MV_BINARY:
            return true;
        default:
            return false;
    }
}

// Four hex digits, zero-padded, for example "0x0102" for PT_BINARY; the 16-byte buffer holds "0x"
// plus up to eight digits and the terminator.
std::string typeName(PropType t) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%04X", unsigned(t));
    return buf;
}

std::string tagText(PropTag tag) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08X", unsigned(tag.value));
    return buf;
}

// Elements are widened to int64_t storage; putFixedAt() cuts them back to 16 bits when encoding.
PropValue PropValue::mvShort(const std::vector<int16_t>& v) {
    return {PT_MV_SHORT, std::vector<int64_t>(v.begin(), v.end())};
}
PropValue PropValue::mvLong(const std::vector<int32_t>& v) {
    return {PT_MV_LONG, std::vector<int64_t>(v.begin(), v.end())};
}
PropValue PropValue::mvSysTime(const std::vector<FileTime>& v) {
    std::vector<int64_t> ticks;
    ticks.reserve(v.size());
    for (FileTime t : v) ticks.push_back(int64_t(t.ticks));
    return {PT_MV_SYSTIME, std::move(ticks)};
}

// Any type other than PT_STRING8 goes through asString(), which throws std::bad_variant_access
// unless the value holds a string.
std::string PropValue::text() const {
    if (type_ == PT_STRING8) {
        const auto& b = asBytes();
        return base::cp1252ToUtf8(
            std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
    }
    return asString();
}

namespace {

// Writes little-endian. Integer types cut the stored int64_t to their width, and PT_FLOAT narrows
// the stored double to float. Types outside the listed cases write nothing, so `p` must have
// fixedSize(t) bytes for a fixed-size `t`.
void putFixedAt(uint8_t* p, PropType t, const PropValue::Storage& v) {
    switch (t) {
        case PT_BOOLEAN:
            p[0] = std::get<int64_t>(v) ? 1 : 0;
            break;
        case PT_SHORT:
            base::putLe16(p, uint16_t(std::get<int64_t>(v)));
            break;
        case PT_LONG:
        case PT_ERROR:
            base::putLe32(p, uint32_t(std::get<int64_t>(v)));
            break;
        case PT_FLOAT:
            base::putLe32(p, std::bit_cast<uint32_t>(float(std::get<double>(v))));
            break;
        case PT_DOUBLE:
        case PT_APPTIME:
            base::putLe64(p, std::bit_cast<uint64_t>(std::get<double>(v)));
            break;
        case PT_CURRENCY:
        case PT_I8:
        case PT_SYSTIME:
            base::putLe64(p, uint64_t(std::get<int64_t>(v)));
            break;
        case PT_CLSID: {
            const auto& g = std::get<Guid>(v);
            std::copy(g.bytes.begin(), g.bytes.end(), p);
            break;
        }
        default:
            break;
    }
}

// For a type with fixedSize 0, this grows `out` by nothing and writes nothing.
void putFixed(base::Bytes& out, PropType t, const PropValue::Storage& v) {
    size_t at = out.size();
    out.resize(at + fixedSize(t));
    putFixedAt(out.data() + at, t, v);
}

// PT_SHORT and PT_LONG are sign-extended, while PT_ERROR is zero-extended, so 0x80004005 stays
// positive. The default case reads 8 bytes for PT_CURRENCY, PT_I8 and PT_SYSTIME, so `p` must have
// fixedSize(t) bytes readable.
PropValue::Storage getFixed(PropType t, const uint8_t* p) {
    switch (t) {
        case PT_BOOLEAN:
            return int64_t(p[0] != 0);
        case PT_SHORT:
            return int64_t(int16_t(base::le16(p)));
        case PT_LONG:
            return int64_t(int32_t(base::le32(p)));
        case PT_ERROR:
            return int64_t(base::le32(p));
        case PT_FLOAT:
            return double(std::bit_cast<float>(base::le32(p)));
        case PT_DOUBLE:
        case PT_APPTIME:
            return std::bit_cast<double>(base::le64(p));
        case PT_CLSID: {
            Guid g;
            std::copy(p, p + 16, g.bytes.begin());
            return g;
        }
        default:
            return int64_t(base::le64(p));
    }
}

constexpr uint64_t kHighBits = 0x8080808080808080ull;  // any byte of a word >= 0x80

// memcpy reads eight bytes at any alignment without breaking aliasing rules.
uint64_t loadWord(const char* p) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    return w;
}

// Four bytes to four 16-bit lanes: 0xDDCCBBAA -> 0x00DD00CC00BB00AA.
uint64_t widen(uint32_t four) {
    uint64_t x = four;
    // Traced for 0xDDCCBBAA: this step gives 0x0000DDCC0000BBAA, and the next gives
    // 0x00DD00CC00BB00AA.
    x = (x | x << 16) & 0x0000FFFF0000FFFFull;
    return (x | x << 8) & 0x00FF00FF00FF00FFull;
}

// UTF-8 to UTF-16LE straight into `out`. Runs of ASCII, most of what mail holds, are widened
// without decoding; anything else goes through base::nextCodePoint (invalid bytes become U+FFFD,
// as base::utf8ToUtf16le does).
void appendUtf16le(base::Bytes& out, std::string_view s) {
    size_t at = out.size();
    out.resize(at + 2 * s.size());  // UTF-16 never takes more than twice the UTF-8 bytes
    // `w` stays valid through the loop because `out` is not resized again until the end.
    uint8_t* w = out.data() + at;
    for (size_t pos = 0; pos < s.size();) {
#if defined(__SSE2__)
        // Sixteen ASCII bytes at a time, interleaved with zeros.
        if (pos + 16 <= s.size()) {
            // A zero movemask means none of the 16 bytes has its high bit set. unpacklo then
            // interleaves the first eight bytes with zeros and unpackhi the last eight, which
            // gives 32 bytes of UTF-16LE.
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + pos));
            if (_mm_movemask_epi8(v) == 0) {
                __m128i zero = _mm_setzero_si128();
                _mm_storeu_si128(reinterpret_cast<__m128i*>(w), _mm_unpacklo_epi8(v, zero));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(w + 16), _mm_unpackhi_epi8(v, zero));
                w += 32;
                pos += 16;
                continue;
            }
        }
#endif
        // This handles runs shorter than 16 bytes, or a 16-byte block that held non-ASCII bytes
        // somewhere, while these eight bytes are ASCII.
        if (pos + 8 <= s.size() && !(loadWord(s.data() + pos) & kHighBits)) {
            uint64_t word = loadWord(s.data() + pos);
            // On a little-endian host the lanes from widen() land in memory as byte, 0, byte, 0. A
            // big-endian host writes the pairs one byte at a time instead.
            if constexpr (std::endian::native == std::endian::little) {
                uint64_t lo = widen(uint32_t(word)), hi = widen(uint32_t(word >> 32));
                std::memcpy(w, &lo, 8);
                std::memcpy(w + 8, &hi, 8);
            } else {
                for (int i = 0; i < 8; ++i) {
                    w[2 * i] = uint8_t(s[pos + size_t(i)]);
                    w[2 * i + 1] = 0;
                }
            }
            w += 16;
            pos += 8;
            continue;
        }
        auto c = uint8_t(s[pos]);
        if (c < 0x80) {
            *w++ = c;
            *w++ = 0;
            ++pos;
            continue;
        }
        // The loop relies on nextCodePoint advancing `pos` past the bytes it consumed.
        char32_t cp = base::nextCodePoint(s, pos);
        // A surrogate pair, for example U+1F600: cp becomes 0xF600, the high unit 0xD800 + 0x3D =
        // 0xD83D, and the low unit 0xDC00 + 0x200 = 0xDE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            base::putLe16(w, uint16_t(0xD800 + (cp >> 10)));
            base::putLe16(w + 2, uint16_t(0xDC00 + (cp & 0x3FF)));
            w += 4;
        } else {
            base::putLe16(w, uint16_t(cp));
            w += 2;
        }
    }
    // Shrinks the buffer from the 2x upper bound to the bytes actually written.
    out.resize(size_t(w - out.data()));
}

// Bytes appendUtf16le writes for `s`.
size_t utf16leSize(std::string_view s) {
    // This follows appendUtf16le's branches without the SSE block. A 16-byte ASCII block counts
    // the same as two 8-byte words, so both functions give the same size.
    size_t n = 0;
    for (size_t pos = 0; pos < s.size();) {
        if (pos + 8 <= s.size() && !(loadWord(s.data() + pos) & kHighBits)) {
            n += 16;
            pos += 8;
        } else if (uint8_t(s[pos]) < 0x80) {
            n += 2;
            ++pos;
        } else {
            n += base::nextCodePoint(s, pos) >= 0x10000 ? 4 : 2;
        }
    }
    return n;
}

// Anything other than PT_UNICODE is copied byte for byte.
void putVariableElement(base::Bytes& out, PropType elem, const std::string& s) {
    if (elem == PT_UNICODE) {
        appendUtf16le(out, s);
    } else {
        out.insert(out.end(), s.begin(), s.end());
    }
}

std::string utf16Text(ByteView b) {
    return base::utf16leToUtf8(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
}

}  // namespace

// `out` must have room for up to 16 bytes (PT_CLSID); for variable-size types it is left
// untouched.
size_t PropValue::encodeFixedTo(uint8_t* out) const {
    size_t n = fixedSize(type_);
    if (n) putFixedAt(out, type_, v_);
    return n;
}

void PropValue::encodeTo(base::Bytes& out) const {
    // These types have no stored bytes, so the output is empty.
    if (type_ == PT_NULL || type_ == PT_UNSPECIFIED) return;
    if (fixedSize(type_)) return putFixed(out, type_, v_);
    switch (type_) {
        case PT_UNICODE:
            return putVariableElement(out, PT_UNICODE, asString());
        case PT_OBJECT: {
            size_t at = out.size();
            out.resize(at + 8);
            base::putLe32(out.data() + at, asObject().nid);
            base::putLe32(out.data() + at + 4, asObject().size);
            return;
        }
        case PT_MV_SHORT:
        case PT_MV_LONG:
        case PT_MV_I8:
        case PT_MV_CURRENCY:
        case PT_MV_SYSTIME:
            // Fixed-size elements are concatenated with no count; decode() gets the count back
            // from the length. For example, mvLong{1, 2} is 8 bytes.
            for (int64_t i : asInts()) putFixed(out, elementType(type_), i);
            return;
        case PT_MV_FLOAT:
        case PT_MV_DOUBLE:
        case PT_MV_APPTIME:
            for (double d : asDoubles()) putFixed(out, elementType(type_), d);
            return;
        case PT_MV_CLSID:
            for (const Guid& g : asGuids()) putFixed(out, PT_CLSID, g);
            return;
        case PT_MV_UNICODE:
        case PT_MV_STRING8:
        case PT_MV_BINARY: {
            // ulCount, rgulDataOffsets[ulCount] (from the start of the value), then the data.
            size_t base = out.size();
            size_t count = type_ == PT_MV_UNICODE ? asStrings().size() : asBinaries().size();
            out.resize(base + 4 + 4 * count);
            base::putLe32(out.data() + base, uint32_t(count));
            for (size_t i = 0; i < count; ++i) {
                base::putLe32(out.data() + base + 4 + 4 * i, uint32_t(out.size() - base));
                if (type_ == PT_MV_UNICODE) {
                    putVariableElement(out, PT_UNICODE, asStrings()[i]);
                } else {
                    const auto& b = asBinaries()[i];
                    out.insert(out.end(), b.begin(), b.end());
                }
            }
            return;
        }
        // PT_STRING8, PT_BINARY and raw values of uninterpreted types hold Bytes and are stored
        // verbatim.
        default: {
            const auto& b = asBytes();
            out.insert(out.end(), b.begin(), b.end());
        }
    }
}

size_t PropValue::encodedSize() const {
    if (type_ == PT_NULL || type_ == PT_UNSPECIFIED) return 0;
    // Because of the init-statement, any nonzero fixed size is returned here directly.
    if (size_t n = fixedSize(type_)) return n;
    switch (type_) {
        case PT_UNICODE:
            return utf16leSize(asString());
        case PT_OBJECT:
            return 8;
        case PT_STRING8:
        case PT_BINARY:
            return asBytes().size();
        default:
            break;
    }
    // Multi-valued and raw types are measured by encoding them into a temporary.
    base::Bytes out;
    encodeTo(out);
    return out.size();
}

base::Bytes PropValue::encode() const {
    base::Bytes out;
    encodeTo(out);
    return out;
}

PropValue PropValue::decode(PropType type, ByteView b) {
    // The bytes are ignored, and the stored value is 0.
    if (type == PT_NULL || type == PT_UNSPECIFIED) return {type, int64_t(0)};
    if (size_t n = fixedSize(type)) {
        // The length must match exactly; a PT_LONG given 2 or 8 bytes is rejected.
        if (b.size() != n) {
            throw FormatError("a value of type " + typeName(type) + " has " +
                              std::to_string(b.size()) + " bytes instead of " + std::to_string(n));
        }
        return {type, getFixed(type, b.data())};
    }
    switch (type) {
        case PT_UNICODE:
            return {type, utf16Text(b)};
        case PT_OBJECT:
            if (b.size() != 8) throw FormatError("a PT_OBJECT record is not 8 bytes");
            return {type, ObjectRef{base::le32(b.data()), base::le32(b.data() + 4)}};
        case PT_MV_SHORT:
        case PT_MV_LONG:
        case PT_MV_I8:
        case PT_MV_CURRENCY:
        case PT_MV_SYSTIME:
        case PT_MV_FLOAT:
        case PT_MV_DOUBLE:
        case PT_MV_APPTIME:
        case PT_MV_CLSID: {
            PropType elem = elementType(type);
            size_t n = fixedSize(elem);
            // `n` is nonzero because every element type in these cases is fixed-size. An empty `b`
            // yields an empty list.
            if (b.size() % n) throw FormatError("a multi-valued property has a partial element");
            std::vector<int64_t> ints;
            std::vector<double> doubles;
            std::vector<Guid> guids;
            // getFixed() returns one alternative per element type, so only one of the three
            // vectors fills.
            for (size_t at = 0; at < b.size(); at += n) {
                Storage s = getFixed(elem, b.data() + at);
                if (auto* i = std::get_if<int64_t>(&s)) ints.push_back(*i);
                if (auto* d = std::get_if<double>(&s)) doubles.push_back(*d);
                if (auto* g = std::get_if<Guid>(&s)) guids.push_back(*g);
            }
            if (elem == PT_CLSID) return {type, std::move(guids)};
            if (elem == PT_FLOAT || elem == PT_DOUBLE || elem == PT_APPTIME) {
                return {type, std::move(doubles)};
            }
            return {type, std::move(ints)};
        }
        case PT_MV_UNICODE:
        case PT_MV_STRING8:
        case PT_MV_BINARY: {
            // An empty value is an empty list, with no count field needed.
            if (b.empty()) {
                if (type == PT_MV_UNICODE) return {type, std::vector<std::string>{}};
                return {type, std::vector<base::Bytes>{}};
            }
            base::ByteReader r(b);
            uint32_t count = r.u32();
            // The count must leave room for its offset table; for example, 12 bytes allow at most
            // 2 entries.
            if (count > (b.size() - 4) / 4)
                throw FormatError("a multi-value count exceeds its data");
            std::vector<uint32_t> offsets(count + 1);
            for (uint32_t i = 0; i < count; ++i) offsets[i] = r.u32();
            // This sentinel makes the last item run to the end of the value.
            offsets[count] = uint32_t(b.size());
            size_t dataStart = 4 + 4 * size_t(count);
            std::vector<std::string> strings;
            std::vector<base::Bytes> binaries;
            for (uint32_t i = 0; i < count; ++i) {
                // This rejects an offset that points into the count-and-offset header, or one that
                // is greater than the offset after it.
                if (offsets[i] < dataStart || offsets[i] > offsets[i + 1]) {
                    throw FormatError("a multi-value offset points outside its data");
                }
                ByteView item = b.subspan(offsets[i], offsets[i + 1] - offsets[i]);
                if (type == PT_MV_UNICODE) {
                    strings.push_back(utf16Text(item));
                } else {
                    binaries.emplace_back(item.begin(), item.end());
                }
            }
            if (type == PT_MV_UNICODE) return {type, std::move(strings)};
            return {type, std::move(binaries)};
        }
        default:
            // PT_STRING8, PT_BINARY and unknown types keep their stored bytes unchanged.
            return {type, base::Bytes(b.begin(), b.end())};
    }
}

}  // namespace pst
