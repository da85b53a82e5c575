#pragma once
// TIMEDATE (global.h), Notes' binary date and time: two DWORDs, stored little-endian.
//   Innards[0]  hundredths of a second since midnight GMT, or ALLDAY for a date without a time
//   Innards[1]  bits 0-23   Julian day number of the GMT date, or the whole DWORD ANYDAY for a
//                           time without a date
//               bits 24-27  hours of the zone's offset from GMT
//               bits 28-29  quarter hours of that offset
//               bit 30      1 = the zone lies east of GMT
//               bit 31      1 = the zone observes daylight-saving time
// The zone bits record where the value was made; the instant itself is always GMT.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/bytes.h"

namespace nsf {

// Wildcards of misc.h: ALLDAY in the time DWORD, ANYDAY in the date DWORD.
constexpr uint32_t ALLDAY = 0xFFFFFFFF;
constexpr uint32_t ANYDAY = 0xFFFFFFFF;

constexpr uint32_t TICKS_PER_DAY = 8640000;  // hundredths of a second
constexpr int64_t JULIAN_DAY_OF_1970_01_01 = 2440588;

struct TIMEDATE {
    uint32_t Innards[2] = {ALLDAY, ANYDAY};
    bool operator==(const TIMEDATE&) const = default;
};

int64_t julianDayFromCivil(int year, int month, int day);
void civilFromJulianDay(int64_t julianDay, int& year, int& month, int& day);

bool isDateOnly(const TIMEDATE& td);  // time DWORD is ALLDAY
bool isTimeOnly(const TIMEDATE& td);  // date DWORD is ANYDAY
// Both wildcards, or bits that no date or time could have (ticks beyond one day).
bool isValidTimeDate(const TIMEDATE& td);

// The zone of the value: offset from GMT in minutes, positive east of GMT.
int zoneOffsetMinutes(const TIMEDATE& td);
bool observesDaylightSaving(const TIMEDATE& td);

// A full date and time from an instant, with the zone bits to record.
TIMEDATE timeDateFromInstant(int64_t unixHundredths, int zoneOffsetMinutes = 0, bool dst = false);
TIMEDATE dateOnly(int year, int month, int day);
TIMEDATE timeOnly(uint32_t ticksSinceMidnightGmt);

// The instant of a full date and time in hundredths of a second since 1970-01-01 GMT;
// none for wildcards and invalid values.
std::optional<int64_t> unixHundredths(const TIMEDATE& td);

base::Bytes encodeTimeDate(const TIMEDATE& td);
void writeTimeDate(base::ByteWriter& out, const TIMEDATE& td);
TIMEDATE readTimeDate(base::ByteReader& in);

// ISO 8601 forms used by nsfgen: "2008-03-15T10:04:05-05:00" (zone "Z" or +hh:mm; hundredths
// as ".25"), a date "2008-03-15", a time "T10:04:05Z". A full form keeps its offset in the zone
// bits. formatIso gives the same forms back, the instant shown in the recorded zone.
std::optional<TIMEDATE> parseIso(std::string_view text, bool dst = false);
std::string formatIso(const TIMEDATE& td);

}  // namespace nsf
