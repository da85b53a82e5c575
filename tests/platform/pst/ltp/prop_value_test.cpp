/*
 * Checks PropValue's byte encoding against hex fixtures laid out as MS-PST stores values. One
 * table of cases drives encode(), encodedSize() and decode(), so all three have to agree. Further
 * tests cover invalid UTF-8 written as U+FFFD, extreme numbers that must survive a round trip,
 * bytes that cannot fit their type (rejected with base::FormatError), unpaired UTF-16 surrogates
 * on read, string8 text read as Windows-1252, and how PropTag packs an ID and a type into one
 * 32-bit value.
 */
#include "platform/pst/ltp/prop_value.h"

#include <gtest/gtest.h>

#include <limits>

#include "hex.h"

namespace pst {
namespace {

using base::Bytes;

// Bytes A0 through AF in order, so the clsid fixtures show the 16 bytes stored exactly as held in
// the Guid.
Guid sampleGuid() {
    Guid g;
    for (int i = 0; i < 16; ++i) g.bytes[size_t(i)] = uint8_t(0xA0 + i);
    return g;
}

// Every kind of value, encoded as MS-PST stores it.
struct Encoded {
    const char* name;
    PropValue value;
    const char* hex;
};

// Built once, on the first call, as a function-local static. In mv binary, a 4-byte count and two
// 4-byte offsets put the data at 0x0C; the first item is 1 byte, so the second starts at 0x0D.
const std::vector<Encoded>& encodedCases() {
    static const std::vector<Encoded> cases = {
        {"short", PropValue::shortValue(-2), "FE FF"},
        {"long", PropValue::longValue(0x12345678), "78 56 34 12"},
        {"boolean", PropValue::boolean(true), "01"},
        {"i8", PropValue::i8(-1), "FF FF FF FF FF FF FF FF"},
        {"currency", PropValue::currency(10000), "10 27 00 00 00 00 00 00"},
        {"error", PropValue::error(0x8004010F), "0F 01 04 80"},
        {"float", PropValue::floatValue(1.5f), "00 00 C0 3F"},
        {"double", PropValue::doubleValue(-2.0), "00 00 00 00 00 00 00 C0"},
        {"apptime", PropValue::appTime(1.0), "00 00 00 00 00 00 F0 3F"},
        {"systime", PropValue::sysTime(FileTime{0x01D2A1B2C3D4E5F6}), "F6 E5 D4 C3 B2 A1 D2 01"},
        {"unicode", PropValue::unicode("A\xC3\xA9\xF0\x9F\x98\x80"), "41 00 E9 00 3D D8 00 DE"},
        {"empty unicode", PropValue::unicode(""), ""},
        {"unicode, ASCII runs longer than eight bytes", PropValue::unicode("0123456789\xC3\xA9" "ABCDEFGHIJ"),
         "30 00 31 00 32 00 33 00 34 00 35 00 36 00 37 00 38 00 39 00 E9 00 41 00 42 00 43 00 44 00 45 00 46 00 47 00 48 00 49 00 4A 00"},
        {"string8", PropValue::string8(Bytes{'a', 0xE9}), "61 E9"},
        {"binary", PropValue::binary(Bytes{0, 1, 2}), "00 01 02"},
        {"clsid", PropValue::clsid(sampleGuid()),
         "A0 A1 A2 A3 A4 A5 A6 A7 A8 A9 AA AB AC AD AE AF"},
        {"object", PropValue::object(ObjectRef{0x8025, 1000}), "25 80 00 00 E8 03 00 00"},
        {"mv short", PropValue::mvShort({1, -1}), "01 00 FF FF"},
        {"mv long", PropValue::mvLong({1, 2}), "01 00 00 00 02 00 00 00"},
        {"mv i8", PropValue::mvI8({5}), "05 00 00 00 00 00 00 00"},
        {"mv systime", PropValue::mvSysTime({FileTime{1}}), "01 00 00 00 00 00 00 00"},
        {"mv double", PropValue::mvDouble({2.0}), "00 00 00 00 00 00 00 40"},
        {"mv clsid", PropValue::mvClsid({sampleGuid()}),
         "A0 A1 A2 A3 A4 A5 A6 A7 A8 A9 AA AB AC AD AE AF"},
        // ulCount, offsets from the start of the value, then the items back to back.
        {"mv unicode", PropValue::mvUnicode({"a", "", "bc"}),
         "03 00 00 00 10 00 00 00 12 00 00 00 12 00 00 00 61 00 62 00 63 00"},
        {"mv binary", PropValue::mvBinary({Bytes{1}, Bytes{2, 3}}),
         "02 00 00 00 0C 00 00 00 0D 00 00 00 01 02 03"},
        {"mv string8", PropValue::mvString8({Bytes{'x'}}), "01 00 00 00 08 00 00 00 78"},
        {"empty mv unicode", PropValue::mvUnicode({}), "00 00 00 00"},
        {"unknown type kept raw", PropValue::raw(PT_SVREID, Bytes{9, 8}), "09 08"},
    };
    return cases;
}

TEST(PropValue, EncodesAsStoredAndDecodesBack) {
    // Each fixture is checked three ways. encode() must give its bytes, and encodedSize() must
    // count them without encoding. decode(), given only the type and the bytes, must rebuild an
    // equal value.
    for (const Encoded& c : encodedCases()) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fromHex(c.hex), c.value.encode());
        EXPECT_EQ(fromHex(c.hex).size(), c.value.encodedSize());
        // The type comes from the value itself, so the PT_SVREID case checks that an unknown type
        // also decodes back to its raw bytes.
        EXPECT_EQ(c.value, PropValue::decode(c.value.type(), fromHex(c.hex)));
    }
}

// Text that is not valid UTF-8 still gets stored: each bad byte as U+FFFD, the ASCII around it
// unchanged, and encodedSize() agrees with what is written.
TEST(PropValue, InvalidUtf8EncodesAsReplacementCharacters) {
    struct Case {
        const char* name;
        std::string utf8;
        const char* hex;
    } cases[] = {
        {"stray continuation byte", "a\x80" "b", "61 00 FD FF 62 00"},
        {"truncated sequence at the end", "ab\xE2\x82", "61 00 62 00 FD FF FD FF"},
        {"encoded surrogate", "\xED\xA0\x80" "z", "FD FF FD FF FD FF 7A 00"},
        {"0xFF between ASCII and a 4-byte sequence", "x\xFF\xF0\x9F\x98\x80",
         "78 00 FD FF 3D D8 00 DE"},
        {"sixteen ASCII bytes, then a two-byte sequence in the next sixteen",
         "ABCDEFGHIJKLMNOP" "abcdefghijklmn\xC3\xA9" "q",
         "41 00 42 00 43 00 44 00 45 00 46 00 47 00 48 00 49 00 4A 00 4B 00 4C 00 4D 00 4E 00 4F 00 50 00 "
         "61 00 62 00 63 00 64 00 65 00 66 00 67 00 68 00 69 00 6A 00 6B 00 6C 00 6D 00 6E 00 E9 00 71 00"},
    };
    // Only encoding is checked here, since a stored U+FFFD cannot decode back to the bad input
    // bytes.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PropValue v = PropValue::unicode(c.utf8);
        EXPECT_EQ(fromHex(c.hex), v.encode());
        EXPECT_EQ(fromHex(c.hex).size(), v.encodedSize());
    }
}

// Values at the ends of their ranges, where a sign or width slip would show: the smallest int16
// and int32, the largest int64, an all-ones error code and FILETIME, and the smallest subnormal
// double.
TEST(PropValue, ExtremesSurviveRoundTrip) {
    for (const PropValue& v : {
             PropValue::shortValue(std::numeric_limits<int16_t>::min()),
             PropValue::longValue(std::numeric_limits<int32_t>::min()),
             PropValue::i8(std::numeric_limits<int64_t>::max()),
             PropValue::error(0xFFFFFFFF),
             PropValue::sysTime(FileTime{~0ull}),
             PropValue::doubleValue(std::numeric_limits<double>::denorm_min()),
         }) {
        SCOPED_TRACE(typeName(v.type()));
        EXPECT_EQ(v, PropValue::decode(v.type(), v.encode()));
    }
    // PT_ERROR reads as unsigned: FF FF FF FF comes back through asInt() as 4294967295, not -1.
    EXPECT_EQ(0xFFFFFFFFll, PropValue::decode(PT_ERROR, fromHex("FF FF FF FF")).asInt());
}

// Worked cases: PT_LONG gets 2 of its 4 bytes, and PT_OBJECT gets 4 of its 8. The 3 bytes for
// PT_MV_LONG are not a whole number of 4-byte items. In the PT_MV_BINARY cases, data starts at 8
// after the count and offset table, so offset 2 points inside that table, 0x20 points past the
// end, and 0x0E followed by 0x0C decreases.
TEST(PropValue, RejectsBytesThatDoNotFitTheType) {
    struct Case {
        PropType type;
        const char* hex;
    };
    for (const Case& c : std::initializer_list<Case>{
             {PT_LONG, "01 00"},
             {PT_SYSTIME, "01 02 03 04"},
             {PT_CLSID, "00"},
             {PT_BOOLEAN, ""},
             {PT_OBJECT, "01 00 00 00"},
             {PT_MV_LONG, "01 00 00"},
             {PT_MV_CLSID, "00 01"},
             // count larger than the offsets that follow
             {PT_MV_UNICODE, "05 00 00 00 08 00 00 00"},
             // offset into the offset table / past the end / decreasing
             {PT_MV_BINARY, "01 00 00 00 02 00 00 00"},
             {PT_MV_BINARY, "01 00 00 00 20 00 00 00"},
             {PT_MV_BINARY, "02 00 00 00 0E 00 00 00 0C 00 00 00 AA BB"},
             {PT_MV_STRING8, "01 00"},
         }) {
        // Type and hex together, since several cases share a type.
        SCOPED_TRACE(std::string(typeName(c.type)) + " " + c.hex);
        EXPECT_THROW(PropValue::decode(c.type, fromHex(c.hex)), base::FormatError);
    }
}

// 00 D8 is a high surrogate with no low one after it; it reads as U+FFFD, whose UTF-8 form is EF
// BF BD.
TEST(PropValue, UnpairedSurrogateBecomesReplacementCharacter) {
    EXPECT_EQ("a\xEF\xBF\xBD", PropValue::decode(PT_UNICODE, fromHex("61 00 00 D8")).asString());
}

// Under Windows-1252, 0xE9 becomes U+00E9 and 0x80 becomes the euro sign U+20AC, each written out
// as UTF-8.
TEST(PropValue, String8TextIsReadAsWindows1252) {
    EXPECT_EQ("caf\xC3\xA9 \xE2\x82\xAC",
              PropValue::string8(Bytes{'c', 'a', 'f', 0xE9, ' ', 0x80}).text());
}

// The ID goes in the high 16 bits and the type in the low 16: 0x0037 with PT_UNICODE (0x001F)
// gives 0x0037001F.
TEST(PropTag, SplitsIdAndType) {
    PropTag t(0x0037, PT_UNICODE);
    EXPECT_EQ(0x0037001Fu, t.value);
    EXPECT_EQ(0x0037, t.id());
    EXPECT_EQ(PT_UNICODE, t.type());
    EXPECT_EQ("0x0037001F", tagText(t));
}

}  // namespace
}  // namespace pst
