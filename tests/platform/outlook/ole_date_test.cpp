/*
 * Tests the conversions between civil date-times and OLE dates, which count days from 1899-12-30
 * with the time of day as the fraction, and between local OLE dates, Unix seconds and FILETIME
 * ticks. The local conversions read the zone from TZ, so each zone case first builds a ScopedTz,
 * which sets TZ, calls tzset and restores the old value when it goes out of scope. Invalid or
 * out-of-range input must give an empty optional. The local-to-UTC result is checked against
 * hand-worked Unix times and against mktime for every half hour of 2008.
 */
#include "platform/outlook/ole_date.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

using namespace outlook;

namespace {

// POSIX TZ rules, so the tests need no time-zone database.
constexpr const char* kUtc = "UTC0";
constexpr const char* kNewYork = "EST5EDT,M3.2.0,M11.1.0";
// The /3 moves the change back to standard time to 03:00 local instead of the POSIX default of
// 02:00.
constexpr const char* kBerlin = "CET-1CEST,M3.5.0,M10.5.0/3";
// Summer time starts in October and ends in April, so January falls in summer and July does not.
constexpr const char* kSydney = "AEST-10AEDT,M10.1.0,M4.1.0/3";
// A fixed offset of five and a half hours with no summer time, so no local hour is ever skipped.
constexpr const char* kKolkata = "IST-5:30";

class ScopedTz {
public:
    explicit ScopedTz(const char* tz) {
        // The value is copied because the pointer getenv returns may not stay valid once setenv
        // changes TZ.
        if (const char* old = std::getenv("TZ")) old_ = old;
        ::setenv("TZ", tz, 1);
        ::tzset();
    }
    ~ScopedTz() {
        if (old_)
            ::setenv("TZ", old_->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

private:
    std::optional<std::string> old_;
};

double ole(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    // value() throws if the fields are no valid date, so a mistyped fixture ends the test instead
    // of passing an empty result on.
    return oleDateFromCivil({y, mo, d, h, mi, s}).value();
}

}  // namespace

TEST(OleDate, CivilTimeAndOleDate) {
    struct Case {
        CivilTime civil;
        double ole;
    };
    for (const Case& c : std::initializer_list<Case>{
             {{1899, 12, 30, 0, 0, 0}, 0.0},
             {{1899, 12, 30, 6, 0, 0}, 0.25},
             {{1900, 1, 1, 0, 0, 0}, 2.0},
             {{2008, 3, 15, 0, 0, 0}, 39522.0},
             {{2008, 3, 15, 18, 0, 0}, 39522.75},
             // Before the epoch the fraction still counts forward from midnight.
             {{1899, 12, 29, 6, 0, 0}, -1.25},
             {{1899, 12, 29, 0, 0, 0}, -1.0},
             {{1800, 2, 28, 12, 0, 0}, -36464.5},
             {{100, 1, 1, 0, 0, 0}, kMinOleDate},
             {{2000, 2, 29, 0, 0, 0}, 36585.0},
         }) {
        SCOPED_TRACE(c.ole);
        std::optional<double> value = oleDateFromCivil(c.civil);
        ASSERT_TRUE(value);
        EXPECT_DOUBLE_EQ(c.ole, *value);
        EXPECT_EQ(c.civil, civilFromOleDate(c.ole));
    }
    // 10:04:05 is not a binary fraction; it must come back to the second.
    EXPECT_EQ((CivilTime{2008, 3, 15, 10, 4, 5}), civilFromOleDate(ole(2008, 3, 15, 10, 4, 5)));
    // Rounding just below midnight carries into the next day on both sides of the epoch.
    EXPECT_EQ((CivilTime{2008, 3, 16, 0, 0, 0}), civilFromOleDate(39522.9999999));
    // -1.9999999 is day -1, 1899-12-29, plus 0.9999999 of a day, about 9 ms before midnight, which
    // rounds up to 1899-12-30 00:00.
    EXPECT_EQ((CivilTime{1899, 12, 30, 0, 0, 0}), civilFromOleDate(-1.9999999));
}

TEST(OleDate, RejectsWhatIsNoDate) {
    // The cases are days past a month's end, 29 February in the non-leap year 2007, a month, hour,
    // minute or second out of range, and the years 99 and 10000.
    for (const CivilTime& c : std::initializer_list<CivilTime>{{2008, 2, 30, 0, 0, 0},
                                                               {2007, 2, 29, 0, 0, 0},
                                                               {2008, 13, 1, 0, 0, 0},
                                                               {2008, 0, 1, 0, 0, 0},
                                                               {2008, 1, 1, 24, 0, 0},
                                                               {2008, 1, 1, 0, 60, 0},
                                                               {2008, 1, 1, 0, 0, 60},
                                                               {99, 12, 31, 0, 0, 0},
                                                               {10000, 1, 1, 0, 0, 0}}) {
        SCOPED_TRACE(std::to_string(c.year) + "-" + std::to_string(c.month) + "-" +
                     std::to_string(c.day));
        EXPECT_FALSE(oleDateFromCivil(c));
    }
    // Non-finite values, one day beyond either bound and a huge value must be rejected by all
    // three conversions from an OLE date.
    for (double d : std::initializer_list<double>{NAN, INFINITY, -INFINITY, kMinOleDate - 1,
                                                  kMaxOleDate + 1, 1e300}) {
        SCOPED_TRACE(d);
        EXPECT_FALSE(civilFromOleDate(d));
        EXPECT_FALSE(localOleDateToUnix(d));
        EXPECT_FALSE(localOleDateToFiletime(d));
    }
}

TEST(OleDate, LocalTimeToUtcFollowsTheZoneAndItsSummerTime) {
    struct Case {
        const char* tz;
        double local;
        int64_t utc;
    };
    // The New York row is 14400 s, four hours, after the UTC row for the same wall time because
    // summer time already applies; Sydney's 12:00 in January is 01:00 UTC, eleven hours ahead.
    for (const Case& c : std::initializer_list<Case>{
             {kUtc, ole(2008, 3, 15, 10, 4, 5), 1205575445},
             {kNewYork, ole(2008, 3, 15, 10, 4, 5), 1205589845},  // EDT began on March 9
             {kBerlin, ole(2008, 1, 15, 12), 1200394800},
             {kBerlin, ole(2008, 7, 15, 12), 1216116000},
             {kSydney, ole(2008, 1, 15, 12), 1200358800},  // summer in January
             {kSydney, ole(2008, 7, 15, 12), 1216087200},
             {kKolkata, ole(2008, 7, 15, 12), 1216103400},
             {kUtc, ole(1899, 12, 29, 6), -2209226400},
         }) {
        SCOPED_TRACE(std::string(c.tz) + " " + std::to_string(c.local));
        ScopedTz tz(c.tz);
        EXPECT_EQ(c.utc, localOleDateToUnix(c.local));
        std::optional<double> back = unixToLocalOleDate(c.utc);
        ASSERT_TRUE(back);
        // The round trip is compared as civil fields, not as doubles, because a time such as
        // 10:04:05 has no exact binary fraction.
        EXPECT_EQ(civilFromOleDate(c.local), civilFromOleDate(*back));
        EXPECT_EQ(unixToFiletime(c.utc), localOleDateToFiletime(c.local));
    }
}

TEST(OleDate, EveryLocalHourOfAYearComesBackExceptTheSpringGap) {
    struct Case {
        const char* tz;
        int gaps;
    };
    for (const Case& c : std::initializer_list<Case>{
             {kUtc, 0}, {kNewYork, 1}, {kBerlin, 1}, {kSydney, 1}, {kKolkata, 0}}) {
        SCOPED_TRACE(c.tz);
        ScopedTz tz(c.tz);
        int gaps = 0;
        // Starting at half past keeps every sample inside an hour: New York's 02:30 on 9 March
        // does not exist, while a sample in a repeated autumn hour still comes back as the same
        // wall time.
        double start = ole(2008, 1, 1, 0, 30);
        for (int hour = 0; hour < 366 * 24; ++hour) {
            double local = start + hour / 24.0;
            std::optional<uint64_t> ft = localOleDateToFiletime(local);
            ASSERT_TRUE(ft);
            std::optional<double> back = filetimeToLocalOleDate(*ft);
            ASSERT_TRUE(back);
            if (civilFromOleDate(*back) != civilFromOleDate(local)) {
                // A time in the gap is moved forward by the gap's hour.
                ++gaps;
                // For that New York sample, 02:30 comes back as 03:30, one twenty-fourth of a day
                // later.
                EXPECT_NEAR(local + 1 / 24.0, *back, 1e-6);
            }
        }
        EXPECT_EQ(c.gaps, gaps);
    }
}

// The conversion finds the instant from the zone's offsets instead of calling mktime for every
// date; it must give mktime's answer for every local time, gaps and repeated hours included.
TEST(OleDate, LocalTimeToUtcGivesWhatMktimeGives) {
    for (const char* zone : {kUtc, kNewYork, kBerlin, kSydney, kKolkata}) {
        SCOPED_TRACE(zone);
        ScopedTz tz(zone);
        const double start = ole(2008, 1, 1);
        for (int step = 0; step < 366 * 48; ++step) {
            const double local = start + step / 48.0;
            const CivilTime c = civilFromOleDate(local).value();
            // tm_sec stays 0 because every step is a whole half hour, and tm_isdst set to -1 lets
            // mktime decide on summer time, which fixes the expected answer in gaps and repeated
            // hours.
            std::tm tm{};
            tm.tm_year = c.year - 1900;
            tm.tm_mon = c.month - 1;
            tm.tm_mday = c.day;
            tm.tm_hour = c.hour;
            tm.tm_min = c.minute;
            tm.tm_isdst = -1;
            const int64_t expected = std::mktime(&tm);
            ASSERT_EQ(expected, localOleDateToUnix(local)) << step;
        }
    }
}

// FILETIME counts 100 ns ticks from 1601-01-01, 11644473600 s before the Unix epoch, so that Unix
// time maps to tick 0 and one second earlier has no unsigned value.
TEST(OleDate, FiletimeAndUnixTime) {
    struct Case {
        int64_t unix;
        uint64_t filetime;
    };
    // Worked: 1205575445 s times 10^7 plus 116444736000000000 gives 128500490450000000 ticks.
    for (const Case& c : std::initializer_list<Case>{
             {0, kFiletimeUnixEpoch},
             {1205575445, 128500490450000000ull},
             {-11644473600, 0},
         }) {
        SCOPED_TRACE(c.unix);
        EXPECT_EQ(c.filetime, unixToFiletime(c.unix));
        EXPECT_EQ(c.unix, filetimeToUnix(c.filetime));
    }
    EXPECT_FALSE(unixToFiletime(-11644473601));
    // 128500490459999999 lies 0.9999999 s past that second, and the conversion truncates instead
    // of rounding up.
    EXPECT_EQ(1205575445, filetimeToUnix(128500490459999999ull)) << "sub-second parts drop";
}
