#pragma once
// LNDatetime: a TIMEDATE seen as a Notes client shows it. The parts and the text are in the
// machine's local time zone (TZ), converted from the TIMEDATE's GMT instant; the zone recorded
// in the TIMEDATE does not change them. A date without a time (ALLDAY) shows its date alone and
// has the time parts 0; a value with neither date nor time is null and its text is "".
#include "platform/notes/api/lnstatus.h"
#include "platform/notes/api/lnstring.h"
#include "platform/notes/api/timedate.h"

class LNDatetime {
public:
    LNDatetime() = default;
    explicit LNDatetime(const nsf::TIMEDATE& td) : td_(td) {}

    // Local parts; -1 when the value has no such part.
    LNINT GetMonth() const;
    LNINT GetDay() const;
    LNINT GetYear() const;
    LNINT GetHour() const;
    LNINT GetMinute() const;
    LNINT GetSecond() const;
    LNINT GetHundredth() const;

    // Set the local date (keeping the local time of day) and the local time of day (keeping the
    // date; without a date the value becomes a time alone). The zone bits become the machine's.
    LNSTATUS SetDate(LNINT month, LNINT day, LNINT year);
    LNSTATUS SetTime(LNINT hour, LNINT minute, LNINT second, LNINT hundredth = 0);

    // "03/15/2008 10:04:05 AM"; "03/15/2008" for a date alone; "10:04:05 AM" for a time alone.
    LNSTATUS GetText(LNString* text) const;
    LNString GetText() const;

    LNBOOL IsNull() const { return nsf::isDateOnly(td_) && nsf::isTimeOnly(td_); }
    const nsf::TIMEDATE& GetTIMEDATE() const { return td_; }
    bool operator==(const LNDatetime&) const = default;

private:
    struct Local {
        int year = -1, month = -1, day = -1, hour = -1, minute = -1, second = -1, hundredth = -1;
    };
    Local local() const;

    nsf::TIMEDATE td_;
};
