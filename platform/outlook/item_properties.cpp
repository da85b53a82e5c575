/*
 * Maps the automation layer's DISPIDs onto the MAPI properties of one PST message and back. put
 * looks up the table rows for the item's class and DISPID and checks the variant against the first
 * row's type before changing anything. It then runs each row in turn: value rows convert and store
 * the variant, and derived rows recompute companions such as the normalized subject, recipient
 * display strings, durations and the contact e-mail lists. get reads only the first row back.
 * Recipients stay in recipients_ until prepareSave turns the ones not yet added into recipient
 * rows.
 */
#include "platform/outlook/item_properties.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <ctime>

#include "platform/outlook/hresult.h"
#include "platform/outlook/ole_date.h"
#include "platform/pst/messaging/property_tags.h"
#include "platform/pst/rtfcp/compressed_rtf.h"
#include "platform/rtf/plain_text.h"

namespace outlook {

namespace {

using pst::PropValue;

// Strips only blank, tab, CR and LF; an all-blank or empty input gives an empty string.
std::string trim(std::string_view s) {
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string_view::npos) return "";
    size_t e = s.find_last_not_of(" \t\r\n");
    return std::string(s.substr(b, e - b + 1));
}

// The loop runs while start <= size so the text after the last separator is still examined; e.g.
// "a;;b; " gives {"a","b"}, because parts that trim to nothing are dropped.
std::vector<std::string> splitList(std::string_view text, std::string_view separators) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find_first_of(separators, start);
        if (end == std::string_view::npos) end = text.size();
        std::string part = trim(text.substr(start, end - start));
        if (!part.empty()) out.push_back(std::move(part));
        start = end + 1;
    }
    return out;
}

// Puts "; " between parts and none before the first, the form the Display properties and
// MultiUnicode reads use.
std::string joinList(const std::vector<std::string>& parts) {
    std::string out;
    for (const std::string& p : parts) out += (out.empty() ? "" : "; ") + p;
    return out;
}

// Keys the derived rows compute from.
constexpr PropertyKey kApptStart = PropertyKey::lid(psetid::kAppointment, 0x820D, PropType::Time);
constexpr PropertyKey kApptEnd = PropertyKey::lid(psetid::kAppointment, 0x820E, PropType::Time);
constexpr PropertyKey kLogStart = PropertyKey::lid(psetid::kLog, 0x8706, PropType::Time);
constexpr PropertyKey kLogEnd = PropertyKey::lid(psetid::kLog, 0x8708, PropType::Time);
// updateEmailLists keeps these two in step: a bit mask of the e-mail slots holding an address, and
// the list of those slot indexes.
constexpr PropertyKey kAbpArrayType = PropertyKey::lid(psetid::kAddress, 0x8029, PropType::Int32);
constexpr PropertyKey kAbpEmailList =
    PropertyKey::lid(psetid::kAddress, 0x8028, PropType::MultiInt32);
// The first LID of the e-mail entries 1, 2 and 3 (display name; +2 type, +3 address, +4
// original display name). MS-OXOCNTC 2.2.1.2
constexpr uint32_t kEmailBase[3] = {0x8080, 0x8090, 0x80A0};
// `slot` must be 0, 1 or 2, since it indexes kEmailBase directly; e.g. slot 1 with offset 3 gives
// LID 0x8093, that slot's address.
PropertyKey emailKey(int slot, uint32_t offset) {
    return PropertyKey::lid(psetid::kAddress, kEmailBase[slot] + offset, PropType::Unicode);
}

bool is(const DispidEntry& row, const char* canonical) {
    return std::strcmp(row.canonical, canonical) == 0;
}
// True for names such as "PidLidEmail2EmailAddress": the "PidLidEmail" prefix plus "EmailAddress"
// somewhere after it.
bool isEmailAddressRow(const DispidEntry& row) {
    return std::strncmp(row.canonical, "PidLidEmail", 11) == 0 &&
           std::strstr(row.canonical, "EmailAddress") != nullptr;
}
// Reads the digit right after the 11-character "PidLidEmail" prefix: "PidLidEmail3..." gives '3' -
// '1' = 2; any other row gives -1.
int emailSlotOf(const DispidEntry& row) {
    return std::strncmp(row.canonical, "PidLidEmail", 11) == 0 ? row.canonical[11] - '1' : -1;
}

// Throws E_INVALIDARG, so a put with an out-of-range date fails before the property is stored.
uint64_t fileTimeOf(double oleDate) {
    std::optional<uint64_t> ft = localOleDateToFiletime(oleDate);
    if (!ft) throw AutomationError(hr::kInvalidArg, "date " + describe(Variant::date(oleDate)) +
                                                        " is outside Outlook's range");
    return *ft;
}

// Keeps the calendar day of the local date and zeroes the time of day.
CivilTime localMidnight(double oleDate) {
    std::optional<CivilTime> civil = civilFromOleDate(oleDate);
    if (!civil) throw AutomationError(hr::kInvalidArg, "date outside Outlook's range");
    civil->hour = civil->minute = civil->second = 0;
    return *civil;
}

// A task's start and due dates are dates without a zone: MS-OXOTASK stores the local midnight
// as if it were UTC.
uint64_t dateAsUtc(double oleDate) {
    // timegm reads the fields as UTC, so the stored FILETIME is that day's midnight in UTC
    // whatever the local zone is.
    CivilTime c = localMidnight(oleDate);
    std::tm tm{};
    tm.tm_year = c.year - 1900;
    tm.tm_mon = c.month - 1;
    tm.tm_mday = c.day;
    std::optional<uint64_t> ft = unixToFiletime(int64_t(timegm(&tm)));
    if (!ft) throw AutomationError(hr::kInvalidArg, "date outside Outlook's range");
    return *ft;
}

// Reverse of dateAsUtc: takes the UTC calendar day of the FILETIME and returns that day at
// midnight as an OLE date; nullopt when gmtime_r fails.
std::optional<double> dateFromUtcDate(uint64_t ft) {
    std::time_t t = std::time_t(filetimeToUnix(ft));
    std::tm tm{};
    if (!gmtime_r(&t, &tm)) return std::nullopt;
    return oleDateFromCivil({tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, 0, 0, 0});
}

// Dates without a time of day: the local date at midnight, written as if it were UTC.
bool isDateOnly(const DispidEntry& row) {
    return is(row, "PidLidTaskDueDate") || is(row, "PidLidTaskStartDate") ||
           is(row, "PidLidBirthdayLocal") || is(row, "PidLidWeddingAnniversaryLocal");
}

// A non-string variant reads as empty, so the address-type rule then yields "NOTES".
std::string textOf(const Variant& v) {
    return v.type() == VarType::Bstr ? v.asBstr() : std::string();
}

}  // namespace

// Needs exactly one '@', neither first nor last, and no blank, tab or '/': "a@b" passes, "@b",
// "a@" and "a@b@c" fail.
bool isInternetAddress(std::string_view a) {
    size_t at = a.find('@');
    return at != std::string_view::npos && at > 0 && at + 1 < a.size() &&
           a.find('@', at + 1) == std::string_view::npos &&
           a.find_first_of(" \t/") == std::string_view::npos;
}

// For each ';'-separated part, an address in angle brackets wins: "\"Ann\" <a@b>" gives name Ann
// and address a@b. Quotes are removed from the name, and a name left empty takes the address. A
// part without brackets is both name and address.
std::vector<pst::Recipient> parseRecipients(std::string_view text, pst::RecipientType type) {
    std::vector<pst::Recipient> out;
    for (const std::string& part : splitList(text, ";")) {
        pst::Recipient r;
        r.type = type;
        size_t lt = part.find('<');
        size_t gt = part.rfind('>');
        if (lt != std::string::npos && gt != std::string::npos && lt < gt) {
            r.address = trim(std::string_view(part).substr(lt + 1, gt - lt - 1));
            r.name = trim(std::string_view(part).substr(0, lt));
            std::erase(r.name, '"');
            if (r.name.empty()) r.name = r.address;
        } else {
            r.name = r.address = part;
        }
        r.addressType = isInternetAddress(r.address) ? "SMTP" : "NOTES";
        out.push_back(std::move(r));
    }
    return out;
}

// The prefix must be 1 to 3 letters before the first ": ". "RE: hi" gives "hi", while "Subject: x"
// (colon at 7) and ": x" (colon at 0) stay as they are. Only one prefix goes: "RE: FW: x" gives
// "FW: x".
std::string normalizedSubject(std::string_view s) {
    size_t colon = s.find(": ");
    if (colon == std::string_view::npos || colon == 0 || colon > 3) return std::string(s);
    for (size_t i = 0; i < colon; ++i)
        if (!std::isalpha(static_cast<unsigned char>(s[i]))) return std::string(s);
    return std::string(s.substr(colon + 2));
}

// data1, data2 and data3 are written low byte first and data4 is copied as is; e.g. data1
// 0x11223344 becomes bytes 44 33 22 11.
pst::Guid toPstGuid(const Guid& g) {
    pst::Guid out;
    for (int i = 0; i < 4; ++i) out.bytes[i] = uint8_t(g.data1 >> (8 * i));
    out.bytes[4] = uint8_t(g.data2);
    out.bytes[5] = uint8_t(g.data2 >> 8);
    out.bytes[6] = uint8_t(g.data3);
    out.bytes[7] = uint8_t(g.data3 >> 8);
    std::copy(std::begin(g.data4), std::end(g.data4), out.bytes.begin() + 8);
    return out;
}

ItemProperties::ItemProperties(std::shared_ptr<pst::PstStore> store, pst::Message message,
                               const std::string& messageClass)
    : store_(std::move(store)), message_(std::move(message)),
      class_(itemClassOf(messageClass)) {
    // The class goes on first. Each default whose class mask includes this class is then stored
    // through setValue, which allocates named-property tags. A null text default becomes an empty
    // string, and a nonzero number becomes true for Boolean keys.
    message_.set(pst::PidTagMessageClass, PropValue::unicode(messageClass));
    for (const ClassDefault& d : classDefaults()) {
        if (!(d.classes & uint8_t(class_))) continue;
        switch (d.key.type) {
            case PropType::Unicode:
                setValue(d.key, PropValue::unicode(d.text ? d.text : ""));
                break;
            case PropType::Boolean:
                setValue(d.key, PropValue::boolean(d.number != 0));
                break;
            default:
                setValue(d.key, PropValue::longValue(d.number));
        }
    }
}

// Only later lookups follow the new class; defaults of the new class are not applied and existing
// properties stay.
void ItemProperties::setMessageClass(const std::string& messageClass) {
    message_.set(pst::PidTagMessageClass, PropValue::unicode(messageClass));
    class_ = itemClassOf(messageClass);
}

const std::vector<DispId>& ItemProperties::dispids() const {
    return classDispids(class_);
}

// Tag keys map directly. Lid and Name keys go through the store's named-property mapping: allocate
// creates a mapping for writes, while reads and removals only look one up, so they never add a
// mapping. key.set is dereferenced for these kinds. Recipients keys have no tag and give nullopt.
std::optional<pst::PropTag> ItemProperties::tagOf(const PropertyKey& key, bool allocate) const {
    auto type = pst::PropType(uint16_t(key.type));
    switch (key.kind) {
        case PropertyKey::Kind::Tag:
            return pst::PropTag(uint16_t(key.id), type);
        case PropertyKey::Kind::Lid:
        case PropertyKey::Kind::Name: {
            pst::NamedPropKey named =
                key.kind == PropertyKey::Kind::Lid
                    ? pst::NamedPropKey::number(toPstGuid(*key.set), key.id)
                    : pst::NamedPropKey::string(toPstGuid(*key.set), key.name);
            if (allocate) return store_->namedPropertyTag(named, type);
            return store_->findNamedProperty(named, type);
        }
        case PropertyKey::Kind::Recipients:
            break;
    }
    return std::nullopt;
}

std::optional<pst::PropValue> ItemProperties::value(const PropertyKey& key) const {
    std::optional<pst::PropTag> tag = tagOf(key, false);
    // Null both when the named property was never mapped and when the message lacks it.
    return tag ? message_.get(*tag) : std::nullopt;
}

void ItemProperties::setValue(const PropertyKey& key, pst::PropValue value) {
    // Does nothing for a key with no tag, i.e. a Recipients key.
    if (std::optional<pst::PropTag> tag = tagOf(key, true)) message_.set(*tag, std::move(value));
}

void ItemProperties::removeValue(const PropertyKey& key) {
    if (std::optional<pst::PropTag> tag = tagOf(key, false)) message_.remove(*tag);
}

std::string compressedRtfBody(std::string_view rtf) {
    // The compressed bytes are returned inside a std::string, which putCompressedRtf copies back
    // into bytes.
    base::Bytes bytes = pst::compressRtf(rtf);
    return std::string(bytes.begin(), bytes.end());
}

// The same three properties as the RtfBody rows of the DISPID table.
void ItemProperties::putCompressedRtf(std::string compressed, std::string plainText) {
    // Stores the compressed RTF, marks it in sync and replaces the plain-text body in one go, with
    // no table lookup.
    message_.set(pst::PidTagRtfCompressed,
                 PropValue::binary(base::Bytes(compressed.begin(), compressed.end())));
    message_.set(pst::PidTagRtfInSync, PropValue::boolean(true));
    message_.set(pst::PidTagBody, PropValue::unicode(std::move(plainText)));
}

void ItemProperties::put(DispId id, const Variant& v) {
    // An empty row list means this class lacks the DISPID; the error names the class and the
    // DISPID in hex.
    const std::vector<const DispidEntry*>& rows = dispidRows(class_, id);
    if (rows.empty())
        throw AutomationError(hr::kMemberNotFound, std::string("a ") + itemClassName(class_) +
                                                       " has no property " +
                                                       hr::hex(uint32_t(id)));
    switch (rows.front()->varType) {  // the type check comes before any change
        case VarType::Bstr:
            // The converted value is dropped; each call stands here only for its wrong-type throw.
            v.asBstr();
            break;
        case VarType::Date:
            v.asDate();
            break;
        case VarType::Bool:
            v.asBool();
            break;
        default:
            break;
    }
    // A blank address clears the whole slot: display name, type, address and original display name
    // (offsets 0, 2, 3, 4). The provider lists are then recomputed and no row is applied.
    if (isEmailAddressRow(*rows.front()) && trim(v.asBstr()).empty()) {
        int slot = emailSlotOf(*rows.front());
        for (uint32_t offset : {0u, 2u, 3u, 4u}) removeValue(emailKey(slot, offset));
        updateEmailLists();
        return;
    }
    // Rows run in table order, so a derived row sees what earlier rows of the same put stored,
    // e.g. a duration after its start or end.
    for (const DispidEntry* row : rows) {
        if (row->role == Role::Derived) applyDerived(*row, v);
        else applyValue(*row, v);
    }
}

void ItemProperties::applyValue(const DispidEntry& row, const Variant& v) {
    const PropertyKey& key = row.key;
    // For a Recipients key the id is the recipient type; that type's list is replaced whole.
    if (key.kind == PropertyKey::Kind::Recipients) {
        auto type = pst::RecipientType(key.id);
        setRecipients(type, parseRecipients(v.asBstr(), type));
        return;
    }
    // The boolean means sent: true clears UNSENT and false sets it. With no flags yet, the start
    // is READ|UNSENT, so putting true leaves READ alone.
    if (is(row, "PidTagMessageFlags")) {
        auto flags = message_.get(pst::PidTagMessageFlags);
        int32_t f = flags ? int32_t(flags->asInt()) : pst::MSGFLAG_READ | pst::MSGFLAG_UNSENT;
        f = v.asBool() ? f & ~pst::MSGFLAG_UNSENT : f | pst::MSGFLAG_UNSENT;
        message_.set(pst::PidTagMessageFlags, PropValue::longValue(f));
        return;
    }
    if (is(row, "PidTagRtfCompressed")) {
        // The message stores the RTF; RtfInSync and Body are filled by the derived rows that
        // follow.
        message_.setRtfBody(v.asBstr());
        return;
    }
    switch (key.type) {
        case PropType::Unicode:
            setValue(key, PropValue::unicode(v.asBstr()));
            break;
        case PropType::MultiUnicode:
            // Multi-valued text splits on ';' or ','.
            setValue(key, PropValue::mvUnicode(splitList(v.asBstr(), ";,")));
            break;
        case PropType::Time:
            setValue(key, PropValue::sysTime(
                              {isDateOnly(row) ? dateAsUtc(v.asDate()) : fileTimeOf(v.asDate())}));
            break;
        case PropType::Boolean:
            setValue(key, PropValue::boolean(v.asBool()));
            break;
        case PropType::Int32:
            setValue(key, PropValue::longValue(v.asI4()));
            break;
        default:
            throw AutomationError(hr::kNotImplemented,
                                  std::string("no conversion for ") + row.canonical);
    }
}

// The rule is chosen by the row's canonical name; a companion without a rule throws E_NOTIMPL.
void ItemProperties::applyDerived(const DispidEntry& row, const Variant& v) {
    if (is(row, "PidTagNormalizedSubject") || is(row, "PidTagConversationTopic")) {
        setValue(row.key, PropValue::unicode(normalizedSubject(v.asBstr())));
    } else if (is(row, "PidTagDisplayTo")) {
        // The display string comes from recipients_, which the recipients value row has already
        // replaced in the same put.
        setValue(row.key, PropValue::unicode(displayString(pst::RecipientType::To)));
    } else if (is(row, "PidTagDisplayCc")) {
        setValue(row.key, PropValue::unicode(displayString(pst::RecipientType::Cc)));
    } else if (is(row, "PidTagDisplayBcc")) {
        setValue(row.key, PropValue::unicode(displayString(pst::RecipientType::Bcc)));
    } else if (is(row, "PidTagRtfInSync")) {
        setValue(row.key, PropValue::boolean(true));
    } else if (is(row, "PidTagBody")) {
        setValue(row.key, PropValue::unicode(rtf::plainText(v.asBstr())));
    } else if (is(row, "PidLidAppointmentDuration")) {
        updateDuration(kApptStart, kApptEnd, row.key);
    } else if (is(row, "PidLidLogDuration")) {
        updateDuration(kLogStart, kLogEnd, row.key);
    } else if (is(row, "PidLidCommonStart") || is(row, "PidLidCommonEnd")) {
        // The given local day's midnight, converted to a UTC FILETIME; e.g. 14:30 local becomes
        // 00:00 local of that day.
        CivilTime c = localMidnight(v.asDate());
        setValue(row.key, PropValue::sysTime({fileTimeOf(*oleDateFromCivil(c))}));
    } else if (std::strstr(row.canonical, "AddressType") && emailSlotOf(row) >= 0) {
        // "SMTP" or "NOTES" by the trimmed text; the display-name branch below is left empty
        // because prepareSave writes it.
        setValue(row.key,
                 PropValue::unicode(isInternetAddress(trim(textOf(v))) ? "SMTP" : "NOTES"));
    } else if (std::strstr(row.canonical, "DisplayName") && emailSlotOf(row) >= 0) {
        // Made at Save, when the full name is known.
    } else if (is(row, "PidLidAddressBookProviderArrayType") ||
               is(row, "PidLidAddressBookProviderEmailList")) {
        updateEmailLists();
    } else {
        throw AutomationError(hr::kNotImplemented,
                              std::string("no rule for the companion ") + row.canonical);
    }
}

void ItemProperties::updateDuration(const PropertyKey& start, const PropertyKey& end,
                                    const PropertyKey& out) {
    auto s = value(start), e = value(end);
    if (!s || !e) return;
    // FILETIME ticks are 100 ns, so 600,000,000 ticks make one minute. 90 minutes (54,000,000,000
    // ticks) gives 90; the division truncates toward zero, and an end before the start gives a
    // negative count. If start or end is unset, `out` keeps its value.
    int64_t ticks = int64_t(e->asTime().ticks) - int64_t(s->asTime().ticks);
    setValue(out, PropValue::longValue(int32_t(ticks / 600000000)));
}

// A slot counts only when its address (offset 3) is set. Addresses in slots 0 and 2 give bits
// 0b101 = 5 and list {0, 2}; with none, both properties are removed.
void ItemProperties::updateEmailLists() {
    int32_t bits = 0;
    std::vector<int32_t> list;
    for (int slot = 0; slot < 3; ++slot) {
        if (!value(emailKey(slot, 3))) continue;
        bits |= 1 << slot;
        list.push_back(slot);
    }
    if (list.empty()) {
        removeValue(kAbpArrayType);
        removeValue(kAbpEmailList);
        return;
    }
    setValue(kAbpArrayType, PropValue::longValue(bits));
    setValue(kAbpEmailList, PropValue::mvLong(list));
}

void ItemProperties::setRecipients(pst::RecipientType type,
                                   std::vector<pst::Recipient> recipients) {
    // The matching Display property is refreshed at once; any type other than To or Cc writes
    // DisplayBcc.
    recipients_[int32_t(type)] = std::move(recipients);
    const pst::PropTag display = type == pst::RecipientType::To   ? pst::PidTagDisplayTo
                                 : type == pst::RecipientType::Cc ? pst::PidTagDisplayCc
                                                                  : pst::PidTagDisplayBcc;
    message_.set(display, PropValue::unicode(displayString(type)));
}

// Names in list order joined by "; "; a type with no list gives an empty string.
std::string ItemProperties::displayString(pst::RecipientType type) const {
    std::vector<std::string> names;
    auto it = recipients_.find(int32_t(type));
    if (it != recipients_.end())
        for (const pst::Recipient& r : it->second) names.push_back(r.name);
    return joinList(names);
}

Variant ItemProperties::get(DispId id) const {
    const std::vector<const DispidEntry*>& rows = dispidRows(class_, id);
    if (rows.empty())
        throw AutomationError(hr::kMemberNotFound, std::string("a ") + itemClassName(class_) +
                                                       " has no property " +
                                                       hr::hex(uint32_t(id)));
    // Only the first row is read back; mirror and derived rows serve puts.
    const DispidEntry& row = *rows.front();
    if (row.key.kind == PropertyKey::Kind::Recipients)
        return Variant::bstr(displayString(pst::RecipientType(row.key.id)));
    if (is(row, "PidTagMessageFlags")) {
        auto flags = message_.get(pst::PidTagMessageFlags);
        // True only when flags exist and UNSENT is clear, so a message with no flags reads as not
        // sent.
        return Variant::boolean(flags && !(flags->asInt() & pst::MSGFLAG_UNSENT));
    }
    if (is(row, "PidTagRtfCompressed")) return Variant::bstr(message_.rtfBody().value_or(""));
    std::optional<PropValue> v = value(row.key);
    // Unset values read as an empty string, an empty Variant for times, false or 0.
    switch (row.key.type) {
        case PropType::Unicode:
            return Variant::bstr(v ? v->text() : "");
        case PropType::MultiUnicode:
            return Variant::bstr(v ? joinList(v->asStrings()) : "");
        case PropType::Time: {
            if (!v) return Variant();
            // Date-only rows read the UTC day back as a local midnight; a conversion that fails
            // gives an empty Variant.
            std::optional<double> d = isDateOnly(row) ? dateFromUtcDate(v->asTime().ticks)
                                                      : filetimeToLocalOleDate(v->asTime().ticks);
            return d ? Variant::date(*d) : Variant();
        }
        case PropType::Boolean:
            return Variant::boolean(v && v->asBool());
        case PropType::Int32:
            return Variant::i4(v ? int32_t(v->asInt()) : 0);
        default:
            return Variant();
    }
}

void ItemProperties::prepareSave() {
    if (class_ == ItemClass::Contact) {
        // Each contact slot with an address gets the display name "Full Name (a@b)", or just the
        // address when the item has no display name.
        std::string fullName = message_.get(pst::PidTagDisplayName)
                                   ? message_.get(pst::PidTagDisplayName)->text()
                                   : std::string();
        for (int slot = 0; slot < 3; ++slot) {
            auto address = value(emailKey(slot, 3));
            if (!address) continue;
            std::string a = address->text();
            setValue(emailKey(slot, 0),
                     PropValue::unicode(fullName.empty() ? a : fullName + " (" + a + ")"));
        }
    }
    // The PST library keeps rows once added: rows given after the first Save are appended.
    std::vector<pst::Recipient> all;
    // The map is ordered by type number, so lists are joined in ascending recipient type.
    for (auto& [type, list] : recipients_) all.insert(all.end(), list.begin(), list.end());
    // Only entries past the count already added become rows; each index names a position in the
    // joined list, not a particular recipient.
    for (size_t i = appliedRecipients_; i < all.size(); ++i) message_.addRecipient(all[i]);
    // max keeps the count from shrinking when the lists got shorter since the last Save.
    appliedRecipients_ = std::max(appliedRecipients_, all.size());
}

}  // namespace outlook
