#pragma once
// Field readers and kind records: the only way the preview and the transfer take values out of
// a Notes document. Each reader takes the item name and a copy of an open document, looks the
// item up afresh and never fails: a missing or unreadable item gives "" (readDate: the current
// time). They work in either error mode of the Notes API.
#include <string>
#include <string_view>
#include <vector>

#include "notes/records.h"
#include "platform/notes/api/lnnote.h"

namespace notes {

// The text of an item, its values joined by ";", through cleanText.
std::string readText(std::string_view name, LNDocument document);

// The Notes text of a date or date-list item, values joined by ";", in the system code page
// (systemCodePageText), not cleaned.
std::string readDateText(std::string_view name, LNDocument document);

// Value 0 of a date item; when missing or unreadable, the current time of the system clock
// set with SetDate and SetTime (to the second).
LNDatetime readDate(std::string_view name, LNDocument document);

// For each attachment in order: its name, " Size :N " and "\r\n". With `names` and `sizes`,
// each name and each " Size :N " text is appended to them as well. An attachment that fails to
// read is skipped; a document whose attachments cannot be listed gives "".
std::string attachmentSummary(LNDocument document, std::vector<std::string>* names = nullptr,
                              std::vector<std::string>* sizes = nullptr);

// The kind of a document from its items alone, first match wins: "MiddleInitial" contact,
// "Location" calendar entry, "DueDate" to-do, "DiaryDate" journal entry, else mail.
ItemKind itemKindOf(LNDocument document);

// The sent date ("PostedDate") as Notes shows it, in the system code page; "" for a document
// never sent.
std::string sentDateText(LNDocument document);

CalendarRecord readCalendar(LNDocument document);
TaskRecord readTask(LNDocument document);
JournalRecord readJournal(LNDocument document);
ContactRecord readContact(LNDocument document);

// The Notes item behind each ContactRecord index; "" at 0 (commonName of "From") and 65 (the
// attachment summary).
const std::array<std::string_view, 66>& contactItemNames();

// The caption of each ContactRecord entry in the contact details text, each with its trailing
// blank: "From : " ... "Attachments : " (entry 17 repeats "Misc Phone1 : ", as Notes users have
// always seen it).
const std::array<std::string_view, 66>& contactDetailLabels();

// The three texts of a preview row for a contact (From, Subject, Date columns) until the preview
// composition supplies its own through NotesReader::contactRowTexts: the common name of the
// full name ("FullName", else "FullNameInput"), the company name and the first e-mail
// ("email_1", else "InternetAddress").
std::array<std::string, 3> defaultContactRowTexts(const ContactRecord& contact);

}  // namespace notes
