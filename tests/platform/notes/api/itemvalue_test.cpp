/*
 * Checks Notes item value layouts against little-endian bytes built by hand. Text lists, numbers,
 * number ranges, time ranges and file objects are encoded and decoded both ways, and malformed
 * values must throw FormatError.
 */
#include "platform/notes/api/itemvalue.h"

#include <gtest/gtest.h>

using namespace nsf;
using base::Bytes;
using base::FormatError;

TEST(ItemValue, TextListLayout) {
    // LIST { ListEntries = 2 }, lengths 3 and 2, then "Ann" "Bo".
    const Bytes bytes = {0x02, 0x00, 0x03, 0x00, 0x02, 0x00, 'A', 'n', 'n', 'B', 'o'};
    EXPECT_EQ(bytes, encodeTextList({"Ann", "Bo"}));
    EXPECT_EQ((std::vector<std::string>{"Ann", "Bo"}), decodeTextList(bytes));
    // A plain TYPE_TEXT value is its bytes with no header and decodes to a single entry.
    EXPECT_EQ((std::vector<std::string>{"Ann"}),
              decodeTextValues(TYPE_TEXT, base::asBytes("Ann")));
    // An empty list is only its two-byte count of zero.
    EXPECT_EQ((Bytes{0x00, 0x00}), encodeTextList({}));
}

TEST(ItemValue, NumberAndRangeLayouts) {
    // 1.5 is 0x3FF8000000000000.
    const Bytes one = {0, 0, 0, 0, 0, 0, 0xF8, 0x3F};
    EXPECT_EQ(one, encodeNumber(1.5));
    EXPECT_EQ(std::vector<double>{1.5}, decodeNumbers(TYPE_NUMBER, one).list);

    // RANGE { ListEntries = 1, RangeEntries = 1 }, 1.5, then the pair (1.5, 2.0).
    Bytes range = {0x01, 0x00, 0x01, 0x00};
    // This gives the list entry 1.5 and then the first half of the pair; 2.0 is
    // 0x4000000000000000, so only its last byte is 0x40.
    for (int i = 0; i < 2; ++i) range.insert(range.end(), one.begin(), one.end());
    range.insert(range.end(), {0, 0, 0, 0, 0, 0, 0x00, 0x40});
    NumberRange expected{{1.5}, {{1.5, 2.0}}};
    EXPECT_EQ(range, encodeNumberRange(expected));
    EXPECT_EQ(expected, decodeNumbers(TYPE_NUMBER_RANGE, range));
}

TEST(ItemValue, TimeRangeLayout) {
    TIMEDATE a = dateOnly(2008, 3, 15), b = *parseIso("2008-03-15T15:04:05Z");
    // Two list entries and no range entries, each count two bytes, then the two encoded TIMEDATEs.
    Bytes bytes = {0x02, 0x00, 0x00, 0x00};
    for (const TIMEDATE& td : {a, b}) {
        Bytes one = encodeTimeDate(td);
        bytes.insert(bytes.end(), one.begin(), one.end());
    }
    TimeRange expected{{a, b}, {}};
    EXPECT_EQ(bytes, encodeTimeRange(expected));
    EXPECT_EQ(expected, decodeTimes(TYPE_TIME_RANGE, bytes));
    EXPECT_EQ(std::vector<TIMEDATE>{b}, decodeTimes(TYPE_TIME, encodeTime(b)).list);
}

TEST(ItemValue, FileObjectLayout) {
    FileObject f;
    f.rrv = 0x01020304;
    f.lmbcsName = "a.txt";
    f.fileSize = 0x1234;
    f.created = dateOnly(2008, 3, 15);
    f.modified = f.created;
    Bytes expected = {0x00, 0x00,              // ObjectType OBJECT_FILE
                      0x04, 0x03, 0x02, 0x01,  // RRV
                      0x05, 0x00,              // FileNameLength
                      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // host .. flags
                      0x34, 0x12, 0x00, 0x00};                         // FileSize
    for (int i = 0; i < 2; ++i) {
        Bytes td = encodeTimeDate(f.created);
        expected.insert(expected.end(), td.begin(), td.end());
    }
    // The fixed part, which holds both TIMEDATEs, is FILEOBJECT_SIZE bytes; the name follows it
    // with its length, here 5, taken from FileNameLength.
    ASSERT_EQ(FILEOBJECT_SIZE, expected.size());
    expected.insert(expected.end(), {'a', '.', 't', 'x', 't'});
    EXPECT_EQ(expected, encodeFileObject(f));
    EXPECT_EQ(f, decodeFileObject(expected));
}

TEST(ItemValue, MalformedValuesFailWithoutReadingPastThem) {
    struct Case { const char* what; uint16_t type; Bytes bytes; };
    // Each case claims more than its bytes hold; for example {0x01, 0x00, 0xFF, 0xFF, 'A'} claims
    // one entry of 65535 bytes with one byte present. "not a file object" has ObjectType 5.
    for (const Case& c : std::initializer_list<Case>{
             {"list without header", TYPE_TEXT_LIST, {0x01}},
             {"list lengths missing", TYPE_TEXT_LIST, {0x02, 0x00, 0x03, 0x00}},
             {"list value overlong", TYPE_TEXT_LIST, {0x01, 0x00, 0xFF, 0xFF, 'A'}},
             {"absurd list count", TYPE_TEXT_LIST, {0xFF, 0xFF}},
             {"short number", TYPE_NUMBER, {0x00, 0x00, 0xF8, 0x3F}},
             {"absurd number range", TYPE_NUMBER_RANGE, {0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3}},
             {"short time", TYPE_TIME, {0x01, 0x02, 0x03}},
             {"time range counts too big", TYPE_TIME_RANGE, {0x00, 0x00, 0x01, 0x00, 0, 0}},
             {"wrong type", TYPE_NUMBER, {}},
             {"file name past the end", TYPE_OBJECT, Bytes(FILEOBJECT_SIZE, 0)},
             {"not a file object", TYPE_OBJECT, {0x05, 0x00, 0, 0, 0, 0}},
         }) {
        SCOPED_TRACE(c.what);
        Bytes bytes = c.bytes;
        // FileNameLength is bytes 6 and 7, so setting it to 16 claims a name that never follows
        // the fixed part.
        if (std::string(c.what) == "file name past the end") bytes[6] = 0x10;
        // Numbers and ranges share decodeNumbers and both time types share decodeTimes, which pick
        // the layout from the type.
        switch (c.type) {
            case TYPE_TEXT_LIST: EXPECT_THROW(decodeTextList(bytes), FormatError); break;
            case TYPE_NUMBER:
            case TYPE_NUMBER_RANGE: EXPECT_THROW(decodeNumbers(c.type, bytes), FormatError); break;
            case TYPE_TIME:
            case TYPE_TIME_RANGE: EXPECT_THROW(decodeTimes(c.type, bytes), FormatError); break;
            case TYPE_OBJECT: EXPECT_THROW(decodeFileObject(bytes), FormatError); break;
        }
    }
}
