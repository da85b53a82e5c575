#pragma once
// Items of a note: LNItem with its raw value, and the typed views LNText, LNNumbers and
// LNDatetimes that LNNote::GetItem fills. A value that does not decode makes GetItem fail with
// LNERR_ITEM_DAMAGED; a wrong type with LNERR_ITEM_WRONG_TYPE.
#include <memory>
#include <vector>

#include "platform/base/bytes.h"
#include "platform/notes/api/lndatetime.h"
#include "platform/notes/api/lnstatus.h"
#include "platform/notes/api/lnstring.h"

// Item types as the C API numbers them (TYPE_xxx of itemvalue.h).
using LNITEMTYPE = uint16_t;
enum : LNITEMTYPE {
    LNITEMTYPE_RICHTEXT = 0x0001,
    LNITEMTYPE_NUMBERS = 0x0300,
    LNITEMTYPE_NUMBER_RANGE = 0x0301,
    LNITEMTYPE_DATETIME = 0x0400,
    LNITEMTYPE_DATETIMES = 0x0401,
    LNITEMTYPE_TEXT = 0x0500,
    LNITEMTYPE_TEXT_LIST = 0x0501,
    LNITEMTYPE_OBJECT = 0x0800,
    LNITEMTYPE_MIME_PART = 0x0019,
};

class LNItem {
public:
    LNItem() = default;
    LNString GetName() const { return name_; }
    LNITEMTYPE GetType() const { return type_; }
    uint16_t GetFlags() const { return flags_; }
    LNINT GetValueSize() const { return value_ ? LNINT(value_->size()) : 0; }
    // The value in Notes' encoding, without the type WORD.
    base::ByteView GetValue() const { return value_ ? base::ByteView(*value_) : base::ByteView(); }
    LNBOOL IsNull() const { return !value_; }

protected:
    friend class LNNote;
    friend class LNNotesSession;
    LNString name_;
    LNITEMTYPE type_ = 0;
    uint16_t flags_ = 0;
    std::shared_ptr<const base::Bytes> value_;
};

// Text and text-list items.
class LNText : public LNItem {
public:
    LNINT GetCount() const { return LNINT(values_.size()); }
    LNString operator[](LNINT index) const;
    // The values joined by `separator`.
    LNSTATUS GetText(LNString* text, const LNString& separator = ";") const;

private:
    friend class LNNote;
    friend class LNNotesSession;
    std::vector<LNString> values_;
};

// Number and number-list items (the list part; range pairs are not listed).
class LNNumbers : public LNItem {
public:
    LNINT GetCount() const { return LNINT(values_.size()); }
    double operator[](LNINT index) const;

private:
    friend class LNNote;
    std::vector<double> values_;
};

// Date/time and date/time-list items (the list part; range pairs are not listed).
class LNDatetimes : public LNItem {
public:
    LNINT GetCount() const { return LNINT(values_.size()); }
    LNDatetime operator[](LNINT index) const;
    // Each value's LNDatetime text, joined by `separator`.
    LNSTATUS GetText(LNString* text, const LNString& separator = ";") const;

private:
    friend class LNNote;
    std::vector<LNDatetime> values_;
};
