/*
 * Turns one PST message into the XML of an EWS item for CreateItem, plus any attachments too large
 * to travel inside it. itemRequest chooses the element (calendar item, contact or task for
 * non-MIME items in a matching folder, else a message). It embeds the MIME content with its To, Cc
 * and Bcc headers removed, and places each attachment inline or in ItemRequest::attachments. It
 * writes the remaining properties as ExtendedProperty elements, skipping those the server computes
 * or reads from MIME, adds the NotesUNID property, and ends with the schema elements: times and
 * attendees, or recipients. The helpers all append to one growing output string, and
 * appendExtendedProperty rolls back whatever it cannot finish.
 */
#include "platform/outlook/ews/ews_items.h"

#include <unicode/ucal.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <set>

#include "platform/outlook/ews/ews_xml.h"
#include "platform/outlook/ole_date.h"
#include "platform/pst/messaging/property_tags.h"

namespace outlook::ews {

namespace {

// Our own property set.
const pst::Guid kOstrimSet = pst::guidFromString("{4F535452-494D-4E6F-7465-73554E494400}");

// Properties the server computes from others, or that have an element of their own: sending
// them as extended properties is refused (ErrorInvalidPropertySet) or ignored.
const std::set<uint16_t> kComputed = {
    0x001A,                  // PidTagMessageClass: the ItemClass element
    0x0E02, 0x0E03, 0x0E04,  // PidTagDisplayBcc/Cc/To: from the recipients
    0x0E08,                  // PidTagMessageSize
    0x0E1B,                  // PidTagHasAttachments
    0x0E1D,                  // PidTagNormalizedSubject: from the subject
    0x0FF9, 0x0FFF, 0x300B,  // record key, entry ID, search key
};

// Attachments up to this size (as base64 in their element) go in the item's CreateItem, up to the
// second figure in all; the others in CreateAttachment.
constexpr size_t kInlineAttachment = 1u << 20;
// Both limits are compared with the whole FileAttachment element, base64 and markup included. For
// example, with five elements of 0.9 MB each, the first four reach 3.6 MB inline, and the fifth
// would make 4.5 MB, so it goes to CreateAttachment. A later, smaller one may still go inline,
// because the loop goes on.
constexpr size_t kInlineAttachments = 4u << 20;

// What the server reads from the MIME content of a mail itself.
const std::set<uint16_t> kFromMime = {
    0x007D,  // PidTagTransportMessageHeaders
    0x1013,  // PidTagHtml
    0x3FDE,  // PidTagInternetCodepage
    0x1035,  // PidTagInternetMessageId
    0x1042,  // PidTagInReplyToId
};

// The body properties, which a mail whose MIME content has a body does not send again.
const std::set<uint16_t> kBodies = {
    0x1000,  // PidTagBody
    0x1009,  // PidTagRtfCompressed
    0x1013,  // PidTagHtml
    0x0E1F,  // PidTagRtfInSync
    0x1016,  // PidTagNativeBody
};

// Compared with the set GUIDs the store's name map returns for named property ids in
// isCalendarTime.
const pst::Guid kAppointmentSet = pst::guidFromString("{00062002-0000-0000-C000-000000000046}");
const pst::Guid kCommonSet = pst::guidFromString("{00062008-0000-0000-C000-000000000046}");
// The same two appointment properties that isCalendarTime keeps out of the extended properties;
// itemRequest reads them back to fill the Start and End elements.
constexpr PropertyKey kStartWhole = PropertyKey::lid(psetid::kAppointment, 0x820D, PropType::Time);
constexpr PropertyKey kEndWhole = PropertyKey::lid(psetid::kAppointment, 0x820E, PropType::Time);

// Properties a calendar item's Start, End and IsAllDayEvent set, and the time zone properties
// its StartTimeZone and EndTimeZone set: Exchange computes them from those elements.
bool isCalendarTime(const pst::PstStore& store, pst::PropTag tag) {
    // These two are plain tags below the named range, so they are matched before any name lookup.
    if (tag.id() == 0x0060 || tag.id() == 0x0061) return true;  // PidTagStartDate, EndDate
    // Any other plain tag is never a calendar time.
    if (tag.id() < pst::kFirstNamedId) return false;
    std::optional<pst::NamedPropKey> key = store.namedPropertyKey(tag.id());
    // String-named properties never match. An id with no mapping is not treated as a calendar
    // time; appendFieldUri later drops it because it has no key.
    if (!key || key->isString) return false;
    // In the common set, only these two numeric lids count as time zone properties.
    if (key->set == kCommonSet) return key->lid == 0x8516 || key->lid == 0x8517;
    if (key->set != kAppointmentSet) return false;
    switch (key->lid) {
        case 0x820D:  // PidLidAppointmentStartWhole
        case 0x820E:  // PidLidAppointmentEndWhole
        case 0x8213:  // PidLidAppointmentDuration
        case 0x8215:  // PidLidAppointmentSubType
        case 0x825E:  // PidLidAppointmentTimeZoneDefinitionStartDisplay
        case 0x825F:  // PidLidAppointmentTimeZoneDefinitionEndDisplay
            return true;
        default:
            return false;
    }
}

// Only a PT_SYSTIME value counts; any other type is treated as absent. The signed integer is read
// back as unsigned FILETIME ticks.
std::optional<uint64_t> timeOf(const ItemProperties& item, const PropertyKey& key) {
    std::optional<pst::PropValue> v = item.value(key);
    if (!v || v->type() != pst::PT_SYSTIME) return std::nullopt;
    return uint64_t(v->asInt());
}

// An all-day event, as Outlook keeps one: it starts and ends at local midnight.
bool isAllDay(uint64_t start, uint64_t end) {
    // Converts the ticks to Unix seconds and checks the wall clock in the process's local time
    // zone, not in the item's own zone.
    auto midnight = [](uint64_t ticks) {
        time_t t = time_t(filetimeToUnix(ticks));
        std::tm tm{};
        localtime_r(&t, &tm);
        return tm.tm_hour == 0 && tm.tm_min == 0 && tm.tm_sec == 0;
    };
    // Requiring end > start excludes a zero-length item, even one whose start and end are both at
    // local midnight.
    return end > start && midnight(start) && midnight(end);
}

// Writes the text of one value. For multi-valued properties, index selects the element from the
// array accessor that matches the element type. Multi-valued STRING8 elements are kept as binaries
// and decoded through string8. A type not listed writes nothing, leaving an empty Value.
void appendScalar(std::string& out, pst::PropType type, const pst::PropValue& v, size_t index,
                  bool multi) {
    char number[64];
    switch (pst::elementType(type)) {
        case pst::PT_SHORT:
        case pst::PT_LONG:
        case pst::PT_I8:
        case pst::PT_CURRENCY:
        case pst::PT_ERROR:
            // Currency and error codes are written as their raw integer, the same as the integer
            // types.
            std::snprintf(number, sizeof number, "%lld",
                          static_cast<long long>(multi ? v.asInts()[index] : v.asInt()));
            out += number;
            break;
        case pst::PT_BOOLEAN:
            out += v.asBool() ? "true" : "false";
            break;
        case pst::PT_FLOAT:
        case pst::PT_DOUBLE:
        case pst::PT_APPTIME:
            // %.17g gives enough digits for a double to read back to the same value.
            std::snprintf(number, sizeof number, "%.17g",
                          multi ? v.asDoubles()[index] : v.asDouble());
            out += number;
            break;
        case pst::PT_SYSTIME:
            out += dateTimeOfFiletime(uint64_t(multi ? v.asInts()[index] : v.asInt()));
            break;
        case pst::PT_UNICODE:
            appendEscaped(out, multi ? v.asStrings()[index] : v.asString());
            break;
        case pst::PT_STRING8:
            appendEscaped(out,
                          multi ? pst::PropValue::string8(v.asBinaries()[index]).text() : v.text());
            break;
        case pst::PT_BINARY:
            appendBase64(out, multi ? v.asBinaries()[index] : v.asBytes());
            break;
        case pst::PT_CLSID:
            // Drops the first and last characters of guidToString's braced form, which leaves the
            // 36-character GUID.
            out += pst::guidToString(multi ? v.asGuids()[index] : v.asGuid()).substr(1, 36);
            break;
        default:
            break;
    }
}

// Must use the same accessor per element type as appendScalar. Everything not listed, including
// boolean and systime arrays, is counted through asInts.
size_t valueCount(const pst::PropValue& v) {
    switch (pst::elementType(v.type())) {
        case pst::PT_FLOAT:
        case pst::PT_DOUBLE:
        case pst::PT_APPTIME:
            return v.asDoubles().size();
        case pst::PT_UNICODE:
            return v.asStrings().size();
        case pst::PT_STRING8:
        case pst::PT_BINARY:
            return v.asBinaries().size();
        case pst::PT_CLSID:
            return v.asGuids().size();
        default:
            return v.asInts().size();
    }
}

// Plain tags are written as PropertyTag in four hex digits, e.g. id 0x0037 gives "0x0037". Named
// ids are resolved through the store's name map: a string name becomes PropertyName, and a numeric
// lid becomes PropertyId in decimal, e.g. 0x8516 gives "34070". An id with no mapping sets ok to
// false and writes nothing.
void appendFieldUri(std::string& out, const pst::PstStore& store, pst::PropTag tag,
                    const char* type, bool& ok) {
    char hex[16];
    ok = true;
    if (tag.id() < pst::kFirstNamedId) {
        std::snprintf(hex, sizeof hex, "0x%04X", tag.id());
        out += "<t:ExtendedFieldURI PropertyTag=\"";
        out += hex;
    } else {
        std::optional<pst::NamedPropKey> key = store.namedPropertyKey(tag.id());
        if (!key) {
            ok = false;
            return;
        }
        out += "<t:ExtendedFieldURI PropertySetId=\"";
        out += pst::guidToString(key->set).substr(1, 36);
        if (key->isString) {
            out += "\" PropertyName=\"";
            appendEscaped(out, key->name);
        } else {
            out += "\" PropertyId=\"";
            out += std::to_string(key->lid);
        }
    }
    out += "\" PropertyType=\"";
    out += type;
    out += "\"/>";
}

// Empty when the row lacks the tag, so callers can test with empty().
std::string rowText(const pst::PropertyMap& row, pst::PropTag tag) {
    auto it = row.find(tag);
    return it == row.end() ? std::string() : it->second.text();
}

// <t:Mailbox> of a recipient row. MS-OXWSCDATA 2.2.4.31 (EmailAddressType)
void appendMailbox(std::string& out, const pst::PropertyMap& row) {
    // Name is always written, even when empty. EmailAddress and RoutingType are written only when
    // the row has them.
    out += "<t:Mailbox><t:Name>";
    appendEscaped(out, rowText(row, pst::PidTagDisplayName));
    out += "</t:Name>";
    if (std::string address = rowText(row, pst::PidTagEmailAddress); !address.empty()) {
        out += "<t:EmailAddress>";
        appendEscaped(out, address);
        out += "</t:EmailAddress>";
    }
    if (std::string type = rowText(row, pst::PidTagAddressType); !type.empty()) {
        out += "<t:RoutingType>";
        appendEscaped(out, type);
        out += "</t:RoutingType>";
    }
    out += "</t:Mailbox>";
}

// The recipient rows of one type as `list` (ToRecipients, RequiredAttendees, ...); nothing when
// there are none.
void appendRecipients(std::string& out, const pst::Message& m, pst::RecipientType type,
                      const char* list, bool attendees) {
    // The list element is opened lazily on the first matching row, so a type with no recipients
    // writes no empty list. Rows without PidTagRecipientType are skipped.
    bool open = false;
    for (const pst::PropertyMap& row : m.recipients()) {
        auto t = row.find(pst::PidTagRecipientType);
        if (t == row.end() || t->second.asInt() != int64_t(type)) continue;
        if (!open) {
            out += "<t:";
            out += list;
            out += '>';
            open = true;
        }
        if (attendees) out += "<t:Attendee>";
        appendMailbox(out, row);
        if (attendees) out += "</t:Attendee>";
    }
    if (open) {
        out += "</t:";
        out += list;
        out += '>';
    }
}

// The name falls back from the long filename to the short one, then to "attachment". A row without
// PidTagAttachDataBinary gets an empty Content.
std::string attachmentElement(const pst::PropertyMap& row) {
    auto text = [&](pst::PropTag tag) {
        auto it = row.find(tag);
        return it == row.end() ? std::string() : it->second.text();
    };
    std::string name = text(pst::PidTagAttachLongFilename);
    if (name.empty()) name = text(pst::PidTagAttachFilename);
    std::string out = "<t:FileAttachment><t:Name>";
    appendEscaped(out, name.empty() ? "attachment" : name);
    out += "</t:Name>";
    if (std::string type = text(pst::PropTag{0x370E001F}); !type.empty()) {  // PidTagAttachMimeTag
        out += "<t:ContentType>";
        appendEscaped(out, type);
        out += "</t:ContentType>";
    }
    out += "<t:Content>";
    if (auto data = row.find(pst::PidTagAttachDataBinary); data != row.end())
        appendBase64(out, data->second.asBytes());
    out += "</t:Content></t:FileAttachment>";
    return out;
}

}  // namespace

// Names the same property that sourceUnidFieldUri writes: string-named "NotesUNID" in kOstrimSet.
const pst::NamedPropKey kSourceUnidKey = pst::NamedPropKey::string(kOstrimSet, "NotesUNID");

// Built by hand rather than through appendFieldUri, so it needs no entry in the store's name map.
std::string sourceUnidFieldUri() {
    return "<t:ExtendedFieldURI PropertySetId=\"" + pst::guidToString(kOstrimSet).substr(1, 36) +
           "\" PropertyName=\"NotesUNID\" PropertyType=\"String\"/>";
}

// STRING8 and UNICODE both map to String (and to StringArray) because appendScalar writes both as
// text. nullptr for any other type makes appendExtendedProperty skip the property.
const char* ewsPropertyType(pst::PropType type) {
    switch (type) {
        case pst::PT_SHORT:
            return "Short";
        case pst::PT_LONG:
            return "Integer";
        case pst::PT_FLOAT:
            return "Float";
        case pst::PT_DOUBLE:
            return "Double";
        case pst::PT_CURRENCY:
            return "Currency";
        case pst::PT_APPTIME:
            return "ApplicationTime";
        case pst::PT_ERROR:
            return "Error";
        case pst::PT_BOOLEAN:
            return "Boolean";
        case pst::PT_I8:
            return "Long";
        case pst::PT_STRING8:
        case pst::PT_UNICODE:
            return "String";
        case pst::PT_SYSTIME:
            return "SystemTime";
        case pst::PT_CLSID:
            return "CLSID";
        case pst::PT_BINARY:
            return "Binary";
        case pst::PT_MV_SHORT:
            return "ShortArray";
        case pst::PT_MV_LONG:
            return "IntegerArray";
        case pst::PT_MV_FLOAT:
            return "FloatArray";
        case pst::PT_MV_DOUBLE:
            return "DoubleArray";
        case pst::PT_MV_CURRENCY:
            return "CurrencyArray";
        case pst::PT_MV_APPTIME:
            return "ApplicationTimeArray";
        case pst::PT_MV_I8:
            return "LongArray";
        case pst::PT_MV_STRING8:
        case pst::PT_MV_UNICODE:
            return "StringArray";
        case pst::PT_MV_SYSTIME:
            return "SystemTimeArray";
        case pst::PT_MV_CLSID:
            return "CLSIDArray";
        case pst::PT_MV_BINARY:
            return "BinaryArray";
        default:
            return nullptr;
    }
}

// Returns false and truncates out back to start when the type has no EWS name, the named id has no
// mapping, or a multi-valued property holds no values. The output therefore never keeps a
// half-written element. itemRequest ignores the result and simply omits such properties.
bool appendExtendedProperty(std::string& out, const pst::PstStore& store, pst::PropTag tag,
                            const pst::PropValue& value) {
    const char* type = ewsPropertyType(value.type());
    if (!type) return false;
    size_t start = out.size();
    out += "<t:ExtendedProperty>";
    bool ok = false;
    appendFieldUri(out, store, tag, type, ok);
    if (!ok) {
        out.resize(start);
        return false;
    }
    if (pst::isMultiValued(value.type())) {
        size_t n = valueCount(value);
        if (n == 0) {
            out.resize(start);
            return false;
        }
        out += "<t:Values>";
        for (size_t i = 0; i < n; ++i) {
            out += "<t:Value>";
            appendScalar(out, value.type(), value, i, true);
            out += "</t:Value>";
        }
        out += "</t:Values>";
    } else {
        out += "<t:Value>";
        appendScalar(out, value.type(), value, 0, false);
        out += "</t:Value>";
    }
    out += "</t:ExtendedProperty>";
    return true;
}

// The request's total text size: the item element plus every attachment element that goes
// separately.
size_t ItemRequest::bytes() const {
    size_t n = element.size();
    for (const std::string& a : attachments) n += a.size();
    return n;
}

// ICU's default zone (an IANA id) is converted to the Windows id that EWS's time zone elements
// use. Any failure, including an id that does not fit the 128-unit buffers, gives "UTC". The
// function-local static computes it once per process.
const std::string& localWindowsTimeZone() {
    static const std::string zone = [] {
        UErrorCode status = U_ZERO_ERROR;
        UChar iana[128];
        int32_t n = ucal_getDefaultTimeZone(iana, 128, &status);
        if (U_FAILURE(status) || n <= 0) return std::string("UTC");
        UChar windows[128];
        status = U_ZERO_ERROR;
        n = ucal_getWindowsTimeZoneID(iana, n, windows, 128, &status);
        if (U_FAILURE(status) || n <= 0) return std::string("UTC");
        std::string out;
        // Each UTF-16 unit is narrowed to one char.
        for (int32_t i = 0; i < n; ++i) out += char(windows[i]);  // the IDs are ASCII
        return out;
    }();
    return zone;
}

// Scans header lines up to the first empty line and drops To, Cc and Bcc (names compared
// case-insensitively) together with their folded continuation lines. A line without a colon is
// kept. For example, "To: a\r\n b\r\nSubject: x\r\n\r\nHi" becomes "Subject: x\r\n\r\nHi", with
// hasBody true. Without a blank line, at reaches the end, rest is empty and hasBody is false.
std::string mimeWithoutRecipients(std::string_view mime, bool& hasBody) {
    std::string out;
    out.reserve(mime.size());
    size_t at = 0;
    bool dropping = false;
    while (at < mime.size()) {
        size_t end = mime.find('\n', at);
        end = end == std::string_view::npos ? mime.size() : end + 1;
        std::string_view line = mime.substr(at, end - at);
        // The break leaves at on the blank line, so rest starts with the separator and it is
        // copied unchanged.
        if (line == "\r\n" || line == "\n") break;  // the end of the header block
        if (line.front() == ' ' || line.front() == '\t') {
            if (!dropping) out += line;  // a folded line goes with its field
        } else {
            size_t colon = line.find(':');
            std::string name(line.substr(0, colon == std::string_view::npos ? 0 : colon));
            for (char& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
            dropping = name == "to" || name == "cc" || name == "bcc";
            if (!dropping) out += line;
        }
        at = end;
    }
    // From the blank line on: the body, whole.
    std::string_view rest = mime.substr(std::min(at, mime.size()));
    // The separator itself is skipped, so a body made only of whitespace sets hasBody to false.
    size_t blank = rest.starts_with("\r\n") ? 2 : rest.starts_with("\n") ? 1 : 0;
    hasBody = rest.find_first_not_of(" \t\r\n", blank) != std::string_view::npos;
    out += rest;
    return out;
}

ItemRequest itemRequest(const ItemProperties& item, const base::Bytes& mime,
                        const std::string& unid, size_t mimeAttachments,
                        const std::string& folderClass) {
    const pst::Message& m = item.message();
    const pst::PstStore& store = const_cast<ItemProperties&>(item).store();
    ItemRequest r;
    r.unid = unid;
    auto cls = m.get(pst::PidTagMessageClass);
    // A message without a class is sent as IPM.Note.
    std::string messageClass = cls ? cls->text() : "IPM.Note";
    if (auto subject = m.get(pst::PidTagSubject)) r.subject = subject->text();
    const bool isMime = !mime.empty();
    // Only a non-MIME item becomes a calendar item, contact or task, and only when both its
    // message class and its folder class match. For example, IPM.Appointment in an IPF.Note folder
    // is sent as a t:Message.
    auto kind = [&](const char* itemClass, const char* folder) {
        return !isMime && messageClass.starts_with(itemClass) && folderClass.starts_with(folder);
    };
    const bool isCalendar = kind("IPM.Appointment", "IPF.Appointment");
    const bool isContact = kind("IPM.Contact", "IPF.Contact");
    const bool isTask = kind("IPM.Task", "IPF.Task");
    const char* element = isCalendar  ? "t:CalendarItem"
                          : isContact ? "t:Contact"
                          : isTask    ? "t:Task"
                                      : "t:Message";
    std::string& out = r.element;
    // Base64 grows data by 4/3, and the MIME text is the item's bulk.
    out.reserve(512 + mime.size() * 4 / 3);
    out += '<';
    out += element;
    out += '>';
    bool mimeBody = false;
    if (isMime) {
        // The recipients are stripped from the MIME content; for mails they are written below as
        // ToRecipients, CcRecipients and BccRecipients from the recipient rows.
        std::string text = mimeWithoutRecipients(
            std::string_view(reinterpret_cast<const char*>(mime.data()), mime.size()), mimeBody);
        out += "<t:MimeContent CharacterSet=\"UTF-8\">";
        appendBase64(out, base::ByteView(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
        out += "</t:MimeContent>";
    }
    out += "<t:ItemClass>";
    appendEscaped(out, messageClass);
    out += "</t:ItemClass>";
    // The attachments a mail's MIME content holds travel in it. The others go in the item's
    // own Attachments, in the same CreateItem, as long as they are small; larger ones follow
    // in a CreateAttachment of their own, so that a batch of items stays one request.
    const std::vector<pst::PropertyMap>& rows = m.attachments();
    size_t inlineBytes = 0;
    bool opened = false;
    // The first mimeAttachments rows already travel in the MIME content and are skipped. min keeps
    // a count larger than the row list from starting past its end.
    for (size_t i = isMime ? std::min(mimeAttachments, rows.size()) : 0; i < rows.size(); ++i) {
        std::string a = attachmentElement(rows[i]);
        if (a.size() > kInlineAttachment || inlineBytes + a.size() > kInlineAttachments) {
            r.attachments.push_back(std::move(a));
            continue;
        }
        if (!opened) out += "<t:Attachments>";
        opened = true;
        inlineBytes += a.size();
        out += a;
    }
    if (opened) out += "</t:Attachments>";
    for (const auto& [tag, value] : m.properties()) {
        // A mail whose MIME has a body sends no body properties again, so the server reads the
        // body only from MIME.
        if (kComputed.count(tag.id()) || (isMime && kFromMime.count(tag.id()))) continue;
        if (mimeBody && kBodies.count(tag.id())) continue;
        if (isCalendar && isCalendarTime(store, tag)) continue;
        appendExtendedProperty(out, store, tag, value);
    }
    // The UNID is written after the message's own properties, as one more extended property.
    if (!unid.empty()) {
        out += "<t:ExtendedProperty>" + sourceUnidFieldUri() + "<t:Value>";
        appendEscaped(out, unid);
        out += "</t:Value></t:ExtendedProperty>";
    }
    // After the extended properties, in the schema's order.
    if (isCalendar) {
        // Start, End and IsAllDayEvent are written only when the start is a system time. Without
        // an end, IsAllDayEvent is "false" and no End is written.
        std::optional<uint64_t> start = timeOf(item, kStartWhole), end = timeOf(item, kEndWhole);
        if (start) {
            out += "<t:Start>" + dateTimeOfFiletime(*start) + "</t:Start>";
            if (end) out += "<t:End>" + dateTimeOfFiletime(*end) + "</t:End>";
            out += std::string("<t:IsAllDayEvent>") +
                   (end && isAllDay(*start, *end) ? "true" : "false") + "</t:IsAllDayEvent>";
        }
        // For calendar items, To rows become required attendees, Cc optional ones and Bcc
        // resources.
        appendRecipients(out, m, pst::RecipientType::To, "RequiredAttendees", true);
        appendRecipients(out, m, pst::RecipientType::Cc, "OptionalAttendees", true);
        appendRecipients(out, m, pst::RecipientType::Bcc, "Resources", true);
        if (start) {
            // The times are instants; the zone says in which local clock they were entered, so
            // that Outlook shows the appointment as it was meant.
            const std::string zone = escaped(localWindowsTimeZone());
            out += "<t:StartTimeZone Id=\"" + zone + "\"/>";
            if (end) out += "<t:EndTimeZone Id=\"" + zone + "\"/>";
        }
    } else if (!isContact && !isTask) {
        // Contacts and tasks get no recipient lists.
        appendRecipients(out, m, pst::RecipientType::To, "ToRecipients", false);
        appendRecipients(out, m, pst::RecipientType::Cc, "CcRecipients", false);
        appendRecipients(out, m, pst::RecipientType::Bcc, "BccRecipients", false);
    }
    out += "</";
    out += element;
    out += '>';
    return r;
}

}  // namespace outlook::ews
