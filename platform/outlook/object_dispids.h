#pragma once
// DISPIDs of the stand-in's objects. The item members that the creators call by number (item
// list Add 0x4, item Save 0x6, Attachments 0x49, attachment list Add 0x65, the item properties)
// come from dispid_table.h; the numbers here are the stand-in's own for the members the store
// writer and the folder walk call. Every member can also be found by name (idOfName).
#include "platform/outlook/dispatch.h"

namespace outlook::dispid {

// Collections, every kind. Item is the default member, as in OLE collections.
constexpr DispId kItem = 0x0;
constexpr DispId kCount = 0x1;
constexpr DispId kGetFirst = 0x2;
constexpr DispId kGetNext = 0x3;
constexpr DispId kAdd = 0x4;  // item list, folder list
constexpr DispId kDefaultStore = 0x5;
constexpr DispId kAttachmentsAdd = 0x65;

// Outlook.Application and its namespace.
constexpr DispId kGetNamespace = 0x110;
constexpr DispId kQuit = 0x113;
constexpr DispId kNamespaceLogon = 0x2117;
constexpr DispId kNamespaceLogoff = 0x2118;
constexpr DispId kAddStore = 0x2196;

// Redemption.RDOSession.
constexpr DispId kLogon = 0x1;
constexpr DispId kLogoff = 0x2;
constexpr DispId kLoggedOn = 0x3;
constexpr DispId kProfiles = 0x4;
constexpr DispId kStores = 0x5;
constexpr DispId kLogonExchangeMailbox = 0x7;

// Stores and folders. Name is the default member of both.
constexpr DispId kName = 0x0;
constexpr DispId kSave = 0x6;
constexpr DispId kFilePath = 0x10;
constexpr DispId kIpmRootFolder = 0x11;
// A PST store: the saved message an EntryID names.
constexpr DispId kGetMessageFromId = 0x12;
// An Exchange mailbox store: GetDefaultFolder(kind), the mailbox's own folder of a kind
// (kFolderInbox and its siblings), whatever its name.
constexpr DispId kGetDefaultFolder = 0x13;
constexpr DispId kFolders = 0x20;
constexpr DispId kItems = 0x21;
constexpr DispId kFolderClass = 0x22;
// A PST folder: makes it the store's default folder of a kind (kFolderInbox and its siblings),
// whose entry ID Outlook finds in the root folder and the Inbox.
constexpr DispId kSetAsDefaultFolder = 0x23;
// A PST folder: the store it belongs to.
constexpr DispId kStore = 0x24;

// Items, beside the properties of the DISPID table.
constexpr DispId kAttachments = 0x49;
constexpr DispId kImport = 0x70000001;
constexpr DispId kMessageClass = 0x70000002;
constexpr DispId kImportText = 0x70000003;
// A saved item of a PST store: its entry ID as hex digits ("" before the first Save), and
// CopyTo(folder), which writes a copy into another folder of the same store and returns it.
constexpr DispId kEntryId = 0x70000004;
constexpr DispId kCopyTo = 0x70000005;
// SetRtfBody(compressed RTF as a byte array, plain text): a put of RtfBody (0x45) whose
// compression and plain text were made beforehand (compressedRtfBody, rtf::plainText).
constexpr DispId kSetRtfBody = 0x70000006;
// ImportParsed(message): ImportText of a message parsed beforehand (outlook::ParsedMessage).
constexpr DispId kImportParsed = 0x70000007;

// An Exchange mailbox's folder: the Notes document the next item of its item list comes from
// (its UNID, and optionally its note ID and source folder for the report of a refused item);
// true when the mailbox holds that item already.
constexpr DispId kBeginSourceItem = 0x70000010;
// An Exchange mailbox store: what became of the items written (ExchangeReport members).
constexpr DispId kItemsCreated = 0x70000020;
constexpr DispId kItemsRefused = 0x70000021;
constexpr DispId kItemsLost = 0x70000022;
constexpr DispId kRefusedCodes = 0x70000023;  // "ErrorQuotaExceeded: 2; ..."
constexpr DispId kWriteFailure = 0x70000024;  // why the mailbox stopped taking items, or ""
constexpr DispId kRequests = 0x70000025;      // HTTP requests sent
// Stop: a wait for the server's back-off ends at once, and the items it held back count as not
// written. May be called from another thread than the one writing.
constexpr DispId kAbort = 0x70000026;
// The items the server refused, one line each: source folder, note ID, subject and response
// code, separated by tabs (tabs and line ends inside them become blanks).
constexpr DispId kRefusedItems = 0x70000027;
// The HTTP authentication the mailbox's connection logged on with: "NTLM", "Negotiate", "Basic".
constexpr DispId kAuthScheme = 0x70000028;

// Outlook's default folder kinds (OlDefaultFolders) that SetAsDefaultFolder takes.
constexpr int32_t kFolderDeletedItems = 3;
constexpr int32_t kFolderSentMail = 5;
constexpr int32_t kFolderInbox = 6;
constexpr int32_t kFolderCalendar = 9;
constexpr int32_t kFolderContacts = 10;
constexpr int32_t kFolderJournal = 11;
constexpr int32_t kFolderNotes = 12;
constexpr int32_t kFolderTasks = 13;
constexpr int32_t kFolderDrafts = 16;
constexpr int32_t kFolderJunk = 23;

// Import format of an RFC 822 / MIME file.
constexpr int32_t kImportRfc822 = 1024;
// Attachment type: the file's content is copied into the item.
constexpr int32_t kAttachByValue = 1;

}  // namespace outlook::dispid
