/*
 * Backs the lookups declared in property_tags.h with two constant tables. kTags pairs MS-OXPROPS
 * canonical names with 32-bit property tags, and kSets pairs property set names with GUID text.
 * byName and byTag index kTags lazily, one per direction, for tagByName and nameOfTag. The
 * property set functions instead scan kSets and parse its text on each call through
 * guidFromString. guidFromString and guidToString convert between GUID text and the 16 stored
 * bytes, whose first three fields are byte-swapped. The exported PS_ and PSETID_ constants are
 * parsed from kSets by position when the program starts.
 */
#include "platform/pst/messaging/property_tags.h"

#include <cctype>
#include <cstdio>
#include <stdexcept>
#include <unordered_map>

namespace pst {

namespace {

// One row of kTags. name points at a string literal, so string_view keys built from it stay valid
// for the whole program.
struct NamedTag {
    const char* name;
    uint32_t tag;
};

// MS-OXPROPS canonical names of tagged properties.
constexpr NamedTag kTags[] = {
    {"PidTagAlternateRecipientAllowed", 0x0002000B},
    {"PidTagImportance", 0x00170003},
    {"PidTagMessageClass", 0x001A001F},
    {"PidTagOriginatorDeliveryReportRequested", 0x0023000B},
    {"PidTagPriority", 0x00260003},
    {"PidTagReadReceiptRequested", 0x0029000B},
    {"PidTagSensitivity", 0x00360003},
    {"PidTagSubject", 0x0037001F},
    {"PidTagClientSubmitTime", 0x00390040},
    {"PidTagSentRepresentingSearchKey", 0x003B0102},
    {"PidTagReceivedByEntryId", 0x003F0102},
    {"PidTagReceivedByName", 0x0040001F},
    {"PidTagSentRepresentingEntryId", 0x00410102},
    {"PidTagSentRepresentingName", 0x0042001F},
    {"PidTagReplyRecipientNames", 0x0050001F},
    {"PidTagReceivedBySearchKey", 0x00510102},
    {"PidTagMessageToMe", 0x0057000B},
    {"PidTagMessageCcMe", 0x0058000B},
    {"PidTagStartDate", 0x00600040},
    {"PidTagEndDate", 0x00610040},
    {"PidTagSentRepresentingAddressType", 0x0064001F},
    {"PidTagSentRepresentingEmailAddress", 0x0065001F},
    {"PidTagConversationTopic", 0x0070001F},
    {"PidTagConversationIndex", 0x00710102},
    {"PidTagReceivedByAddressType", 0x0075001F},
    {"PidTagReceivedByEmailAddress", 0x0076001F},
    {"PidTagTransportMessageHeaders", 0x007D001F},
    {"PidTagRecipientType", 0x0C150003},
    {"PidTagSenderEntryId", 0x0C190102},
    {"PidTagSenderName", 0x0C1A001F},
    {"PidTagSenderSearchKey", 0x0C1D0102},
    {"PidTagSenderAddressType", 0x0C1E001F},
    {"PidTagSenderEmailAddress", 0x0C1F001F},
    {"PidTagDeleteAfterSubmit", 0x0E01000B},
    {"PidTagDisplayBcc", 0x0E02001F},
    {"PidTagDisplayCc", 0x0E03001F},
    {"PidTagDisplayTo", 0x0E04001F},
    {"PidTagMessageDeliveryTime", 0x0E060040},
    {"PidTagMessageFlags", 0x0E070003},
    {"PidTagMessageSize", 0x0E080003},
    {"PidTagResponsibility", 0x0E0F000B},
    {"PidTagMessageStatus", 0x0E170003},
    {"PidTagHasAttachments", 0x0E1B000B},
    {"PidTagNormalizedSubject", 0x0E1D001F},
    {"PidTagRtfInSync", 0x0E1F000B},
    {"PidTagAttachSize", 0x0E200003},
    {"PidTagAttachNumber", 0x0E210003},
    {"PidTagInternetArticleNumber", 0x0E230003},
    {"PidTagReplVersionhistory", 0x0E340102},
    {"PidTagReplFlags", 0x0E380003},
    {"PidTagRecordKey", 0x0FF90102},
    {"PidTagObjectType", 0x0FFE0003},
    {"PidTagEntryId", 0x0FFF0102},
    {"PidTagBody", 0x1000001F},
    {"PidTagRtfSyncBodyCrc", 0x10060003},
    {"PidTagRtfSyncBodyCount", 0x10070003},
    {"PidTagRtfSyncBodyTag", 0x1008001F},
    {"PidTagRtfCompressed", 0x10090102},
    {"PidTagRtfSyncPrefixCount", 0x10100003},
    {"PidTagRtfSyncTrailingCount", 0x10110003},
    {"PidTagHtml", 0x10130102},
    {"PidTagInternetMessageId", 0x1035001F},
    {"PidTagInReplyToId", 0x1042001F},
    {"PidTagIconIndex", 0x10800003},
    {"PidTagLastVerbExecuted", 0x10810003},
    {"PidTagFlagStatus", 0x10900003},
    {"PidTagFollowupIcon", 0x10950003},
    {"PidTagItemTemporaryFlags", 0x10970003},
    {"PidTagRowid", 0x30000003},
    {"PidTagDisplayName", 0x3001001F},
    {"PidTagAddressType", 0x3002001F},
    {"PidTagEmailAddress", 0x3003001F},
    {"PidTagComment", 0x3004001F},
    {"PidTagCreationTime", 0x30070040},
    {"PidTagLastModificationTime", 0x30080040},
    {"PidTagSearchKey", 0x300B0102},
    {"PidTagValidFolderMask", 0x35DF0003},
    {"PidTagIpmSubtreeEntryId", 0x35E00102},
    {"PidTagIpmWastebasketEntryId", 0x35E30102},
    {"PidTagIpmAppointmentEntryId", 0x36D00102},
    {"PidTagIpmContactEntryId", 0x36D10102},
    {"PidTagIpmJournalEntryId", 0x36D20102},
    {"PidTagIpmNoteEntryId", 0x36D30102},
    {"PidTagIpmTaskEntryId", 0x36D40102},
    {"PidTagIpmDraftsEntryId", 0x36D70102},
    {"PidTagAdditionalRenEntryIds", 0x36D81102},
    {"PidTagFinderEntryId", 0x35E70102},
    {"PidTagContentCount", 0x36020003},
    {"PidTagContentUnreadCount", 0x36030003},
    {"PidTagSubfolders", 0x360A000B},
    {"PidTagContainerClass", 0x3613001F},
    {"PidTagAttachDataBinary", 0x37010102},
    {"PidTagAttachExtension", 0x3703001F},
    {"PidTagAttachFilename", 0x3704001F},
    {"PidTagAttachMethod", 0x37050003},
    {"PidTagAttachLongFilename", 0x3707001F},
    {"PidTagRenderingPosition", 0x370B0003},
    {"PidTagAttachMimeTag", 0x370E001F},
    {"PidTagAttachContentId", 0x3712001F},
    {"PidTagAttachFlags", 0x37140003},
    {"PidTagDisplayType", 0x39000003},
    {"PidTagSmtpAddress", 0x39FE001F},
    {"PidTagAddressBookDisplayNamePrintable", 0x39FF001F},
    {"PidTagAccount", 0x3A00001F},
    {"PidTagCallbackTelephoneNumber", 0x3A02001F},
    {"PidTagGeneration", 0x3A05001F},
    {"PidTagGivenName", 0x3A06001F},
    {"PidTagGovernmentIdNumber", 0x3A07001F},
    {"PidTagBusinessTelephoneNumber", 0x3A08001F},
    {"PidTagHomeTelephoneNumber", 0x3A09001F},
    {"PidTagInitials", 0x3A0A001F},
    {"PidTagKeyword", 0x3A0B001F},
    {"PidTagLanguage", 0x3A0C001F},
    {"PidTagLocation", 0x3A0D001F},
    {"PidTagSurname", 0x3A11001F},
    {"PidTagPostalAddress", 0x3A15001F},
    {"PidTagCompanyName", 0x3A16001F},
    {"PidTagTitle", 0x3A17001F},
    {"PidTagDepartmentName", 0x3A18001F},
    {"PidTagOfficeLocation", 0x3A19001F},
    {"PidTagPrimaryTelephoneNumber", 0x3A1A001F},
    {"PidTagBusiness2TelephoneNumber", 0x3A1B001F},
    {"PidTagMobileTelephoneNumber", 0x3A1C001F},
    {"PidTagRadioTelephoneNumber", 0x3A1D001F},
    {"PidTagCarTelephoneNumber", 0x3A1E001F},
    {"PidTagOtherTelephoneNumber", 0x3A1F001F},
    {"PidTagTransmittableDisplayName", 0x3A20001F},
    {"PidTagPagerTelephoneNumber", 0x3A21001F},
    {"PidTagPrimaryFaxNumber", 0x3A23001F},
    {"PidTagBusinessFaxNumber", 0x3A24001F},
    {"PidTagHomeFaxNumber", 0x3A25001F},
    {"PidTagCountry", 0x3A26001F},
    {"PidTagLocality", 0x3A27001F},
    {"PidTagStateOrProvince", 0x3A28001F},
    {"PidTagStreetAddress", 0x3A29001F},
    {"PidTagPostalCode", 0x3A2A001F},
    {"PidTagPostOfficeBox", 0x3A2B001F},
    {"PidTagIsdnNumber", 0x3A2D001F},
    {"PidTagAssistantTelephoneNumber", 0x3A2E001F},
    {"PidTagHome2TelephoneNumber", 0x3A2F001F},
    {"PidTagAssistant", 0x3A30001F},
    {"PidTagSendRichInfo", 0x3A40000B},
    {"PidTagWeddingAnniversary", 0x3A410040},
    {"PidTagBirthday", 0x3A420040},
    {"PidTagHobbies", 0x3A43001F},
    {"PidTagMiddleName", 0x3A44001F},
    {"PidTagDisplayNamePrefix", 0x3A45001F},
    {"PidTagProfession", 0x3A46001F},
    {"PidTagSpouseName", 0x3A48001F},
    {"PidTagManagerName", 0x3A4E001F},
    {"PidTagNickname", 0x3A4F001F},
    {"PidTagPersonalHomePage", 0x3A50001F},
    {"PidTagBusinessHomePage", 0x3A51001F},
    {"PidTagCompanyMainTelephoneNumber", 0x3A57001F},
    {"PidTagChildrensNames", 0x3A58101F},
    {"PidTagHomeAddressCity", 0x3A59001F},
    {"PidTagHomeAddressCountry", 0x3A5A001F},
    {"PidTagHomeAddressPostalCode", 0x3A5B001F},
    {"PidTagHomeAddressStateOrProvince", 0x3A5C001F},
    {"PidTagHomeAddressStreet", 0x3A5D001F},
    {"PidTagHomeAddressPostOfficeBox", 0x3A5E001F},
    {"PidTagOtherAddressCity", 0x3A5F001F},
    {"PidTagOtherAddressCountry", 0x3A60001F},
    {"PidTagOtherAddressPostalCode", 0x3A61001F},
    {"PidTagOtherAddressStateOrProvince", 0x3A62001F},
    {"PidTagOtherAddressStreet", 0x3A63001F},
    {"PidTagOtherAddressPostOfficeBox", 0x3A64001F},
    {"PidTagInternetCodepage", 0x3FDE0003},
    {"PidTagMessageLocaleId", 0x3FF10003},
    {"PidTagMessageCodepage", 0x3FFD0003},
    {"PidTagSenderSmtpAddress", 0x5D01001F},
    {"PidTagSentRepresentingSmtpAddress", 0x5D02001F},
    {"PidTagRecipientDisplayName", 0x5FF6001F},
    {"PidTagRecipientEntryId", 0x5FF70102},
    {"PidTagRecipientFlags", 0x5FFD0003},
    {"PidTagRecipientTrackStatus", 0x5FFF0003},
    {"PidTagPstHiddenCount", 0x66350003},
    {"PidTagPstHiddenUnread", 0x66360003},
    {"PidTagPstPassword", 0x67FF0003},
    {"PidTagLtpRowId", 0x67F20003},
    {"PidTagLtpRowVer", 0x67F30003},
    {"PidTagAttachmentHidden", 0x7FFE000B},
};

// Builds the name index on the first call; a function-local static is initialized once, even under
// concurrent first calls. The map is allocated with new and never freed, so it is never destroyed
// while the program runs. Keys view kTags' literals, and on a repeated name emplace keeps the
// first entry.
const std::unordered_map<std::string_view, uint32_t>& byName() {
    static const auto* m = [] {
        auto* out = new std::unordered_map<std::string_view, uint32_t>;
        for (const NamedTag& t : kTags) out->emplace(t.name, t.tag);
        return out;
    }();
    return *m;
}

// Reverse index keyed by the full tag, type included: 0x37010102 finds PidTagAttachDataBinary,
// while 0x3701000D, with the same ID but another type, finds nothing. On a repeated tag emplace
// keeps the first name.
const std::unordered_map<uint32_t, const char*>& byTag() {
    static const auto* m = [] {
        auto* out = new std::unordered_map<uint32_t, const char*>;
        for (const NamedTag& t : kTags) out->emplace(t.tag, t.name);
        return out;
    }();
    return *m;
}

// One row of kSets: a property set's name and its GUID in the brace-less text form that
// guidFromString accepts.
struct NamedSet {
    const char* name;
    const char* guid;
};

// The first ten rows are read by index for the exported constants near the end of this file, so
// inserting or reordering rows before the eleventh changes which GUID each constant gets. Rows
// added after them do not affect the constants.
constexpr NamedSet kSets[] = {
    {"PS_MAPI", "00020328-0000-0000-C000-000000000046"},
    {"PS_PUBLIC_STRINGS", "00020329-0000-0000-C000-000000000046"},
    {"PS_INTERNET_HEADERS", "00020386-0000-0000-C000-000000000046"},
    {"PSETID_Common", "00062008-0000-0000-C000-000000000046"},
    {"PSETID_Address", "00062004-0000-0000-C000-000000000046"},
    {"PSETID_Appointment", "00062002-0000-0000-C000-000000000046"},
    {"PSETID_Meeting", "6ED8DA90-450B-101B-98DA-00AA003F1305"},
    {"PSETID_Task", "00062003-0000-0000-C000-000000000046"},
    {"PSETID_Log", "0006200A-0000-0000-C000-000000000046"},
    {"PSETID_Note", "0006200E-0000-0000-C000-000000000046"},
    {"PSETID_Sharing", "00062040-0000-0000-C000-000000000046"},
    {"PSETID_PostRss", "00062041-0000-0000-C000-000000000046"},
    {"PSETID_UnifiedMessaging", "4442858E-A9E3-4E80-B900-317A210CC15B"},
    {"PSETID_AirSync", "71035549-0739-4DCB-9163-00F0580DBBDF"},
    {"PSETID_Messaging", "41F28F13-83F4-4114-A584-EEDB5A6B0BFF"},
    {"PSETID_CalendarAssistant", "11000E07-B51B-40D6-AF21-CAA85EDAB1D0"},
};

// Value of one hex digit in either case, or -1 for any other character: 'B' is lowered to 'b' and
// gives 11. The cast to unsigned char keeps std::tolower defined for chars with the high bit set.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = char(std::tolower(static_cast<unsigned char>(c)));
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

// Exact, case-sensitive match against kTags names. Any name not in the table gives std::nullopt,
// including tags declared in the header but absent from kTags.
std::optional<PropTag> tagByName(std::string_view canonicalName) {
    auto it = byName().find(canonicalName);
    if (it == byName().end()) return std::nullopt;
    return PropTag(it->second);
}

// Unknown tags give an empty string rather than an empty optional, so callers test for empty().
std::string nameOfTag(PropTag tag) {
    auto it = byTag().find(tag.value);
    return it == byTag().end() ? std::string() : std::string(it->second);
}

// The first three fields of a GUID are stored little-endian, the last eight bytes as written.
Guid guidFromString(std::string_view text) {
    // The 38-character braced form is cut down to its inner 36 characters; any other length
    // reaches the size check below and throws.
    if (text.size() == 38 && text.front() == '{' && text.back() == '}') text = text.substr(1, 36);
    // The four dashes must sit at their fixed positions, which leaves exactly 32 characters to be
    // hex digits.
    if (text.size() != 36 || text[8] != '-' || text[13] != '-' || text[18] != '-' ||
        text[23] != '-') {
        throw std::invalid_argument("not a GUID: \"" + std::string(text) + "\"");
    }
    // raw collects bytes in text order; hi holds the pending high nibble, or -1 when none is
    // pending.
    uint8_t raw[16];
    size_t n = 0;
    int hi = -1;
    for (char c : text) {
        if (c == '-') continue;
        int d = hexDigit(c);
        // n >= 16 keeps a seventeenth byte from being written past the end of raw.
        if (d < 0 || n >= 16)
            throw std::invalid_argument("not a GUID: \"" + std::string(text) + "\"");
        if (hi < 0) {
            hi = d;
        } else {
            raw[n++] = uint8_t(hi << 4 | d);
            hi = -1;
        }
    }
    // A dash at any other position is skipped rather than rejected. That leaves 31 digits, so n
    // stops at 15 with a nibble still in hi, and this line throws.
    if (n != 16) throw std::invalid_argument("not a GUID: \"" + std::string(text) + "\"");
    Guid g;
    // For "00062002-0000-0000-C000-000000000046", raw is 00 06 20 02 00 00 00 00 C0 00 00 00 00 00
    // 00 46. The order reverses bytes 0-3 and swaps 4-5 and 6-7, so g.bytes starts 02 20 06 00 00
    // 00 00 00 C0, and the last eight bytes stay as written.
    const int order[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
    for (int i = 0; i < 16; ++i) g.bytes[i] = raw[order[i]];
    return g;
}

std::string guidToString(const Guid& g) {
    const auto& b = g.bytes;
    // Thirty-eight characters plus the terminating NUL fit in 40.
    char out[40];
    // Reads the bytes in the same permuted order that guidFromString stored them, which undoes the
    // swaps. So guidToString(guidFromString(s)) gives s back, upper case and with braces.
    std::snprintf(out, sizeof out,
                  "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}", b[3],
                  b[2], b[1], b[0], b[5], b[4], b[7], b[6], b[8], b[9], b[10], b[11], b[12], b[13],
                  b[14], b[15]);
    return out;
}

// Set by dynamic initialization at program start, not at compile time. A static initializer in
// another file that reads these constants may run before they are set.
const Guid PS_MAPI = guidFromString(kSets[0].guid);
const Guid PS_PUBLIC_STRINGS = guidFromString(kSets[1].guid);
const Guid PS_INTERNET_HEADERS = guidFromString(kSets[2].guid);
const Guid PSETID_Common = guidFromString(kSets[3].guid);
const Guid PSETID_Address = guidFromString(kSets[4].guid);
const Guid PSETID_Appointment = guidFromString(kSets[5].guid);
const Guid PSETID_Meeting = guidFromString(kSets[6].guid);
const Guid PSETID_Task = guidFromString(kSets[7].guid);
const Guid PSETID_Log = guidFromString(kSets[8].guid);
const Guid PSETID_Note = guidFromString(kSets[9].guid);

// Linear scan by exact name, parsing the GUID text again on every call.
std::optional<Guid> propertySetByName(std::string_view name) {
    for (const NamedSet& s : kSets) {
        if (name == s.name) return guidFromString(s.guid);
    }
    return std::nullopt;
}

// Parses each row's GUID and compares it with g until one matches. A GUID found in no row comes
// back as braced upper-case text from guidToString.
std::string propertySetName(const Guid& g) {
    for (const NamedSet& s : kSets) {
        if (guidFromString(s.guid) == g) return s.name;
    }
    return guidToString(g);
}

}  // namespace pst
