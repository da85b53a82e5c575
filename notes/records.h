#pragma once
// What the reader hands on: item kinds, preview rows and the kind records. Every text is UTF-8
// ("wide string") and every record is filled by the readers in fields.h.
#include <array>
#include <cstdint>
#include <string>

namespace notes {

// One code serves as the folder icon of a view (folderIcon) and as the kind of a document
// (itemKindOf). 6 is never produced.
using ItemKind = int;
enum : ItemKind {
    kIconEmpty = 1,  // "($Drafts)" and any included view or folder without entries
    kMail = 2,
    kCalendar = 3,
    kContact = 4,
    kTask = 5,
    kIconTrash = 7,  // "($Trash)", "($JunkMail)"
    kIconInbox = 8,
    kJournal = 9,
    kIconSent = 10,
};

// A Notes view or folder name (nested names hold their parents, "\"-separated) followed by one
// "\". It is a Notes name, not a file path: the "\" separators stay on every platform.
using FolderPath = std::string;

// One row of the preview list.
struct PreviewRow {
    ItemKind kind = kMail;
    // From, Subject, Date, Size in Bytes, Attachment (empty when the note has none).
    std::array<std::string, 5> columns;
    uint32_t noteId = 0;
};

// Subject, From, Send To, Location, Start Date, End Date, Attachment.
using CalendarRecord = std::array<std::string, 7>;
// Subject, From, Send To, Start Date, Due Date, Attachment.
using TaskRecord = std::array<std::string, 6>;
// Subject, From, Date Created, Diary Date, Attachment, Categories (the attachment summary
// stands before the categories here).
using JournalRecord = std::array<std::string, 6>;
// 66 texts; contactItemNames() gives the Notes item behind each index.
using ContactRecord = std::array<std::string, 66>;

// Indexes of ContactRecord that other code addresses by name.
enum ContactIndex : size_t {
    kContactFrom = 0,  // commonName of "From"
    kContactFullNameInput = 1,
    kContactCompanyName = 3,
    kContactInternetAddress = 12,
    kContactEmail1 = 15,
    kContactBirthday = 38,
    kContactAnniversary = 39,
    kContactFullName = 56,
    kContactAttachments = 65,  // the attachment summary
};

}  // namespace notes
