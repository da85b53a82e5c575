/*
 * Converts a TIMEDATE to local calendar parts and text and back, using the C library's mktime and
 * localtime_r for the zone rules. Every getter and GetText go through local(), which treats the
 * date-only, time-only and full cases separately. It leaves all parts at -1 when the value is null
 * or cannot be converted. SetDate and SetTime take the current local parts, replace one half, and
 * rebuild the TIMEDATE from an instant and the machine's offset.
 */
#include "platform/notes/api/lndatetime.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <string_view>

#include "platform/base/tz_env.h"

using nsf::TIMEDATE;

namespace {

// Division that rounds toward negative infinity. floorDiv(-150, 100) is -2 where -150 / 100 is -1,
// so instants before 1970 split into whole seconds and a hundredth from 0 to 99.
int64_t floorDiv(int64_t a, int64_t b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

// Local civil time to an instant; mktime settles daylight saving for the date itself.
std::optional<int64_t> instantOfLocal(int year, int month, int day, int hour, int minute,
                                      int second, int hundredth, long* gmtOffset, bool* dst) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    tm.tm_isdst = -1;
    time_t t = std::mktime(&tm);
    // mktime can also return -1 for the real instant one second before the epoch, so -1 counts as
    // a failure only when the normalized date is not 31 December 1969.
    if (t == time_t(-1) && !(tm.tm_year == 69 && tm.tm_mon == 11 && tm.tm_mday == 31))
        return std::nullopt;
    if (gmtOffset) *gmtOffset = tm.tm_gmtoff;
    if (dst) *dst = tm.tm_isdst > 0;
    return int64_t(t) * 100 + hundredth;
}

// Checks the ranges first, then makes a round trip through the Julian day number. The test relies
// on a day past the month's end coming back as a different day, so April 31 fails the final
// comparison.
bool validDate(LNINT month, LNINT day, LNINT year) {
    if (month < 1 || month > 12 || day < 1 || day > 31 || year < 1 || year > 9999) return false;
    int y, m, d;
    nsf::civilFromJulianDay(nsf::julianDayFromCivil(int(year), int(month), int(day)), y, m, d);
    return d == day;
}

}  // namespace

LNDatetime::Local LNDatetime::local() const {
    Local l;
    if (IsNull()) return l;
    if (nsf::isDateOnly(td_)) {
        // For a date alone, the low 24 bits of the second word are taken as the Julian day.
        nsf::civilFromJulianDay(td_.Innards[1] & 0x00FFFFFF, l.year, l.month, l.day);
        l.hour = l.minute = l.second = l.hundredth = 0;
        return l;
    }
    int64_t hundredths;
    if (nsf::isTimeOnly(td_)) {
        // A time without a date: shown with today's offset from GMT.
        time_t now = std::time(nullptr);
        std::tm tm{};
        localtime_r(&now, &tm);
        int64_t ticks = int64_t(td_.Innards[0] % nsf::TICKS_PER_DAY) + tm.tm_gmtoff * 100;
        // The value is wrapped into one day in both directions. Midnight GMT seen five hours west
        // of GMT is 0 minus 5 hours, which wraps to 19:00.
        ticks = ((ticks % nsf::TICKS_PER_DAY) + nsf::TICKS_PER_DAY) % nsf::TICKS_PER_DAY;
        l.hour = int(ticks / 360000);
        l.minute = int(ticks / 6000 % 60);
        l.second = int(ticks / 100 % 60);
        l.hundredth = int(ticks % 100);
        return l;
    }
    auto instant = nsf::unixHundredths(td_);
    if (!instant) return l;
    hundredths = *instant;
    time_t seconds = time_t(floorDiv(hundredths, 100));
    // Callers read the parts one by one (GetMonth, GetDay, ...): the last instant's local time
    // is kept, for the zone it was made in.
    struct LastLocal {
        time_t seconds = 0;
        std::string zone;
        bool valid = false;
        std::tm tm{};
    };
    thread_local LastLocal last;
    const std::optional<std::string_view> tz = base::tzVariable();
    // A fixed marker stands for an unset TZ, so setting or clearing TZ invalidates the cached
    // entry.
    std::string_view zone = tz ? *tz : std::string_view("\x01");
    std::tm tm{};
    if (last.valid && last.seconds == seconds && last.zone == zone) {
        tm = last.tm;
    } else {
        // The cache is marked invalid before converting, so a failed localtime_r leaves no stale
        // entry to match the next call.
        last.valid = false;
        if (!localtime_r(&seconds, &tm)) return l;
        last.seconds = seconds;
        last.zone = zone;
        last.tm = tm;
        last.valid = true;
    }
    l.year = tm.tm_year + 1900;
    l.month = tm.tm_mon + 1;
    l.day = tm.tm_mday;
    l.hour = tm.tm_hour;
    l.minute = tm.tm_min;
    l.second = tm.tm_sec;
    l.hundredth = int(hundredths - floorDiv(hundredths, 100) * 100);
    return l;
}

LNINT LNDatetime::GetMonth() const {
    return local().month;
}
LNINT LNDatetime::GetDay() const {
    return local().day;
}
LNINT LNDatetime::GetYear() const {
    return local().year;
}
LNINT LNDatetime::GetHour() const {
    return local().hour;
}
LNINT LNDatetime::GetMinute() const {
    return local().minute;
}
LNINT LNDatetime::GetSecond() const {
    return local().second;
}
LNINT LNDatetime::GetHundredth() const {
    return local().hundredth;
}

LNSTATUS LNDatetime::SetDate(LNINT month, LNINT day, LNINT year) {
    if (!validDate(month, day, year)) return nsf::lnResult(LNERR_INVALID_DATETIME);
    Local l = local();
    // A null value or a date alone becomes a date alone. Only a value that already has a time
    // keeps it, through the parts taken from local() above.
    if (IsNull() || nsf::isDateOnly(td_)) {
        td_ = nsf::dateOnly(int(year), int(month), int(day));
        return LNNOERROR;
    }
    long offset = 0;
    bool dst = false;
    auto instant = instantOfLocal(int(year), int(month), int(day), l.hour, l.minute, l.second,
                                  l.hundredth, &offset, &dst);
    if (!instant) return nsf::lnResult(LNERR_INVALID_DATETIME);
    // The offset is stored as the standard one. For example, a summer tm_gmtoff of -14400 gives
    // -240 minutes, and subtracting 60 gives -300, with the DST flag set.
    td_ = nsf::timeDateFromInstant(*instant, int(offset / 60) - (dst ? 60 : 0), dst);
    return LNNOERROR;
}

LNSTATUS LNDatetime::SetTime(LNINT hour, LNINT minute, LNINT second, LNINT hundredth) {
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 ||
        hundredth < 0 || hundredth > 99)
        return nsf::lnResult(LNERR_INVALID_DATETIME);
    Local l = local();
    if (IsNull() || nsf::isTimeOnly(td_)) {
        time_t now = std::time(nullptr);
        std::tm tm{};
        localtime_r(&now, &tm);
        // Local time of day is stored as GMT ticks by subtracting today's offset, the reverse of
        // what local() does. For example, 10:00 at two hours east of GMT is stored as 08:00.
        int64_t ticks = ((hour * 60 + minute) * 60 + second) * 100 + hundredth - tm.tm_gmtoff * 100;
        ticks = ((ticks % nsf::TICKS_PER_DAY) + nsf::TICKS_PER_DAY) % nsf::TICKS_PER_DAY;
        td_ = nsf::timeOnly(uint32_t(ticks));
        return LNNOERROR;
    }
    long offset = 0;
    bool dst = false;
    auto instant = instantOfLocal(l.year, l.month, l.day, int(hour), int(minute), int(second),
                                  int(hundredth), &offset, &dst);
    if (!instant) return nsf::lnResult(LNERR_INVALID_DATETIME);
    // The zone bits hold the standard offset; the DST bit says daylight saving applies there.
    td_ = nsf::timeDateFromInstant(*instant, int(offset / 60) - (dst ? 60 : 0), dst);
    return LNNOERROR;
}

LNSTATUS LNDatetime::GetText(LNString* text) const {
    if (!text) return nsf::lnResult(LNERR_INVALID_ARGUMENT);
    *text = GetText();
    return LNNOERROR;
}

namespace {

// printf's "%0<width>d".
void appendNumber(std::string& out, int value, int width) {
    if (value >= 0 && value < 100000) {  // the usual case, without printf
        char d[5];
        int k = 0;
        do {
            d[k++] = char('0' + value % 10);
            value /= 10;
        } while (value > 0);
        for (int pad = k; pad < width; ++pad) out += '0';
        while (k > 0) out += d[--k];
        return;
    }
    // Negative values and values of 100000 or more fall back to snprintf, which applies the same
    // zero padding.
    char digits[16];
    int n = std::snprintf(digits, sizeof digits, "%0*d", width, value);
    out.append(digits, size_t(n));
}

}  // namespace

LNString LNDatetime::GetText() const {
    Local l = local();
    // An hour of -1 means local() could not convert the value, and that also gives empty text.
    if (IsNull() || l.hour < 0) return LNString();
    std::string text;
    auto date = [&] {
        appendNumber(text, l.month, 2);
        text += '/';
        appendNumber(text, l.day, 2);
        text += '/';
        appendNumber(text, l.year, 4);
    };
    auto clock = [&] {
        // Uses a twelve-hour clock: hour 0 prints as 12 AM and hour 13 as 01 PM.
        appendNumber(text, l.hour % 12 == 0 ? 12 : l.hour % 12, 2);
        text += ':';
        appendNumber(text, l.minute, 2);
        text += ':';
        appendNumber(text, l.second, 2);
        text += l.hour < 12 ? " AM" : " PM";
    };
    if (nsf::isDateOnly(td_)) {
        date();
    } else if (nsf::isTimeOnly(td_)) {
        clock();
    } else {
        date();
        text += ' ';
        clock();
    }
    return LNString(text);
}
