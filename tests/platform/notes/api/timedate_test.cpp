/*
 * Tests TIMEDATE handling: parsing and formatting ISO 8601 text, the eight-byte encoding, the
 * instant in hundredths since the Unix epoch, zone offsets, and Julian day conversion. Each
 * encoding case is parsed, encoded, read back from the bytes and formatted again, so the parser,
 * encoder, reader and formatter must all agree.
 */
#include "platform/notes/api/timedate.h"

#include <gtest/gtest.h>

using namespace nsf;

// 2008-03-15 is Julian day 2454541 (0x25740D); 15:04:05 GMT is 5424500 hundredths (0x52C574).
TEST(TimeDate, EncodesTheTwoWordsByHand) {
    // The first four bytes are the GMT time in little-endian hundredths (0x52C574). The next three
    // are the Julian day (0x25740D). The top byte holds the zone bits, and the daylight-saving
    // case differs from its plain twin only by 0x80 there.
    struct Case { const char* iso; bool dst; base::Bytes bytes; };
    for (const Case& c : std::initializer_list<Case>{
             {"2008-03-15T10:04:05-05:00", false,
              {0x74, 0xC5, 0x52, 0x00, 0x0D, 0x74, 0x25, 0x05}},  // 5 hours west
             {"2008-03-15T10:04:05-05:00", true,
              {0x74, 0xC5, 0x52, 0x00, 0x0D, 0x74, 0x25, 0x85}},  // and daylight saving
             {"2008-03-15T20:34:05+05:30", false,
              {0x74, 0xC5, 0x52, 0x00, 0x0D, 0x74, 0x25, 0x65}},  // 5.5 hours east
             {"2008-03-15T15:04:05Z", false,
              {0x74, 0xC5, 0x52, 0x00, 0x0D, 0x74, 0x25, 0x00}},
             {"2008-03-15", false,
              {0xFF, 0xFF, 0xFF, 0xFF, 0x0D, 0x74, 0x25, 0x00}},  // ALLDAY
             {"T15:04:05Z", false,
              {0x74, 0xC5, 0x52, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}},  // ANYDAY
         }) {
        SCOPED_TRACE(c.iso);
        auto td = parseIso(c.iso, c.dst);
        ASSERT_TRUE(td);
        EXPECT_EQ(c.bytes, encodeTimeDate(*td));
        base::ByteReader r(c.bytes);
        TIMEDATE back = readTimeDate(r);
        EXPECT_EQ(*td, back);
        // Formatting must give back the exact input text, including the offset form (-05:00,
        // +05:30, Z) and the date-only and time-only shapes.
        EXPECT_EQ(c.iso, formatIso(back));
        EXPECT_EQ(c.dst, observesDaylightSaving(back));
    }
}

TEST(TimeDate, ZoneBitsDoNotMoveTheInstant) {
    auto west = parseIso("2008-03-15T10:04:05-05:00");
    auto east = parseIso("2008-03-15T20:34:05+05:30");
    ASSERT_TRUE(west && east);
    // Both texts name 15:04:05 GMT, so the zone bits change the shown local time but not the
    // instant.
    EXPECT_EQ(unixHundredths(*west), unixHundredths(*east));
    // 1205593445 seconds since the Unix epoch, times 100 to give hundredths.
    EXPECT_EQ(int64_t(1205593445) * 100, unixHundredths(*west));
    EXPECT_EQ(-300, zoneOffsetMinutes(*west));
    EXPECT_EQ(330, zoneOffsetMinutes(*east));
    // A date with no time has no instant, so the result is empty.
    EXPECT_FALSE(unixHundredths(*parseIso("2008-03-15")));
}

TEST(TimeDate, JulianDaysAcrossCalendarEdges) {
    struct Case { int y, m, d; int64_t jd; };
    for (const Case& c : std::initializer_list<Case>{
             {1970, 1, 1, 2440588}, {2000, 2, 29, 2451604}, {1900, 3, 1, 2415080},
             {1601, 1, 1, 2305814}, {2008, 3, 15, 2454541}}) {
        SCOPED_TRACE(c.jd);
        // The cases cover the Unix epoch, a leap day in 2000, the day after February in the
        // non-leap year 1900, and 1601-01-01. Each is checked in both directions.
        EXPECT_EQ(c.jd, julianDayFromCivil(c.y, c.m, c.d));
        int y, m, d;
        civilFromJulianDay(c.jd, y, m, d);
        EXPECT_EQ(c.y, y);
        EXPECT_EQ(c.m, m);
        EXPECT_EQ(c.d, d);
    }
}

TEST(TimeDate, RejectsMalformedText) {
    // Rejected inputs are empty text, 30 February, month 13, hour 25, a time with no zone, an
    // offset of +05:07, a space instead of 'T', and a time without seconds.
    for (const char* text : {"", "2008-02-30", "2008-13-01", "2008-03-15T25:00:00Z",
                             "2008-03-15T10:04:05", "2008-03-15T10:04:05+05:07",
                             "2008-03-15 10:04:05Z", "T10:04"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(parseIso(text));
    }
}
