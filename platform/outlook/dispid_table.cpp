/*
 * Holds the per-class mapping from late-bound DISPIDs to MAPI property keys as three constexpr
 * tables: property rows with their role, defaults set on a new item, and method rows. Lookups go
 * through classIndex, which builds one index per item class on first use from kTable; dispidRows
 * and classDispids both read that cached index and hand out references into it, so callers keep no
 * copies. The text helpers (toString, propTypeName, describe, itemClassName, the
 * anonymous-namespace labels) turn keys, GUIDs and enums into readable text. dispidTableMarkdown
 * uses those helpers to render all three tables.
 */
#include "platform/outlook/dispid_table.h"

#include <array>
#include <cctype>
#include <cstdio>
#include <map>

namespace outlook {

namespace {

using K = PropertyKey;
using P = PropType;
using V = VarType;
using R = Role;

// Each ItemClass as its bit, so rows can OR several classes into DispidEntry::classes. kAllClasses
// (31) is 1|2|4|8|16, and kNonMailClasses (30) is the same mask without Message's bit.
constexpr uint8_t kMsg = uint8_t(ItemClass::Message);
constexpr uint8_t kAppt = uint8_t(ItemClass::Appointment);
constexpr uint8_t kTask = uint8_t(ItemClass::Task);
constexpr uint8_t kJrnl = uint8_t(ItemClass::Journal);
constexpr uint8_t kCont = uint8_t(ItemClass::Contact);

// Shorthands that keep each kTable row on a few lines. Each LID helper fixes its property set.
// They are constexpr so kTable can be built at compile time. The key stores the address of the
// psetid constant, which has static storage, so the pointer stays valid.
constexpr K tag(uint16_t id, P type) {
    return K::tag(id, type);
}
constexpr K appt(uint32_t lid, P type) {
    return K::lid(psetid::kAppointment, lid, type);
}
constexpr K task(uint32_t lid, P type) {
    return K::lid(psetid::kTask, lid, type);
}
constexpr K addr(uint32_t lid, P type) {
    return K::lid(psetid::kAddress, lid, type);
}
constexpr K common(uint32_t lid, P type) {
    return K::lid(psetid::kCommon, lid, type);
}
constexpr K log(uint32_t lid, P type) {
    return K::lid(psetid::kLog, lid, type);
}

// The e-mail entries of a contact (MS-OXOCNTC 2.2.1.2): address, type, display name and
// original display name of slot 1, 2 or 3 move together.
// clang-format off
#define OSTRIM_EMAIL_ROWS(DISPID, N, BASE, BIT, INDEX)                                          \
    {kCont, DISPID, V::Bstr, R::Value, addr(BASE + 3, P::Unicode),                              \
     "PidLidEmail" #N "EmailAddress",                                                           \
     "the address; an empty text leaves the whole e-mail entry out"},                           \
    {kCont, DISPID, V::Bstr, R::Derived, addr(BASE + 2, P::Unicode),                            \
     "PidLidEmail" #N "AddressType",                                                            \
     "\"SMTP\" for an Internet address (local@domain, no blank, no \"/\"), else \"NOTES\""},  \
    {kCont, DISPID, V::Bstr, R::Derived, addr(BASE + 0, P::Unicode),                            \
     "PidLidEmail" #N "DisplayName",                                                            \
     "at Save: full name + \" (\" + address + \")\", or the address alone"},                   \
    {kCont, DISPID, V::Bstr, R::Mirror, addr(BASE + 4, P::Unicode),                             \
     "PidLidEmail" #N "OriginalDisplayName", "the address (MS-OXOCNTC 2.2.1.2.4)"},             \
    {kCont, DISPID, V::Bstr, R::Derived, addr(0x8029, P::Int32),                                \
     "PidLidAddressBookProviderArrayType", "bit " #BIT " set while the entry holds an address"}, \
    {kCont, DISPID, V::Bstr, R::Derived, addr(0x8028, P::MultiInt32),                           \
     "PidLidAddressBookProviderEmailList", "holds " #INDEX " while the entry holds an address"}
// clang-format on

constexpr DispidEntry kTable[] = {
    // Common to every item class.
    {kAllClasses, 0x0, V::Bstr, R::Value, tag(0x0037, P::Unicode), "PidTagSubject",
     "the default property"},
    {kAllClasses, 0x0, V::Bstr, R::Derived, tag(0x0E1D, P::Unicode), "PidTagNormalizedSubject",
     "the subject without a prefix of up to 3 characters and \": \" (MS-OXCMSG 2.2.1.10)"},
    {kAllClasses, 0x0, V::Bstr, R::Derived, tag(0x0070, P::Unicode), "PidTagConversationTopic",
     "the normalized subject"},
    {kAllClasses, 0xB, V::Bstr, R::Value, tag(0x1000, P::Unicode), "PidTagBody",
     "plain body; read back after only 0x45 was set it gives the RTF's text"},
    {kAllClasses, 0xD, V::Bstr, R::Value,
     K::named(psetid::kPublicStrings, "Keywords", P::MultiUnicode), "PidNameKeywords",
     "one category per value: the text is split at \";\" and \",\", blanks trimmed, "
     "empty parts dropped"},
    {kAllClasses, 0x32, V::Bstr, R::Value, tag(0x0C1F, P::Unicode), "PidTagSenderEmailAddress", ""},
    {kNonMailClasses, 0x32, V::Bstr, R::Mirror, tag(0x0065, P::Unicode),
     "PidTagSentRepresentingEmailAddress", "Outlook shows the organizer or owner from it"},
    {kAllClasses, 0x34, V::Bstr, R::Value, tag(0x0C1A, P::Unicode), "PidTagSenderName", ""},
    {kNonMailClasses, 0x34, V::Bstr, R::Mirror, tag(0x0042, P::Unicode),
     "PidTagSentRepresentingName", ""},
    {kAllClasses, 0x40, V::Bstr, R::Value, K::recipients(1), "PidTagRecipientType",
     "one To row per name of the \";\"-separated text: PidTagDisplayName, PidTagEmailAddress, "
     "PidTagAddressType (as for contact e-mail), PidTagRecipientType 1"},
    {kAllClasses, 0x40, V::Bstr, R::Derived, tag(0x0E04, P::Unicode), "PidTagDisplayTo",
     "the To names joined by \"; \""},
    {kAllClasses, 0x41, V::Bool, R::Value, tag(0x0E07, P::Int32), "PidTagMessageFlags",
     "true clears mfUnsent (0x8), false sets it; other flags are kept (MS-OXCMSG 2.2.1.6)"},
    {kAllClasses, 0x17, V::I4, R::Value, tag(0x0017, P::Int32), "PidTagImportance",
     "0 low, 1 normal, 2 high"},
    {kAllClasses, 0x45, V::Bstr, R::Value, tag(0x1009, P::Binary), "PidTagRtfCompressed",
     "the RTF text, stored compressed (MS-OXRTFCP)"},
    {kAllClasses, 0x45, V::Bstr, R::Derived, tag(0x0E1F, P::Boolean), "PidTagRtfInSync",
     "true: the plain body was made from this RTF"},
    {kAllClasses, 0x45, V::Bstr, R::Derived, tag(0x1000, P::Unicode), "PidTagBody",
     "the RTF's plain text (rtf::plainText), until 0xB is set again"},

    // Mail: the sender triples, the other recipient types and the two times, in the same way.
    {kMsg, 0x31, V::Bstr, R::Value, tag(0x0C1E, P::Unicode), "PidTagSenderAddressType",
     "\"SMTP\" for an Internet address, else \"NOTES\" (the transfer decides)"},
    {kMsg, 0x35, V::Bstr, R::Value, tag(0x0064, P::Unicode), "PidTagSentRepresentingAddressType",
     ""},
    {kMsg, 0x36, V::Bstr, R::Value, tag(0x0065, P::Unicode), "PidTagSentRepresentingEmailAddress",
     "sent on behalf of"},
    {kMsg, 0x37, V::Bstr, R::Value, tag(0x0042, P::Unicode), "PidTagSentRepresentingName", ""},
    {kMsg, 0x38, V::Date, R::Value, tag(0x0039, P::Time), "PidTagClientSubmitTime", "sent time"},
    {kMsg, 0x39, V::Date, R::Value, tag(0x0E06, P::Time), "PidTagMessageDeliveryTime",
     "received time"},
    {kMsg, 0x42, V::Bstr, R::Value, K::recipients(2), "PidTagRecipientType",
     "Cc rows, as for 0x40"},
    {kMsg, 0x42, V::Bstr, R::Derived, tag(0x0E03, P::Unicode), "PidTagDisplayCc", ""},
    {kMsg, 0x43, V::Bstr, R::Value, K::recipients(3), "PidTagRecipientType",
     "Bcc rows, as for 0x40"},
    {kMsg, 0x43, V::Bstr, R::Derived, tag(0x0E02, P::Unicode), "PidTagDisplayBcc", ""},

    // Appointment (MS-OXOCAL 2.2.1).
    {kAppt, 0x60040042, V::Date, R::Value, appt(0x820D, P::Time), "PidLidAppointmentStartWhole",
     "start, UTC"},
    {kAppt, 0x60040042, V::Date, R::Mirror, tag(0x0060, P::Time), "PidTagStartDate", ""},
    {kAppt, 0x60040042, V::Date, R::Mirror, common(0x8516, P::Time), "PidLidCommonStart", ""},
    {kAppt, 0x60040042, V::Date, R::Derived, appt(0x8213, P::Int32), "PidLidAppointmentDuration",
     "minutes from start to end, once both are set"},
    {kAppt, 0x6004000A, V::Date, R::Value, appt(0x820E, P::Time), "PidLidAppointmentEndWhole",
     "end, UTC"},
    {kAppt, 0x6004000A, V::Date, R::Mirror, tag(0x0061, P::Time), "PidTagEndDate", ""},
    {kAppt, 0x6004000A, V::Date, R::Mirror, common(0x8517, P::Time), "PidLidCommonEnd", ""},
    {kAppt, 0x6004000A, V::Date, R::Derived, appt(0x8213, P::Int32), "PidLidAppointmentDuration",
     "minutes from start to end, once both are set"},
    {kAppt, 0x60040049, V::Bstr, R::Value, appt(0x8208, P::Unicode), "PidLidLocation", ""},

    // Task (MS-OXOTASK 2.2.2.2).
    {kTask, 0x60040011, V::Date, R::Value, task(0x8105, P::Time), "PidLidTaskDueDate",
     "the local date at midnight, written as if it were UTC (a date without a zone)"},
    {kTask, 0x60040011, V::Date, R::Derived, common(0x8517, P::Time), "PidLidCommonEnd",
     "the UTC instant of that local midnight"},
    {kTask, 0x60040020, V::Date, R::Value, task(0x8104, P::Time), "PidLidTaskStartDate",
     "the local date at midnight, written as if it were UTC (a date without a zone)"},
    {kTask, 0x60040020, V::Date, R::Derived, common(0x8516, P::Time), "PidLidCommonStart",
     "the UTC instant of that local midnight"},

    // Journal entry (MS-OXOJRNL 2.2.1).
    {kJrnl, 0x16, V::Date, R::Value, log(0x8708, P::Time), "PidLidLogEnd",
     "the diary date: an entry without a length"},
    {kJrnl, 0x16, V::Date, R::Mirror, common(0x8517, P::Time), "PidLidCommonEnd", ""},
    {kJrnl, 0x16, V::Date, R::Derived, log(0x8707, P::Int32), "PidLidLogDuration",
     "minutes from start to end, once both are set"},
    {kJrnl, 0x29, V::Date, R::Value, tag(0x3007, P::Time), "PidTagCreationTime",
     "the Notes creation time; Save keeps it instead of stamping the time of saving"},
    {kJrnl, 0x6004000D, V::Date, R::Value, log(0x8706, P::Time), "PidLidLogStart",
     "the diary date"},
    {kJrnl, 0x6004000D, V::Date, R::Mirror, common(0x8516, P::Time), "PidLidCommonStart", ""},
    {kJrnl, 0x6004000D, V::Date, R::Derived, log(0x8707, P::Int32), "PidLidLogDuration",
     "minutes from start to end, once both are set"},

    // Contact (MS-OXOCNTC 2.2.1). The Notes field each DISPID receives is in the note.
    {kCont, 0x3A41, V::Date, R::Value, tag(0x3A41, P::Time), "PidTagWeddingAnniversary",
     "Anniversary: the UTC instant of the local midnight, as an all-day date"},
    {kCont, 0x3A41, V::Date, R::Mirror, addr(0x80DF, P::Time), "PidLidWeddingAnniversaryLocal",
     "the local date at midnight, written as if it were UTC"},
    {kCont, 0x3A42, V::Date, R::Value, tag(0x3A42, P::Time), "PidTagBirthday",
     "Birthday: the UTC instant of the local midnight, as an all-day date"},
    {kCont, 0x3A42, V::Date, R::Mirror, addr(0x80DE, P::Time), "PidLidBirthdayLocal",
     "the local date at midnight, written as if it were UTC"},
    {kCont, 0x60040004, V::Bstr, R::Value, tag(0x3A30, P::Unicode), "PidTagAssistant", "Assistant"},
    {kCont, 0x6004000A, V::Bstr, R::Value, tag(0x3A08, P::Unicode), "PidTagBusinessTelephoneNumber",
     "OfficePhoneNumber"},
    {kCont, 0x6004000C, V::Bstr, R::Value, addr(0x801B, P::Unicode), "PidLidWorkAddress",
     "BusinessAddress: the whole business address as one text"},
    {kCont, 0x6004000E, V::Bstr, R::Value, addr(0x8046, P::Unicode), "PidLidWorkAddressCity",
     "OfficeCity"},
    {kCont, 0x6004000E, V::Bstr, R::Mirror, tag(0x3A27, P::Unicode), "PidTagLocality",
     "the business address is the mailing address"},
    {kCont, 0x60040010, V::Bstr, R::Value, addr(0x8049, P::Unicode), "PidLidWorkAddressCountry",
     "OfficeCountry"},
    {kCont, 0x60040010, V::Bstr, R::Mirror, tag(0x3A26, P::Unicode), "PidTagCountry", ""},
    {kCont, 0x60040012, V::Bstr, R::Value, addr(0x8048, P::Unicode), "PidLidWorkAddressPostalCode",
     "OfficeZIP"},
    {kCont, 0x60040012, V::Bstr, R::Mirror, tag(0x3A2A, P::Unicode), "PidTagPostalCode", ""},
    {kCont, 0x60040016, V::Bstr, R::Value, addr(0x8047, P::Unicode), "PidLidWorkAddressState",
     "OfficeState"},
    {kCont, 0x60040016, V::Bstr, R::Mirror, tag(0x3A28, P::Unicode), "PidTagStateOrProvince", ""},
    {kCont, 0x60040018, V::Bstr, R::Value, addr(0x8045, P::Unicode), "PidLidWorkAddressStreet",
     "OfficeStreetAddress"},
    {kCont, 0x60040018, V::Bstr, R::Mirror, tag(0x3A29, P::Unicode), "PidTagStreetAddress", ""},
    {kCont, 0x6004001A, V::Bstr, R::Value, tag(0x3A24, P::Unicode), "PidTagBusinessFaxNumber",
     "OfficeFAXPhoneNumber"},
    {kCont, 0x60040024, V::Bstr, R::Value, tag(0x3A58, P::MultiUnicode), "PidTagChildrensNames",
     "Children: one name per value, split as the categories"},
    {kCont, 0x6004002D, V::Bstr, R::Value, tag(0x3A16, P::Unicode), "PidTagCompanyName",
     "CompanyName"},
    {kCont, 0x60040033, V::Bstr, R::Value, tag(0x3A18, P::Unicode), "PidTagDepartmentName",
     "Department"},
    OSTRIM_EMAIL_ROWS(0x60040035, 1, 0x8080, 0x1, 0),
    OSTRIM_EMAIL_ROWS(0x6004003B, 3, 0x80A0, 0x4, 2),
    {kCont, 0x60040043, V::Bstr, R::Value, tag(0x3A1F, P::Unicode), "PidTagOtherTelephoneNumber",
     "MiscPhone1"},
    {kCont, 0x6004004D, V::Bstr, R::Value, tag(0x3A06, P::Unicode), "PidTagGivenName", "FirstName"},
    {kCont, 0x60040051, V::Bstr, R::Value, tag(0x3001, P::Unicode), "PidTagDisplayName",
     "FullName"},
    {kCont, 0x60040051, V::Bstr, R::Mirror, addr(0x8005, P::Unicode), "PidLidFileUnder",
     "filed under the full name (PidLidFileUnderId 0x3001)"},
    {kCont, 0x6004005D, V::Bstr, R::Value, addr(0x801A, P::Unicode), "PidLidHomeAddress",
     "HomeAddress: the whole home address as one text"},
    {kCont, 0x6004006B, V::Bstr, R::Value, tag(0x3A25, P::Unicode), "PidTagHomeFaxNumber",
     "HomeFAXPhoneNumber"},
    {kCont, 0x60040077, V::Bstr, R::Value, tag(0x3A17, P::Unicode), "PidTagTitle",
     "JobTitle (PidTagTitle is the job title)"},
    {kCont, 0x60040083, V::Bstr, R::Value, tag(0x3A11, P::Unicode), "PidTagSurname", "LastName"},
    OSTRIM_EMAIL_ROWS(0x60040086, 2, 0x8090, 0x2, 1),
    {kCont, 0x60040094, V::Bstr, R::Value, tag(0x3A4E, P::Unicode), "PidTagManagerName", "Manager"},
    {kCont, 0x60040096, V::Bstr, R::Value, tag(0x3A44, P::Unicode), "PidTagMiddleName",
     "MiddleInitial"},
    {kCont, 0x60040098, V::Bstr, R::Value, tag(0x3A1C, P::Unicode), "PidTagMobileTelephoneNumber",
     "CellPhoneNumber"},
    {kCont, 0x6004009E, V::Bstr, R::Value, tag(0x3A4F, P::Unicode), "PidTagNickname", "ShortName"},
    {kCont, 0x600400A6, V::Bstr, R::Value, tag(0x3A5F, P::Unicode), "PidTagOtherAddressCity",
     "OtherCity"},
    {kCont, 0x600400A8, V::Bstr, R::Value, tag(0x3A60, P::Unicode), "PidTagOtherAddressCountry",
     "OtherCountry"},
    {kCont, 0x600400AA, V::Bstr, R::Value, tag(0x3A61, P::Unicode), "PidTagOtherAddressPostalCode",
     "OtherZip"},
    {kCont, 0x600400AE, V::Bstr, R::Value, tag(0x3A62, P::Unicode),
     "PidTagOtherAddressStateOrProvince", "OtherState"},
    {kCont, 0x600400B0, V::Bstr, R::Value, tag(0x3A63, P::Unicode), "PidTagOtherAddressStreet",
     "OtherStreetAddress"},
    {kCont, 0x600400BA, V::Bstr, R::Value, tag(0x3A1A, P::Unicode), "PidTagPrimaryTelephoneNumber",
     "primaryPhoneNumber"},
    {kCont, 0x600400C4, V::Bstr, R::Value, tag(0x3A48, P::Unicode), "PidTagSpouseName", "Spouse"},
    {kCont, 0x600400C6, V::Bstr, R::Value, tag(0x3A05, P::Unicode), "PidTagGeneration", "Suffix"},
    {kCont, 0x600400CA, V::Bstr, R::Value, tag(0x3A45, P::Unicode), "PidTagDisplayNamePrefix",
     "Title (Dr., Mrs. ...)"},
    {kCont, 0x600400D8, V::Bstr, R::Value, tag(0x3A51, P::Unicode), "PidTagBusinessHomePage",
     "WebSite"},
    {kCont, 0x600400D8, V::Bstr, R::Mirror, addr(0x802B, P::Unicode), "PidLidHtml", ""},
};
#undef OSTRIM_EMAIL_ROWS

// Rows applied when an item of a class is made. A row with a non-null text is a Unicode default
// and its number is ignored. For example, PidLidLogType carries "Note" with number 0, while
// PidLidFileUnderId carries 0x3001 and no text.
constexpr ClassDefault kDefaults[] = {
    {kAllClasses, tag(0x0E07, P::Int32), "PidTagMessageFlags", 0x9, nullptr,
     "mfRead | mfUnsent, as a new item of Items.Add"},
    {kAppt, appt(0x8205, P::Int32), "PidLidBusyStatus", 2, nullptr, "busy"},
    {kTask, task(0x8101, P::Int32), "PidLidTaskStatus", 0, nullptr, "not started"},
    {kJrnl, log(0x8700, P::Unicode), "PidLidLogType", 0, "Note",
     "a Notes diary entry is a note among Outlook's journal types"},
    {kJrnl, log(0x8712, P::Unicode), "PidLidLogTypeDesc", 0, "Note", ""},
    {kCont, addr(0x8006, P::Int32), "PidLidFileUnderId", 0x3001, nullptr,
     "PidLidFileUnder follows PidTagDisplayName"},
};

// Descriptive rows only: the object column is a group label, not a typeName, and the argument and
// result texts are read here only by dispidTableMarkdown.
constexpr MethodEntry kMethods[] = {
    {"item list", 0x4, DispatchFlags::Method, "Add", "message class (BSTR)",
     "the new, unsaved item (DISPATCH)"},
    {"item", 0x6, DispatchFlags::Method, "Save", "", ""},
    {"item", 0xB, DispatchFlags::PropertyGet, "Body", "", "the plain body (BSTR)"},
    {"item", 0x49, DispatchFlags::PropertyGet, "Attachments", "", "the attachment list (DISPATCH)"},
    {"item", 0x70000003, DispatchFlags::Method, "ImportText",
     "RFC 822 message (BSTR), format (I4, 1024)", ""},
    {"item", 0x70000006, DispatchFlags::Method, "SetRtfBody",
     "compressed RTF (byte array: VT_ARRAY of VT_UI1), its plain text (BSTR)", ""},
    {"item", 0x70000007, DispatchFlags::Method, "ImportParsed",
     "RFC 822 message parsed beforehand (DISPATCH: ParsedMessage)", ""},
    {"attachment list", 0x65, DispatchFlags::Method, "Add",
     "source path (BSTR) or content (byte array), type (I4, 1 = by value), position (I4), "
     "display name (BSTR; needed with content)",
     "the new attachment (DISPATCH)"},
};

}  // namespace

// Prints the usual braced form: data1 as 8 uppercase hex digits, data2 and data3 as 4 each, then
// data4 as 2 and 6 byte pairs. That is 38 characters plus the terminator, within the 40-byte
// buffer.
std::string toString(const Guid& g) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  unsigned(g.data1), unsigned(g.data2), unsigned(g.data3), g.data4[0], g.data4[1],
                  g.data4[2], g.data4[3], g.data4[4], g.data4[5], g.data4[6], g.data4[7]);
    return buf;
}

// Maps each PropType enumerator to the type name that describe and the Markdown use.
const char* propTypeName(PropType type) {
    switch (type) {
        case PropType::Int32:
            return "PtypInteger32";
        case PropType::Double:
            return "PtypFloating64";
        case PropType::Boolean:
            return "PtypBoolean";
        case PropType::Unicode:
            return "PtypString";
        case PropType::Time:
            return "PtypTime";
        case PropType::Binary:
            return "PtypBinary";
        case PropType::MultiInt32:
            return "PtypMultipleInteger32";
        case PropType::MultiUnicode:
            return "PtypMultipleString";
    }
    // Reached only by a value cast into PropType that is none of the enumerators.
    return "?";
}

namespace {
// Compares by value through Guid's defaulted ==, so a copy of a property set is still named. A
// null set, as tag and recipient keys carry, gives an empty text, and an unlisted set gives "?".
const char* setName(const Guid* set) {
    if (!set) return "";
    if (*set == psetid::kAppointment) return "PSETID_Appointment";
    if (*set == psetid::kTask) return "PSETID_Task";
    if (*set == psetid::kAddress) return "PSETID_Address";
    if (*set == psetid::kCommon) return "PSETID_Common";
    if (*set == psetid::kLog) return "PSETID_Log";
    if (*set == psetid::kPublicStrings) return "PS_PUBLIC_STRINGS";
    return "?";
}
}  // namespace

// Tag and Lid ids print as at least 4 uppercase hex digits, after the set name for Lid keys. For
// example, appt(0x8208, P::Unicode) gives "PSETID_Appointment 0x8208 PtypString". The 96-byte
// buffer fits the longest set name, id and type name.
std::string describe(const PropertyKey& key) {
    char buf[96];
    switch (key.kind) {
        case PropertyKey::Kind::Tag:
            std::snprintf(buf, sizeof buf, "0x%04X %s", unsigned(key.id), propTypeName(key.type));
            return buf;
        case PropertyKey::Kind::Lid:
            std::snprintf(buf, sizeof buf, "%s 0x%04X %s", setName(key.set), unsigned(key.id),
                          propTypeName(key.type));
            return buf;
        // A name has no fixed length, so this case is built with std::string rather than the
        // buffer.
        case PropertyKey::Kind::Name:
            return std::string(setName(key.set)) + " \"" + key.name + "\" " +
                   propTypeName(key.type);
        // Recipient type 1 is To and 2 is Cc. Any other id, not only 3, is reported as Bcc.
        case PropertyKey::Kind::Recipients:
            return key.id == 1   ? "recipients (To)"
                   : key.id == 2 ? "recipients (Cc)"
                                 : "recipients (Bcc)";
    }
    return "?";
}

const char* itemClassName(ItemClass itemClass) {
    switch (itemClass) {
        case ItemClass::Message:
            return "message";
        case ItemClass::Appointment:
            return "appointment";
        case ItemClass::Task:
            return "task";
        case ItemClass::Journal:
            return "journal entry";
        case ItemClass::Contact:
            return "contact";
    }
    return "?";
}

// Matches a base class case-insensitively as a prefix. Outcomes: "ipm.task.Custom" is a task, and
// "IPM.Tasks" is a message. Anything unmatched, including "IPM.Note" and an empty text, is a
// message.
ItemClass itemClassOf(std::string_view messageClass) {
    // The base must either end the text or be followed by '.', which keeps "IPM.Contacts" from
    // counting as a contact.
    auto is = [&](std::string_view base) {
        if (messageClass.size() < base.size()) return false;
        for (size_t i = 0; i < base.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(messageClass[i])) !=
                std::tolower(static_cast<unsigned char>(base[i])))
                return false;
        return messageClass.size() == base.size() || messageClass[base.size()] == '.';
    };
    if (is("IPM.Appointment")) return ItemClass::Appointment;
    if (is("IPM.Task")) return ItemClass::Task;
    if (is("IPM.Activity")) return ItemClass::Journal;
    if (is("IPM.Contact")) return ItemClass::Contact;
    return ItemClass::Message;
}

// The spans view arrays of static storage, so they stay valid for the whole run.
std::span<const DispidEntry> dispidTable() {
    return kTable;
}
std::span<const ClassDefault> classDefaults() {
    return kDefaults;
}
std::span<const MethodEntry> methodTable() {
    return kMethods;
}

namespace {

// The rows of every DISPID of one class, made once: every property put and get of every item
// looks its rows up here.
struct ClassIndex {
    // Pointers into kTable, in table order per DISPID. dispidRows hands out this order, so a
    // class's Value row comes first only where kTable lists it first among that class's rows.
    std::map<DispId, std::vector<const DispidEntry*>> rows;
    std::vector<DispId> dispids;  // table order, each once
};

// The array slot is the class's bit position: Message 0, Appointment 1, Task 2, Journal 3, Contact
// 4. The function-local static is built once by the lambda; C++ makes that first initialization
// safe across threads.
const ClassIndex& classIndex(ItemClass itemClass) {
    static const std::array<ClassIndex, 5> indexes = [] {
        std::array<ClassIndex, 5> out;
        for (size_t bit = 0; bit < out.size(); ++bit) {
            for (const DispidEntry& e : kTable) {
                // A row can hold several class bits. For example, a kNonMailClasses row (30) lands
                // in slots 1 to 4, but not in slot 0.
                if (!(e.classes & (1u << bit))) continue;
                std::vector<const DispidEntry*>& rows = out[bit].rows[e.dispid];
                // Only the first row of a DISPID records it, so dispids keeps each DISPID once, in
                // the order it first appears in the table.
                if (rows.empty()) out[bit].dispids.push_back(e.dispid);
                rows.push_back(&e);
            }
        }
        return out;
    }();
    // Finds the lowest set bit of itemClass. The loop never tests the last slot, so Contact (16)
    // reaches index 4 by running past bits 0 to 3.
    size_t bit = 0;
    while (bit + 1 < indexes.size() && !(uint8_t(itemClass) & (1u << bit))) ++bit;
    return indexes[bit];
}

}  // namespace

// When the class lacks the DISPID, this returns a static empty vector, so the result is always a
// valid reference and the caller can iterate it without a check.
const std::vector<const DispidEntry*>& dispidRows(ItemClass itemClass, DispId dispid) {
    static const std::vector<const DispidEntry*> none;
    const ClassIndex& index = classIndex(itemClass);
    auto it = index.rows.find(dispid);
    return it == index.rows.end() ? none : it->second;
}

// The DISPIDs of the class in table order, without repeats, from the same cached index as
// dispidRows.
const std::vector<DispId>& classDispids(ItemClass itemClass) {
    return classIndex(itemClass).dispids;
}

namespace {
// Returns "all" for the full mask. Otherwise it joins the class names in enum order with ", ", so
// kNonMailClasses (30) gives "appointment, task, journal entry, contact".
std::string classList(uint8_t classes) {
    if (classes == kAllClasses) return "all";
    std::string out;
    for (ItemClass c : {ItemClass::Message, ItemClass::Appointment, ItemClass::Task,
                        ItemClass::Journal, ItemClass::Contact}) {
        if (!(classes & uint8_t(c))) continue;
        if (!out.empty()) out += ", ";
        out += itemClassName(c);
    }
    return out;
}

const char* roleName(Role role) {
    switch (role) {
        case Role::Value:
            return "value";
        case Role::Mirror:
            return "mirror";
        case Role::Derived:
            return "derived";
    }
    return "?";
}

// Uppercase hex with no padding, read as unsigned so high DISPIDs print in full. For example, 0
// gives "0x0" and 0x60040042 gives "0x60040042". "0x" plus 8 digits fits the 16-byte buffer.
std::string hexId(DispId id) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%X", unsigned(id));
    return buf;
}
}  // namespace

// Renders kTable, kDefaults and kMethods in array order as three pipe tables, each under its
// header row. Every text goes into its cell as it stands, so the table texts must hold no "|" or
// line break to keep each row intact.
std::string dispidTableMarkdown() {
    std::string md;
    md += "| classes | DISPID | type | role | MAPI property | canonical name | note |\n";
    md += "|---|---|---|---|---|---|---|\n";
    for (const DispidEntry& e : kTable) {
        md += "| " + classList(e.classes) + " | " + hexId(e.dispid) + " | " +
              varTypeName(e.varType) + " | " + roleName(e.role) + " | " + describe(e.key) + " | " +
              e.canonical + " | " + e.note + " |\n";
    }
    md += "\nSet when an item of the class is made:\n\n";
    md += "| classes | MAPI property | canonical name | value | note |\n";
    md += "|---|---|---|---|---|\n";
    for (const ClassDefault& d : kDefaults) {
        // Text defaults are quoted and number defaults are shown in hex. For example,
        // PidLidLogType shows "\"Note\"" and PidTagMessageFlags shows "0x9".
        std::string value = d.text ? "\"" + std::string(d.text) + "\"" : hexId(d.number);
        md += "| " + classList(d.classes) + " | " + describe(d.key) + " | " + d.canonical + " | " +
              value + " | " + d.note + " |\n";
    }
    md += "\nMethods and read-only members the creators call:\n\n";
    md += "| object | DISPID | call | name | arguments | result |\n";
    md += "|---|---|---|---|---|---|\n";
    for (const MethodEntry& m : kMethods) {
        // Starts from std::string because m.object and the literals are all const char*. Adding
        // two pointers would not compile, where a std::string on the left makes each + append.
        md += std::string("| ") + m.object + " | " + hexId(m.dispid) + " | " + flagsName(m.flags) +
              " | " + m.name + " | " + m.arguments + " | " + m.result + " |\n";
    }
    return md;
}

}  // namespace outlook
