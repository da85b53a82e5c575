/*
 * Conversions that pstgen and pstdump share between property values and JSON. valueToJson chooses
 * a JSON shape from the value's type, and valueFromJson builds a PropValue from JSON for a type it
 * is given. Both write times as ISO 8601 UTC strings, binary data as base64 and GUIDs as strings.
 * Times go through 100 ns FILETIME ticks and a days-from-civil calculation, and isoToTime reads
 * back what timeToIso writes, as base64Decode does for base64Encode. sha256Hex runs the Sha256
 * class over one buffer, and bad input is reported as JsonError.
 */
#include "tools/pstgen/pst_json.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <random>

#include "platform/base/text.h"
#include "platform/pst/messaging/property_tags.h"

namespace pstjson {

using nlohmann::json;
using namespace pst;

namespace {

struct TypeName {
    const char* name;
    PropType type;
};

// These are the names accepted as a named property's "type" and written back by typeToName; both
// lookups scan the table in order.
constexpr TypeName kTypes[] = {
    {"PT_SHORT", PT_SHORT},
    {"PT_LONG", PT_LONG},
    {"PT_FLOAT", PT_FLOAT},
    {"PT_DOUBLE", PT_DOUBLE},
    {"PT_CURRENCY", PT_CURRENCY},
    {"PT_APPTIME", PT_APPTIME},
    {"PT_ERROR", PT_ERROR},
    {"PT_BOOLEAN", PT_BOOLEAN},
    {"PT_I8", PT_I8},
    {"PT_STRING8", PT_STRING8},
    {"PT_UNICODE", PT_UNICODE},
    {"PT_SYSTIME", PT_SYSTIME},
    {"PT_CLSID", PT_CLSID},
    {"PT_BINARY", PT_BINARY},
    {"PT_MV_SHORT", PT_MV_SHORT},
    {"PT_MV_LONG", PT_MV_LONG},
    {"PT_MV_I8", PT_MV_I8},
    {"PT_MV_DOUBLE", PT_MV_DOUBLE},
    {"PT_MV_STRING8", PT_MV_STRING8},
    {"PT_MV_UNICODE", PT_MV_UNICODE},
    {"PT_MV_SYSTIME", PT_MV_SYSTIME},
    {"PT_MV_CLSID", PT_MV_CLSID},
    {"PT_MV_BINARY", PT_MV_BINARY},
};

// Days from 1970-01-01 to a civil date (proleptic Gregorian), and back.
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
    // The year is shifted to start in March, so the leap day falls last: January and February
    // count toward the previous year.
    y -= m <= 2;
    // Floor division into 400-year eras of 146097 days each, so negative years also land in the
    // right era.
    int64_t era = (y >= 0 ? y : y - 399) / 400;
    unsigned yoe = unsigned(y - era * 400);
    // Day of the March-based year. (153*mp+2)/5 gives each month's first day, for example 0 for
    // March and 31 for April.
    unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // Subtracting 719468 makes 1970-01-01 day 0. For (1970,1,1), era is 4 and doe is 135080, and
    // 4*146097+135080-719468 = 0.
    return era * 146097 + int64_t(doe) - 719468;
}

// Inverse of daysFromCivil. Day 0 gives era 4, doe 135080, yoe 369, doy 306 and mp 10, so month 1
// of 1969+1, that is 1970-01-01.
void civilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
    z += 719468;
    int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    unsigned doe = unsigned(z - era * 146097);
    unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = int64_t(yoe) + era * 400;
    unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y += m <= 2;
}

// FILETIME ticks of 100 ns, so 10^7 per second.
constexpr int64_t kTicksPerSecond = 10000000;
constexpr int64_t kEpochDiffSeconds = 11644473600;  // 1601-01-01 to 1970-01-01

// Turns ticks since 1601 into "YYYY-MM-DDTHH:MM:SSZ", adding seven fraction digits only when the
// ticks are not a whole second. 116444736000000000 gives 1970-01-01T00:00:00Z.
std::string timeToIso(int64_t ticks) {
    int64_t secs = ticks / kTicksPerSecond - kEpochDiffSeconds;
    int64_t frac = ticks % kTicksPerSecond;
    // Floor division keeps rem in 0..86399 for times before 1970. For secs -1, days is -1 and rem
    // is 86399, which gives 1969-12-31T23:59:59Z.
    int64_t days = secs >= 0 ? secs / 86400 : (secs - 86399) / 86400;
    int64_t rem = secs - days * 86400;
    int64_t y;
    unsigned m, d;
    civilFromDays(days, y, m, d);
    char buf[80];
    if (frac) {
        std::snprintf(buf, sizeof buf, "%04lld-%02u-%02uT%02d:%02d:%02d.%07lldZ", (long long)y, m,
                      d, int(rem / 3600), int(rem / 60 % 60), int(rem % 60), (long long)frac);
    } else {
        std::snprintf(buf, sizeof buf, "%04lld-%02u-%02uT%02d:%02d:%02dZ", (long long)y, m, d,
                      int(rem / 3600), int(rem / 60 % 60), int(rem % 60));
    }
    return buf;
}

// Reads the form that timeToIso writes. The fraction may have any number of digits, but those past
// the seventh add nothing because scale has reached 0.
int64_t isoToTime(const std::string& s) {
    int y, mo, d, h, mi, sec, n = 0;
    // %n records how many characters the six fields used; it is not counted in sscanf's result,
    // hence the test for 6. A sec of 60 is allowed for a leap second.
    if (std::sscanf(s.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &y, &mo, &d, &h, &mi, &sec, &n) != 6 ||
        mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || sec > 60) {
        throw JsonError("\"" + s + "\" is not an ISO 8601 UTC time (2024-05-01T12:00:00Z)");
    }
    int64_t frac = 0;
    size_t pos = size_t(n);
    if (pos < s.size() && s[pos] == '.') {
        // For example, ".5" gives a scale of 1000000 and frac = 5000000 ticks.
        int64_t scale = kTicksPerSecond;
        for (++pos; pos < s.size() && std::isdigit(static_cast<unsigned char>(s[pos])); ++pos) {
            scale /= 10;
            frac += (s[pos] - '0') * scale;
        }
    }
    // The string must end in exactly one Z right after the time or its fraction; anything else is
    // rejected.
    if (pos + 1 != s.size() || s[pos] != 'Z')
        throw JsonError("\"" + s + "\" is not a UTC time ending in Z");
    int64_t secs = daysFromCivil(y, unsigned(mo), unsigned(d)) * 86400 + h * 3600 + mi * 60 + sec;
    return (secs + kEpochDiffSeconds) * kTicksPerSecond + frac;
}

// Standard base64 alphabet. An index from 0 to 63 picks a character, and strchr into it finds a
// character's index.
const char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// SHA-256, FIPS 180-4.
class Sha256 {
public:
    // Bytes are buffered until a 64-byte block is full, then compressed. A 100-byte update runs
    // one block and leaves 36 bytes buffered.
    void update(const uint8_t* p, size_t n) {
        total_ += n;
        while (n) {
            size_t k = std::min(n, size_t(64) - used_);
            std::memcpy(buf_ + used_, p, k);
            used_ += k;
            p += k;
            n -= k;
            if (used_ == 64) {
                block(buf_);
                used_ = 0;
            }
        }
    }
    std::array<uint8_t, 32> finish() {
        // The bit length is taken before padding, because update() also adds the padding bytes to
        // total_.
        uint64_t bits = total_ * 8;
        uint8_t pad = 0x80;
        update(&pad, 1);
        // Zero bytes follow until 56 bytes of the block are used, leaving room for the 8-byte
        // length. If the 0x80 byte left more than 56 used, the zeros fill this block and continue
        // in a new one.
        uint8_t zero = 0;
        while (used_ != 56) update(&zero, 1);
        uint8_t len[8];
        // The length is appended big-endian, and the update completes the final block.
        for (int i = 0; i < 8; ++i) len[i] = uint8_t(bits >> (56 - 8 * i));
        update(len, 8);
        std::array<uint8_t, 32> out;
        // The digest is the eight chaining words written out big-endian.
        for (int i = 0; i < 8; ++i) {
            for (int j = 0; j < 4; ++j) out[i * 4 + j] = uint8_t(h_[i] >> (24 - 8 * j));
        }
        return out;
    }

private:
    // Called only with n from 2 to 25, so neither shift is by 32.
    static uint32_t rotr(uint32_t x, int n) { return x >> n | x << (32 - n); }
    void block(const uint8_t* p) {
        static const uint32_t k[64] = {
            0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4,
            0xab1c5ed5, 0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe,
            0x9bdc06a7, 0xc19bf174, 0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f,
            0x4a7484aa, 0x5cb0a9dc, 0x76f988da, 0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7,
            0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967, 0x27b70a85, 0x2e1b2138, 0x4d2c6dfc,
            0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85, 0xa2bfe8a1, 0xa81a664b,
            0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070, 0x19a4c116,
            0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
            0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7,
            0xc67178f2};
        uint32_t w[64];
        // Each block is read as sixteen big-endian words.
        for (int i = 0; i < 16; ++i) {
            w[i] = uint32_t(p[4 * i]) << 24 | uint32_t(p[4 * i + 1]) << 16 |
                   uint32_t(p[4 * i + 2]) << 8 | p[4 * i + 3];
        }
        for (int i = 16; i < 64; ++i) {
            uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
            uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
            w[i] = w[i - 16] + s0 + w[i - 7] + s1;
        }
        uint32_t a = h_[0], b = h_[1], c = h_[2], d = h_[3], e = h_[4], f = h_[5], g = h_[6],
                 h = h_[7];
        for (int i = 0; i < 64; ++i) {
            uint32_t t1 =
                h + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + k[i] + w[i];
            uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
            h = g;
            g = f;
            f = e;
            e = d + t1;
            d = c;
            c = b;
            b = a;
            a = t1 + t2;
        }
        // The block's result is added into the chaining state that the next block starts from.
        h_[0] += a;
        h_[1] += b;
        h_[2] += c;
        h_[3] += d;
        h_[4] += e;
        h_[5] += f;
        h_[6] += g;
        h_[7] += h;
    }

    // The chaining state, updated by each block() call and read by finish().
    uint32_t h_[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                      0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    uint8_t buf_[64];
    // Number of bytes in buf_ not yet compressed, from 0 to 63 between calls.
    size_t used_ = 0;
    uint64_t total_ = 0;
};

}  // namespace

// Every 3 bytes become 4 characters, and the tail is padded with '='. "M" encodes as "TQ==".
std::string base64Encode(base::ByteView data) {
    std::string out;
    out.reserve((data.size() + 2) / 3 * 4);
    size_t i = 0;
    // Written as i + 2 < size, which cannot underflow for inputs shorter than 2 bytes.
    for (; i + 2 < data.size(); i += 3) {
        uint32_t v = uint32_t(data[i]) << 16 | uint32_t(data[i + 1]) << 8 | data[i + 2];
        for (int s = 18; s >= 0; s -= 6) out += kB64[(v >> s) & 63];
    }
    if (size_t rest = data.size() - i) {
        uint32_t v = uint32_t(data[i]) << 16 | (rest == 2 ? uint32_t(data[i + 1]) << 8 : 0);
        out += kB64[v >> 18 & 63];
        out += kB64[v >> 12 & 63];
        out += rest == 2 ? kB64[v >> 6 & 63] : '=';
        out += '=';
    }
    return out;
}

// Each character adds 6 bits, and a byte is emitted whenever 8 are available. For "TQ==", T and Q
// give 12 bits, one byte 'M' is emitted, and the leftover 4 bits are dropped. acc loses its high
// bits as it shifts, but only the low bits are read through the uint8_t cast.
base::Bytes base64Decode(const std::string& text) {
    base::Bytes out;
    uint32_t acc = 0;
    int bits = 0;
    for (char c : text) {
        // '=', CR, LF and spaces are skipped wherever they appear; other characters, tabs
        // included, must be in the alphabet.
        if (c == '=' || c == '\n' || c == '\r' || c == ' ') continue;
        const char* p = std::strchr(kB64, c);
        // strchr finds the terminator for '\0', so a NUL character is rejected through !c.
        if (!p || !c) throw JsonError("invalid base64 character '" + std::string(1, c) + "'");
        acc = acc << 6 | uint32_t(p - kB64);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(uint8_t(acc >> bits));
        }
    }
    return out;
}

// The result is 64 lowercase hex characters; buf holds two digits and the NUL that snprintf
// writes.
std::string sha256Hex(base::ByteView data) {
    Sha256 h;
    h.update(data.data(), data.size());
    std::string out;
    char buf[3];
    for (uint8_t b : h.finish()) {
        std::snprintf(buf, sizeof buf, "%02x", b);
        out += buf;
    }
    return out;
}

PropType typeFromName(const std::string& name) {
    for (const TypeName& t : kTypes) {
        if (name == t.name) return t.type;
    }
    throw JsonError("unknown property type \"" + name + "\"");
}

// Types not in kTypes fall back to the property library's typeName.
std::string typeToName(PropType type) {
    for (const TypeName& t : kTypes) {
        if (t.type == type) return t.name;
    }
    return typeName(type);
}

// PT_BINARY has no case here and goes to the default branch, which writes it as base64. That is
// the form valueFromJson decodes for it.
json valueToJson(const PropValue& v) {
    PropType t = v.type();
    switch (t) {
        case PT_SHORT:
        case PT_LONG:
        case PT_I8:
        case PT_ERROR:
        case PT_CURRENCY:
            return v.asInt();
        case PT_BOOLEAN:
            return v.asBool();
        case PT_FLOAT:
        case PT_DOUBLE:
        case PT_APPTIME:
            return v.asDouble();
        case PT_SYSTIME:
            // SYSTIME ticks become an ISO string through timeToIso.
            return timeToIso(v.asInt());
        case PT_UNICODE:
            return v.asString();
        case PT_STRING8:
            return v.text();
        case PT_CLSID:
            return guidToString(v.asGuid());
        case PT_MV_SHORT:
        case PT_MV_LONG:
        case PT_MV_I8:
            return v.asInts();
        case PT_MV_SYSTIME: {
            json a = json::array();
            for (int64_t x : v.asInts()) a.push_back(timeToIso(x));
            return a;
        }
        case PT_MV_DOUBLE:
            return v.asDoubles();
        case PT_MV_UNICODE:
            return v.asStrings();
        // PT_MV_STRING8 entries are converted from cp1252 to UTF-8, while PT_MV_BINARY entries are
        // base64 encoded.
        case PT_MV_STRING8:
        case PT_MV_BINARY: {
            json a = json::array();
            for (const auto& b : v.asBinaries()) {
                a.push_back(t == PT_MV_BINARY
                                ? base64Encode(b)
                                : base::cp1252ToUtf8(std::string_view(
                                      reinterpret_cast<const char*>(b.data()), b.size())));
            }
            return a;
        }
        case PT_MV_CLSID: {
            json a = json::array();
            for (const Guid& g : v.asGuids()) a.push_back(guidToString(g));
            return a;
        }
        default:
            // Unlisted types are written as base64 when asBytes succeeds. When asBytes throws
            // bad_variant_access, the value is written as null.
            try {
                return base64Encode(v.asBytes());
            } catch (const std::bad_variant_access&) {
                return nullptr;
            }
    }
}

// Builds a value of the given type from its JSON form. Types without a case throw a JsonError that
// names the type.
PropValue valueFromJson(PropType type, const json& j) {
    try {
        switch (type) {
            case PT_SHORT:
                return PropValue::shortValue(j.get<int16_t>());
            case PT_LONG:
                return PropValue::longValue(j.get<int32_t>());
            case PT_I8:
                return PropValue::i8(j.get<int64_t>());
            case PT_CURRENCY:
                return PropValue::currency(j.get<int64_t>());
            case PT_ERROR:
                return PropValue::error(j.get<uint32_t>());
            case PT_BOOLEAN:
                return PropValue::boolean(j.get<bool>());
            case PT_FLOAT:
                return PropValue::floatValue(j.get<float>());
            case PT_DOUBLE:
                return PropValue::doubleValue(j.get<double>());
            case PT_APPTIME:
                return PropValue::appTime(j.get<double>());
            case PT_SYSTIME:
                // The ISO string is parsed back into FILETIME ticks.
                return PropValue::sysTime(FileTime{uint64_t(isoToTime(j.get<std::string>()))});
            case PT_UNICODE: {
                std::string s = j.get<std::string>();
                // Text for PT_UNICODE must be valid UTF-8, or it is rejected.
                if (!base::isValidUtf8(s)) throw JsonError("string is not valid UTF-8");
                return PropValue::unicode(std::move(s));
            }
            case PT_STRING8: {
                std::string s = j.get<std::string>();
                // The string's bytes are stored as given, with no code page conversion.
                return PropValue::string8(base::Bytes(s.begin(), s.end()));
            }
            case PT_BINARY:
                return PropValue::binary(base64Decode(j.get<std::string>()));
            case PT_CLSID:
                return PropValue::clsid(guidFromString(j.get<std::string>()));
            case PT_MV_SHORT:
                return PropValue::mvShort(j.get<std::vector<int16_t>>());
            case PT_MV_LONG:
                return PropValue::mvLong(j.get<std::vector<int32_t>>());
            case PT_MV_I8:
                return PropValue::mvI8(j.get<std::vector<int64_t>>());
            case PT_MV_DOUBLE:
                return PropValue::mvDouble(j.get<std::vector<double>>());
            case PT_MV_UNICODE:
                return PropValue::mvUnicode(j.get<std::vector<std::string>>());
            case PT_MV_SYSTIME: {
                std::vector<FileTime> v;
                for (const auto& e : j)
                    v.push_back(FileTime{uint64_t(isoToTime(e.get<std::string>()))});
                return PropValue::mvSysTime(v);
            }
            case PT_MV_BINARY: {
                std::vector<base::Bytes> v;
                for (const auto& e : j) v.push_back(base64Decode(e.get<std::string>()));
                return PropValue::mvBinary(std::move(v));
            }
            case PT_MV_CLSID: {
                std::vector<Guid> v;
                for (const auto& e : j) v.push_back(guidFromString(e.get<std::string>()));
                return PropValue::mvClsid(std::move(v));
            }
            default:
                throw JsonError("values of type " + typeToName(type) + " cannot be given in JSON");
        }
    } catch (const json::exception& e) {
        throw JsonError("a value of type " + typeToName(type) + " expected: " + e.what());
    } catch (const std::invalid_argument& e) {
        throw JsonError(e.what());
    }
}

}  // namespace pstjson
