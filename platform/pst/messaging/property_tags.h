/*
 * Declares constexpr PropTag values for the properties the messaging layer reads and writes,
 * grouped by the object that carries them. Alongside them are flag and enumeration constants, and
 * lookups between canonical names, tags and property set GUIDs. Each tag packs a 16-bit property
 * ID above a 16-bit property type, so 0x0037001F is ID 0x0037 with type 0x001F. The name lookups
 * use their own table in property_tags.cpp, and some tags declared here are absent from it.
 */
#pragma once
// Property tags the messaging layer writes and reads, by their MS-OXPROPS canonical names, and
// the well-known property sets of named properties.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/pst/ltp/prop_value.h"

namespace pst {

// Message store (MS-PST 2.4.3)
constexpr PropTag PidTagRecordKey{0x0FF90102};
constexpr PropTag PidTagDisplayName{0x3001001F};
constexpr PropTag PidTagIpmSubtreeEntryId{0x35E00102};
constexpr PropTag PidTagIpmWastebasketEntryId{0x35E30102};
constexpr PropTag PidTagIpmAppointmentEntryId{0x36D00102};
constexpr PropTag PidTagIpmContactEntryId{0x36D10102};
constexpr PropTag PidTagIpmJournalEntryId{0x36D20102};
constexpr PropTag PidTagIpmNoteEntryId{0x36D30102};
constexpr PropTag PidTagIpmTaskEntryId{0x36D40102};
constexpr PropTag PidTagIpmDraftsEntryId{0x36D70102};
// Type 0x1102 is multi-valued binary; the 0x1000 bit of a type marks it multi-valued.
constexpr PropTag PidTagAdditionalRenEntryIds{0x36D81102};
constexpr PropTag PidTagFinderEntryId{0x35E70102};
constexpr PropTag PidTagValidFolderMask{0x35DF0003};
constexpr PropTag PidTagPstPassword{0x67FF0003};
// Not in the name table, so nameOfTag gives an empty string for it and tagByName cannot find it.
// The same holds for PidTagPstConfigFlags, PidTagReceiveFolderNid, PidTagSearchFolderFlags,
// PidTagLtpParentNid and the name-to-ID map tags.
constexpr PropTag PidTagPstLrNoRestrictions{0x6633000B};
constexpr PropTag PidTagReplVersionhistory{0x0E340102};
constexpr PropTag PidTagReplFlags{0x0E380003};
constexpr PropTag PidTagPstConfigFlags{0x66FA0003};

// Folders (MS-PST 2.4.4)
constexpr PropTag PidTagContentCount{0x36020003};
constexpr PropTag PidTagContentUnreadCount{0x36030003};
constexpr PropTag PidTagSubfolders{0x360A000B};
constexpr PropTag PidTagContainerClass{0x3613001F};
constexpr PropTag PidTagComment{0x3004001F};
constexpr PropTag PidTagPstHiddenCount{0x66350003};
constexpr PropTag PidTagPstHiddenUnread{0x66360003};
// pst_check reads this column of the receive folder table. It requires a PT_LONG value that names
// an existing normal folder.
constexpr PropTag PidTagReceiveFolderNid{0x66050003};
constexpr PropTag PidTagSearchFolderFlags{0x660B0003};

// Messages (MS-PST 2.4.5, MS-OXCMSG)
constexpr PropTag PidTagImportance{0x00170003};
// pst_check warns about a normal message whose property context lacks this tag; associated
// messages are not checked for it.
constexpr PropTag PidTagMessageClass{0x001A001F};
constexpr PropTag PidTagPriority{0x00260003};
constexpr PropTag PidTagSensitivity{0x00360003};
constexpr PropTag PidTagSubject{0x0037001F};
constexpr PropTag PidTagClientSubmitTime{0x00390040};
constexpr PropTag PidTagSentRepresentingName{0x0042001F};
constexpr PropTag PidTagSentRepresentingEmailAddress{0x0065001F};
constexpr PropTag PidTagSentRepresentingAddressType{0x0064001F};
constexpr PropTag PidTagConversationTopic{0x0070001F};
constexpr PropTag PidTagConversationIndex{0x00710102};
constexpr PropTag PidTagSenderName{0x0C1A001F};
constexpr PropTag PidTagSenderEmailAddress{0x0C1F001F};
constexpr PropTag PidTagSenderAddressType{0x0C1E001F};
constexpr PropTag PidTagDisplayBcc{0x0E02001F};
constexpr PropTag PidTagDisplayCc{0x0E03001F};
constexpr PropTag PidTagDisplayTo{0x0E04001F};
constexpr PropTag PidTagMessageDeliveryTime{0x0E060040};
constexpr PropTag PidTagMessageFlags{0x0E070003};
constexpr PropTag PidTagMessageSize{0x0E080003};
constexpr PropTag PidTagHasAttachments{0x0E1B000B};
constexpr PropTag PidTagNormalizedSubject{0x0E1D001F};
constexpr PropTag PidTagRtfInSync{0x0E1F000B};
constexpr PropTag PidTagMessageStatus{0x0E170003};
constexpr PropTag PidTagBody{0x1000001F};
constexpr PropTag PidTagRtfCompressed{0x10090102};
constexpr PropTag PidTagHtml{0x10130102};
constexpr PropTag PidTagInternetMessageId{0x1035001F};
constexpr PropTag PidTagTransportMessageHeaders{0x007D001F};
constexpr PropTag PidTagCreationTime{0x30070040};
constexpr PropTag PidTagLastModificationTime{0x30080040};
constexpr PropTag PidTagSearchKey{0x300B0102};
constexpr PropTag PidTagMessageCodepage{0x3FFD0003};
constexpr PropTag PidTagInternetCodepage{0x3FDE0003};
constexpr PropTag PidTagMessageLocaleId{0x3FF10003};
constexpr PropTag PidTagLtpParentNid{0x67F10003};

// Message flags (PidTagMessageFlags, MS-OXCMSG 2.2.1.6)
constexpr int32_t MSGFLAG_READ = 0x01;
constexpr int32_t MSGFLAG_UNMODIFIED = 0x02;
constexpr int32_t MSGFLAG_SUBMITTED = 0x04;
constexpr int32_t MSGFLAG_UNSENT = 0x08;
constexpr int32_t MSGFLAG_HASATTACH = 0x10;
constexpr int32_t MSGFLAG_FROMME = 0x20;
constexpr int32_t MSGFLAG_ASSOCIATED = 0x40;

// Recipients (MS-OXCMSG 2.2.3)
constexpr PropTag PidTagRecipientType{0x0C150003};
constexpr PropTag PidTagResponsibility{0x0E0F000B};
constexpr PropTag PidTagObjectType{0x0FFE0003};
constexpr PropTag PidTagEntryId{0x0FFF0102};
constexpr PropTag PidTagAddressType{0x3002001F};
constexpr PropTag PidTagEmailAddress{0x3003001F};
constexpr PropTag PidTagDisplayType{0x39000003};
constexpr PropTag PidTagTransmittableDisplayName{0x3A20001F};
constexpr PropTag PidTagSendRichInfo{0x3A40000B};
constexpr PropTag PidTagSmtpAddress{0x39FE001F};
constexpr PropTag PidTagAddressBookDisplayNamePrintable{0x39FF001F};
constexpr PropTag PidTagRecipientDisplayName{0x5FF6001F};
constexpr PropTag PidTagRecipientFlags{0x5FFD0003};
constexpr PropTag PidTagRecipientTrackStatus{0x5FFF0003};
constexpr PropTag PidTagRowid{0x30000003};

// Contacts (MS-OXOCNTC)
constexpr PropTag PidTagGivenName{0x3A06001F};
constexpr PropTag PidTagSurname{0x3A11001F};

// Attachments (MS-OXCMSG 2.2.2)
constexpr PropTag PidTagAttachSize{0x0E200003};
constexpr PropTag PidTagAttachNumber{0x0E210003};
constexpr PropTag PidTagAttachDataBinary{0x37010102};
// Same property ID as PidTagAttachDataBinary but type 0x000D, so the two are distinct tags, and
// nameOfTag knows only the binary one.
constexpr PropTag PidTagAttachDataObject{0x3701000D};
constexpr PropTag PidTagAttachExtension{0x3703001F};
constexpr PropTag PidTagAttachFilename{0x3704001F};
constexpr PropTag PidTagAttachMethod{0x37050003};
constexpr PropTag PidTagAttachLongFilename{0x3707001F};
constexpr PropTag PidTagRenderingPosition{0x370B0003};
constexpr PropTag PidTagAttachMimeTag{0x370E001F};
constexpr PropTag PidTagAttachContentId{0x3712001F};
constexpr PropTag PidTagAttachFlags{0x37140003};
constexpr PropTag PidTagAttachmentHidden{0x7FFE000B};

constexpr int32_t ATTACH_BY_VALUE = 1;
constexpr int32_t MAPI_MAILUSER = 6;
constexpr int32_t MAPI_ATTACH = 7;

// Name-to-ID map (MS-PST 2.4.7)
constexpr PropTag PidTagNameidBucketCount{0x00010003};
constexpr PropTag PidTagNameidStreamGuid{0x00020102};
constexpr PropTag PidTagNameidStreamEntry{0x00030102};
constexpr PropTag PidTagNameidStreamString{0x00040102};
constexpr uint16_t kNameidBucketBase = 0x1000;

// "PidTagSubject" -> 0x0037001F, for the tools' JSON. Names cover the properties this layer
// writes and the common ones of mail, calendar, contact, task and journal items.
std::optional<PropTag> tagByName(std::string_view canonicalName);
// The canonical name of a tag, or "" when the table does not know it.
std::string nameOfTag(PropTag tag);

// Property sets of named properties (MS-OXPROPS 1.3.2).
Guid guidFromString(std::string_view text);  // "{00062002-0000-0000-C000-000000000046}" or without
                                             // braces; throws std::invalid_argument
std::string guidToString(const Guid& g);     // upper case, with braces
// Defined in property_tags.cpp from the first ten rows of its set table and parsed at program
// start. Other files' static initializers cannot count on them being set. The remaining sets of
// that table are reached only through propertySetByName.
extern const Guid PS_MAPI;
extern const Guid PS_PUBLIC_STRINGS;
extern const Guid PS_INTERNET_HEADERS;
extern const Guid PSETID_Common;
extern const Guid PSETID_Address;
extern const Guid PSETID_Appointment;
extern const Guid PSETID_Meeting;
extern const Guid PSETID_Task;
extern const Guid PSETID_Log;
extern const Guid PSETID_Note;
// "PSETID_Appointment" -> its GUID; std::nullopt for other names.
std::optional<Guid> propertySetByName(std::string_view name);
// The set's name, or its GUID text when it has no name here.
std::string propertySetName(const Guid& g);

}  // namespace pst
