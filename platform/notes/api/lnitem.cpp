/*
 * Gives indexed and joined access to the decoded values that LNNote::GetItem stores in the typed
 * item views. An index outside [0, GetCount()) reports LNERR_INDEX_OUT_OF_RANGE through lnResult
 * and yields an empty or zero value. The GetText forms concatenate each value's bytes with the
 * separator between neighbours, so an empty list gives an empty string.
 */
#include "platform/notes/api/lnitem.h"

#include "platform/notes/api/lninternal.h"

LNString LNText::operator[](LNINT index) const {
    if (index < 0 || index >= GetCount()) {
        nsf::lnResult(LNERR_INDEX_OUT_OF_RANGE);
        return LNString();
    }
    return values_[size_t(index)];
}

LNSTATUS LNText::GetText(LNString* text, const LNString& separator) const {
    if (!text) return nsf::lnResult(LNERR_INVALID_ARGUMENT);
    std::string joined;
    for (size_t i = 0; i < values_.size(); ++i) {
        // The separator goes only between values: {"a","b","c"} with ";" gives "a;b;c", and a
        // single value gets none.
        if (i) joined += separator.GetBytes();
        joined += values_[i].GetBytes();
    }
    *text = LNString(joined);
    return LNNOERROR;
}

double LNNumbers::operator[](LNINT index) const {
    if (index < 0 || index >= GetCount()) {
        nsf::lnResult(LNERR_INDEX_OUT_OF_RANGE);
        return 0;
    }
    return values_[size_t(index)];
}

LNDatetime LNDatetimes::operator[](LNINT index) const {
    if (index < 0 || index >= GetCount()) {
        nsf::lnResult(LNERR_INDEX_OUT_OF_RANGE);
        return LNDatetime();
    }
    return values_[size_t(index)];
}

LNSTATUS LNDatetimes::GetText(LNString* text, const LNString& separator) const {
    if (!text) return nsf::lnResult(LNERR_INVALID_ARGUMENT);
    std::string joined;
    for (size_t i = 0; i < values_.size(); ++i) {
        if (i) joined += separator.GetBytes();
        joined += values_[i].GetText().GetBytes();
    }
    *text = LNString(joined);
    return LNNOERROR;
}
