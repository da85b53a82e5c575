#pragma once
// The DISPIDs the transfers call on item lists, items and attachment lists (the stand-in's
// table: docs/outlook-dispids.md). Import, Items and Save of a folder are reached by name, as
// a late-bound client finds them with GetIDsOfNames.
#include "platform/outlook/dispatch.h"

namespace save::dispid {

using outlook::DispId;

// Item list, item and attachment list.
constexpr DispId kAddItem = 0x4;
constexpr DispId kSave = 0x6;
constexpr DispId kAttachments = 0x49;
constexpr DispId kAddAttachment = 0x65;

// Properties common to every item class.
constexpr DispId kSubject = 0x0;
constexpr DispId kBody = 0xB;
constexpr DispId kCategories = 0xD;
constexpr DispId kSenderAddress = 0x32;
constexpr DispId kSenderName = 0x34;
constexpr DispId kTo = 0x40;
constexpr DispId kSent = 0x41;
constexpr DispId kRtfBody = 0x45;
// 0 low, 1 normal, 2 high.
constexpr DispId kImportance = 0x17;

// Messages only.
constexpr DispId kSenderAddressType = 0x31;
constexpr DispId kRepresentingAddressType = 0x35;
constexpr DispId kRepresentingAddress = 0x36;
constexpr DispId kRepresentingName = 0x37;
constexpr DispId kSentTime = 0x38;
constexpr DispId kReceivedTime = 0x39;
constexpr DispId kCc = 0x42;
constexpr DispId kBcc = 0x43;

// Appointments.
constexpr DispId kLocation = 0x60040049;
constexpr DispId kStart = 0x60040042;
constexpr DispId kEnd = 0x6004000A;

// Tasks.
constexpr DispId kTaskStart = 0x60040020;
constexpr DispId kTaskDue = 0x60040011;

// Journal entries.
constexpr DispId kCreationTime = 0x29;
constexpr DispId kLogStart = 0x6004000D;
constexpr DispId kLogEnd = 0x16;

// Contacts: dates without a time of day.
constexpr DispId kAnniversary = 0x3A41;
constexpr DispId kBirthday = 0x3A42;

// ImportText(message, format): the stand-in's import of an RFC 822 message held in memory.
constexpr DispId kImportText = 0x70000003;
// SetRtfBody(compressed RTF as a byte array, plain text): a put of RtfBody made beforehand.
constexpr DispId kSetRtfBody = 0x70000006;
constexpr DispId kImportParsed = 0x70000007;
// RFC 822 import format of Import(path, format) and ImportText.
constexpr int kImportRfc822 = 1024;
// Attachment type of Attachments.Add: the file's content is copied.
constexpr int kByValue = 1;

}  // namespace save::dispid
