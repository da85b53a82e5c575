#include "platform/outlook/ole_date.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/base/tz_env.h"

namespace outlook {

namespace {

// Days from 1970-01-01 to a proleptic Gregorian date, and back (H. Hinnant's civil algorithms).
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + int64_t(doe) - 719468;
}

void civilFromDays(int64_t z, int& y, int& m, int& d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = unsigned(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = int(doy - (153 * mp + 2) / 5 + 1);
    m = int(mp < 10 ? mp + 3 : mp - 9);
    y = int(int64_t(yoe) + era * 400 + (m <= 2));
}

const int64_t kOleEpochDays = daysFromCivil(1899, 12, 30);

bool validCivil(const CivilTime& c) {
    if (c.year < 100 || c.year > 9999 || c.month < 1 || c.month > 12 || c.day < 1) return false;
    if (c.hour < 0 || c.hour > 23 || c.minute < 0 || c.minute > 59 || c.second < 0 || c.second > 59)
        return false;
    int y, m, d;
    civilFromDays(daysFromCivil(c.year, unsigned(c.month), unsigned(c.day)), y, m, d);
    return d == c.day && m == c.month;
}

CivilTime civilFromTm(const std::tm& tm) {
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

}  // namespace

std::optional<double> oleDateFromCivil(const CivilTime& c) {
    if (!validCivil(c)) return std::nullopt;
    int64_t days = daysFromCivil(c.year, unsigned(c.month), unsigned(c.day)) - kOleEpochDays;
    double fraction = (c.hour * 3600 + c.minute * 60 + c.second) / 86400.0;
    return days >= 0 ? double(days) + fraction : double(days) - fraction;
}

std::optional<CivilTime> civilFromOleDate(double oleDate) {
    if (!std::isfinite(oleDate) || oleDate < kMinOleDate || oleDate > kMaxOleDate + 1e-9)
        return std::nullopt;
    double whole = std::trunc(oleDate);
    int64_t days = int64_t(whole);
    int64_t seconds = std::llround(std::fabs(oleDate - whole) * 86400.0);
    if (seconds >= 86400) {
        // Rounded up to the next midnight: the next calendar day, whichever side of the epoch.
        ++days;
        seconds = 0;
    }
    CivilTime c;
    civilFromDays(days + kOleEpochDays, c.year, c.month, c.day);
    c.hour = int(seconds / 3600);
    c.minute = int(seconds / 60 % 60);
    c.second = int(seconds % 60);
    if (c.year > 9999) return std::nullopt;
    return c;
}

namespace {

// localtime_r reads the zone once and keeps it, also when TZ changes later; mktime reads it
// again at every call, which without TZ is a stat of /etc/localtime, two per converted mail.
// The zone is read again here only when TZ changed.
void followZone() {
    static std::mutex mutex;
    static std::string last;
    static bool read = false;
    const std::optional<std::string_view> tz = base::tzVariable();
    std::string_view zone = tz ? *tz : std::string_view("\x01");
    std::lock_guard lock(mutex);
    if (read && last == zone) return;
    tzset();
    last = zone;
    read = true;
}

std::optional<long> zoneOffset(std::time_t t) {
    std::tm tm{};
    if (!localtime_r(&t, &tm)) return std::nullopt;
    return tm.tm_gmtoff;
}

// The one instant whose local time is `c`, found from the zone's offsets a day before and a
// day after; nothing when the local time falls in a gap or occurs twice (or the zone cannot be
// read), where only mktime's own choice gives the same answer as before.
std::optional<int64_t> uniqueLocalInstant(const CivilTime& c) {
    const int64_t wall = daysFromCivil(c.year, unsigned(c.month), unsigned(c.day)) * 86400 +
                         c.hour * 3600 + c.minute * 60 + c.second;
    std::optional<long> before = zoneOffset(std::time_t(wall - 86400));
    std::optional<long> after = zoneOffset(std::time_t(wall + 86400));
    if (!before || !after) return std::nullopt;
    std::optional<int64_t> found;
    int solutions = 0;
    const int candidates = *after == *before ? 1 : 2;
    for (int i = 0; i < candidates; ++i) {
        const long offset = i == 0 ? *before : *after;
        const int64_t t = wall - offset;
        if (zoneOffset(std::time_t(t)) == offset) {
            found = t;
            ++solutions;
        }
    }
    if (solutions != 1) return std::nullopt;
    return found;
}

}  // namespace

std::optional<int64_t> localOleDateToUnix(double oleDate) {
    std::optional<CivilTime> c = civilFromOleDate(oleDate);
    if (!c) return std::nullopt;
    followZone();
    if (std::optional<int64_t> t = uniqueLocalInstant(*c)) return t;
    std::tm tm{};
    tm.tm_year = c->year - 1900;
    tm.tm_mon = c->month - 1;
    tm.tm_mday = c->day;
    tm.tm_hour = c->hour;
    tm.tm_min = c->minute;
    tm.tm_sec = c->second;
    tm.tm_isdst = -1;
    errno = 0;
    std::time_t t = std::mktime(&tm);
    if (t == std::time_t(-1) && errno != 0) return std::nullopt;
    return int64_t(t);
}

std::optional<double> unixToLocalOleDate(int64_t unixSeconds) {
    followZone();
    std::time_t t = std::time_t(unixSeconds);
    std::tm tm{};
    if (!localtime_r(&t, &tm)) return std::nullopt;
    return oleDateFromCivil(civilFromTm(tm));
}

std::optional<uint64_t> unixToFiletime(int64_t unixSeconds) {
    constexpr int64_t kEpochSeconds = int64_t(kFiletimeUnixEpoch / 10000000);
    if (unixSeconds < -kEpochSeconds) return std::nullopt;
    if (unixSeconds > int64_t((UINT64_MAX - kFiletimeUnixEpoch) / 10000000)) return std::nullopt;
    return uint64_t(unixSeconds + kEpochSeconds) * 10000000ull;
}

int64_t filetimeToUnix(uint64_t filetime) {
    return int64_t(filetime / 10000000ull) - int64_t(kFiletimeUnixEpoch / 10000000ull);
}

std::optional<uint64_t> localOleDateToFiletime(double oleDate) {
    std::optional<int64_t> t = localOleDateToUnix(oleDate);
    if (!t) return std::nullopt;
    return unixToFiletime(*t);
}

std::optional<double> filetimeToLocalOleDate(uint64_t filetime) {
    return unixToLocalOleDate(filetimeToUnix(filetime));
}

}  // namespace outlook
