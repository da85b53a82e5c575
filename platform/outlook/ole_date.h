#pragma once
// OLE automation dates, as Outlook's object model takes and gives them, and the UTC times MAPI
// stores (PtypTime: a FILETIME, 100-nanosecond intervals since 1601-01-01 UTC).
//
// An OLE automation date counts days since 1899-12-30 00:00; its fraction is the time of day,
// also before that day: -1.25 is 1899-12-29 06:00, not 1899-12-28 18:00. Its clock is the
// user's local time, so turning it into UTC needs the time zone (TZ, through the C library),
// which also says whether daylight saving time applied on that day.
#include <cstdint>
#include <optional>

namespace outlook {

// A wall-clock time without a zone.
struct CivilTime {
    int year = 1899, month = 12, day = 30;
    int hour = 0, minute = 0, second = 0;
    bool operator==(const CivilTime&) const = default;
};

// Outlook's range: 0100-01-01 to 9999-12-31.
constexpr double kMinOleDate = -657434.0;
constexpr double kMaxOleDate = 2958465.999988426;

// Civil time <-> OLE date, no zone involved. Out-of-range or invalid fields (month 13,
// February 30, second 60), NaN or a date outside the range give nothing. Whole seconds: the
// OLE date is rounded to the nearest second.
std::optional<double> oleDateFromCivil(const CivilTime& civil);
std::optional<CivilTime> civilFromOleDate(double oleDate);

// Local OLE date <-> UTC Unix seconds, through mktime / localtime_r and the process's TZ. A local
// time that falls in a daylight-saving gap is moved forward by the gap, as mktime does; one that
// occurs twice is taken as the C library chooses.
std::optional<int64_t> localOleDateToUnix(double oleDate);
std::optional<double> unixToLocalOleDate(int64_t unixSeconds);

// UTC Unix seconds <-> FILETIME.
constexpr uint64_t kFiletimeUnixEpoch = 116444736000000000ull;  // 1970-01-01 in FILETIME
std::optional<uint64_t> unixToFiletime(int64_t unixSeconds);    // nothing before 1601
int64_t filetimeToUnix(uint64_t filetime);                      // whole seconds, rounded down

// The two together: what a DATE property put stores, and what a property get returns.
std::optional<uint64_t> localOleDateToFiletime(double oleDate);
std::optional<double> filetimeToLocalOleDate(uint64_t filetime);

}  // namespace outlook
