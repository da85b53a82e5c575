/*
 * Converts between Notes TIMEDATE values, civil dates and Unix instants in hundredths of a second,
 * and parses and formats the header's ISO 8601 forms. A full value stores GMT ticks and a Julian
 * day in the low 24 bits of the date DWORD, with zone and daylight bits above them. parseIso
 * checks a date by a round trip through the two calendar functions. formatIso shifts the GMT
 * instant by the recorded offset before splitting it back into a date and a clock.
 */
#include "platform/notes/api/timedate.h"

#include <cstdio>
#include <cstdlib>

namespace nsf {
namespace {

constexpr uint32_t DST_BIT = 0x80000000;
constexpr uint32_t EAST_BIT = 0x40000000;
constexpr uint32_t DAY_MASK = 0x00FFFFFF;

// Rounds toward negative infinity, so instants before 1970 fall on the previous day: floorDiv(-1,
// 8640000) is -1, where plain division gives 0.
int64_t floorDiv(int64_t a, int64_t b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

uint32_t zoneBits(int offsetMinutes, bool dst) {
    int magnitude = std::abs(offsetMinutes);
    // An offset of -330 minutes gives magnitude 330, that is 5 hours in bits 24-27 and 30 / 15 = 2
    // quarters in bits 28-29, and the east bit stays clear; leftover minutes below a quarter hour
    // are dropped.
    uint32_t bits = uint32_t(magnitude / 60) << 24 | uint32_t((magnitude % 60) / 15) << 28;
    if (offsetMinutes > 0) bits |= EAST_BIT;
    if (dst) bits |= DST_BIT;
    return bits;
}

}  // namespace

// Days-from-civil in the proleptic Gregorian calendar, shifted to Julian day numbers.
int64_t julianDayFromCivil(int year, int month, int day) {
    // Counts months from March, so the leap day closes the year. 2000-03-01 gives y 2000, era 5,
    // yoe 0 and doy 0, so the result is 5 * 146097 - 719468 + 2440588 = 2451605.
    int64_t y = int64_t(year) - (month <= 2);
    int64_t era = floorDiv(y, 400);
    int64_t yoe = y - era * 400;
    int64_t doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468 + JULIAN_DAY_OF_1970_01_01;
}

void civilFromJulianDay(int64_t julianDay, int& year, int& month, int& day) {
    // Re-bases the day to 0000-03-01 and splits it into 400-year eras of 146097 days, then
    // corrects the year-of-era estimate for leap days; mp values 10 and 11 are January and
    // February of the next year.
    int64_t z = julianDay - JULIAN_DAY_OF_1970_01_01 + 719468;
    int64_t era = floorDiv(z, 146097);
    int64_t doe = z - era * 146097;
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    int64_t mp = (5 * doy + 2) / 153;
    day = int(doy - (153 * mp + 2) / 5 + 1);
    month = int(mp < 10 ? mp + 3 : mp - 9);
    year = int(yoe + era * 400 + (month <= 2));
}

bool isDateOnly(const TIMEDATE& td) {
    return td.Innards[0] == ALLDAY;
}
bool isTimeOnly(const TIMEDATE& td) {
    return td.Innards[1] == ANYDAY;
}

bool isValidTimeDate(const TIMEDATE& td) {
    // Only the time DWORD is checked: 8640000 ticks or more fail; the date DWORD is not inspected.
    if (!isDateOnly(td) && td.Innards[0] >= TICKS_PER_DAY) return false;
    return true;
}

int zoneOffsetMinutes(const TIMEDATE& td) {
    if (isTimeOnly(td)) return 0;
    uint32_t d = td.Innards[1];
    // Reverses zoneBits, negating the offset unless the east bit is set; a time-only value reports
    // 0 because ANYDAY sets every bit.
    int minutes = int((d >> 24) & 0xF) * 60 + int((d >> 28) & 0x3) * 15;
    return (d & EAST_BIT) ? minutes : -minutes;
}

bool observesDaylightSaving(const TIMEDATE& td) {
    return !isTimeOnly(td) && (td.Innards[1] & DST_BIT);
}

TIMEDATE timeDateFromInstant(int64_t unixHundredths, int offsetMinutes, bool dst) {
    // The ticks are the remainder of a floor division, so they stay in 0..8639999: -100 hundredths
    // gives day -1 and ticks 8639900.
    int64_t day = floorDiv(unixHundredths, TICKS_PER_DAY);
    TIMEDATE td;
    td.Innards[0] = uint32_t(unixHundredths - day * TICKS_PER_DAY);
    td.Innards[1] =
        (uint32_t(day + JULIAN_DAY_OF_1970_01_01) & DAY_MASK) | zoneBits(offsetMinutes, dst);
    return td;
}

TIMEDATE dateOnly(int year, int month, int day) {
    TIMEDATE td;
    td.Innards[0] = ALLDAY;
    td.Innards[1] = uint32_t(julianDayFromCivil(year, month, day)) & DAY_MASK;
    return td;
}

TIMEDATE timeOnly(uint32_t ticks) {
    TIMEDATE td;
    td.Innards[0] = ticks % TICKS_PER_DAY;
    td.Innards[1] = ANYDAY;
    return td;
}

std::optional<int64_t> unixHundredths(const TIMEDATE& td) {
    // The zone bits play no part, because the stored ticks and day are already GMT.
    if (isDateOnly(td) || isTimeOnly(td) || !isValidTimeDate(td)) return std::nullopt;
    int64_t day = int64_t(td.Innards[1] & DAY_MASK) - JULIAN_DAY_OF_1970_01_01;
    return day * TICKS_PER_DAY + td.Innards[0];
}

void writeTimeDate(base::ByteWriter& out, const TIMEDATE& td) {
    out.u32(td.Innards[0]);
    out.u32(td.Innards[1]);
}

base::Bytes encodeTimeDate(const TIMEDATE& td) {
    base::Bytes b;
    base::ByteWriter w(b);
    writeTimeDate(w, td);
    return b;
}

TIMEDATE readTimeDate(base::ByteReader& in) {
    TIMEDATE td;
    td.Innards[0] = in.u32();
    td.Innards[1] = in.u32();
    return td;
}

namespace {

bool digits(std::string_view s, size_t pos, size_t n, int& value) {
    // value may hold a partial number after a failure, so callers use it only on true.
    if (pos + n > s.size()) return false;
    value = 0;
    for (size_t i = pos; i < pos + n; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        value = value * 10 + (s[i] - '0');
    }
    return true;
}

// Parses "hh:mm:ss[.ff]" at pos; returns hundredths since midnight and advances pos.
std::optional<uint32_t> parseClock(std::string_view s, size_t& pos) {
    int h, m, sec = 0, hundredths = 0;
    // Hours and minutes are required; seconds and the two-digit fraction are optional, and pos
    // ends just after the last part read, where parseZone starts.
    if (!digits(s, pos, 2, h) || pos + 2 >= s.size() || s[pos + 2] != ':' ||
        !digits(s, pos + 3, 2, m))
        return std::nullopt;
    pos += 5;
    if (pos < s.size() && s[pos] == ':') {
        if (!digits(s, pos + 1, 2, sec)) return std::nullopt;
        pos += 3;
        if (pos < s.size() && s[pos] == '.') {
            int frac;
            if (!digits(s, pos + 1, 2, frac)) return std::nullopt;
            hundredths = frac;
            pos += 3;
        }
    }
    if (h > 23 || m > 59 || sec > 59) return std::nullopt;
    return uint32_t(((h * 60 + m) * 60 + sec) * 100 + hundredths);
}

// Parses "Z" or "+hh:mm" / "-hh:mm" at pos, which must then be the end.
std::optional<int> parseZone(std::string_view s, size_t pos) {
    if (pos == s.size()) return std::nullopt;
    if (s[pos] == 'Z' && pos + 1 == s.size()) return 0;
    int h, m;
    // An offset must be exactly six characters ending the string, with minutes in whole quarter
    // hours so that it fits the zone bits.
    if ((s[pos] != '+' && s[pos] != '-') || s.size() != pos + 6 || s[pos + 3] != ':' ||
        !digits(s, pos + 1, 2, h) || !digits(s, pos + 4, 2, m) || h > 15 || m > 59 || m % 15)
        return std::nullopt;
    int minutes = h * 60 + m;
    return s[pos] == '-' ? -minutes : minutes;
}

}  // namespace

std::optional<TIMEDATE> parseIso(std::string_view s, bool dst) {
    if (!s.empty() && s[0] == 'T') {
        size_t pos = 1;
        auto clock = parseClock(s, pos);
        auto zone = clock ? parseZone(s, pos) : std::nullopt;
        if (!zone) return std::nullopt;
        // A time-only value has no zone, so the clock is moved to GMT and wrapped into one day:
        // "T01:00:00+02:00" gives 360000 - 720000 = -360000, stored as 8280000.
        int64_t ticks = int64_t(*clock) - int64_t(*zone) * 6000;
        ticks = ((ticks % TICKS_PER_DAY) + TICKS_PER_DAY) % TICKS_PER_DAY;
        return timeOnly(uint32_t(ticks));
    }
    int y, mo, d;
    if (!digits(s, 0, 4, y) || s.size() < 10 || s[4] != '-' || s[7] != '-' ||
        !digits(s, 5, 2, mo) || !digits(s, 8, 2, d) || mo < 1 || mo > 12 || d < 1 || d > 31)
        return std::nullopt;
    int cy, cm, cd;
    // Days up to 31 pass the first check, so an impossible date is caught by a round trip:
    // 2023-02-30 comes back as 2023-03-02, whose day differs.
    civilFromJulianDay(julianDayFromCivil(y, mo, d), cy, cm, cd);
    if (cd != d) return std::nullopt;  // 31 April and the like
    if (s.size() == 10) return dateOnly(y, mo, d);
    if (s[10] != 'T') return std::nullopt;
    size_t pos = 11;
    auto clock = parseClock(s, pos);
    auto zone = clock ? parseZone(s, pos) : std::nullopt;
    if (!zone) return std::nullopt;
    // The clock is local time at the offset, so subtracting 6000 ticks per offset minute gives the
    // GMT instant, and the offset itself is kept in the zone bits.
    int64_t local =
        (julianDayFromCivil(y, mo, d) - JULIAN_DAY_OF_1970_01_01) * TICKS_PER_DAY + *clock;
    return timeDateFromInstant(local - int64_t(*zone) * 6000, *zone, dst);
}

std::string formatIso(const TIMEDATE& td) {
    char buffer[64];
    auto clock = [&](uint32_t ticks, char* out, size_t size) {
        unsigned sec = ticks / 100, hundredths = ticks % 100;
        if (hundredths)
            std::snprintf(out, size, "%02u:%02u:%02u.%02u", sec / 3600, sec / 60 % 60, sec % 60,
                          hundredths);
        else
            std::snprintf(out, size, "%02u:%02u:%02u", sec / 3600, sec / 60 % 60, sec % 60);
    };
    if (isDateOnly(td) && isTimeOnly(td)) return "";
    if (isTimeOnly(td)) {
        char c[16];
        clock(td.Innards[0] % TICKS_PER_DAY, c, sizeof c);
        std::snprintf(buffer, sizeof buffer, "T%sZ", c);
        return buffer;
    }
    int y, m, d;
    if (isDateOnly(td)) {
        civilFromJulianDay(td.Innards[1] & DAY_MASK, y, m, d);
        std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", y, m, d);
        return buffer;
    }
    auto instant = unixHundredths(td);
    if (!instant) return "";
    int zone = zoneOffsetMinutes(td);
    // Adding the offset back shows the wall-clock time of the recorded zone; floor division keeps
    // times before 1970 on the right day.
    int64_t local = *instant + int64_t(zone) * 6000;
    int64_t day = floorDiv(local, TICKS_PER_DAY);
    civilFromJulianDay(day + JULIAN_DAY_OF_1970_01_01, y, m, d);
    char c[16];
    clock(uint32_t(local - day * TICKS_PER_DAY), c, sizeof c);
    if (zone == 0) {
        std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%sZ", y, m, d, c);
    } else {
        int a = std::abs(zone);
        std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%s%c%02d:%02d", y, m, d, c,
                      zone < 0 ? '-' : '+', a / 60, a % 60);
    }
    return buffer;
}

}  // namespace nsf
