#pragma once
// The preview composition: what the preview pane shows for one document of the open database.
// Calendar entries, to-dos, journal entries and contacts become a small RTF document (a coloured
// heading, one bulleted row per field, the body text); a mail gives its plain text and, when its
// body is rich text, the RTF rendering in the body export file; a MIME mail also its HTML part.
// The pane's status messages are one-line RTF documents built here too. Nothing here shows UI:
// the large-body question is a callback that the pane answers.
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "notes/notes_reader.h"

namespace preview {

// Preview kind codes, as the pane's icons and header texts follow them.
enum PreviewKind : int {
    kPreviewNone = -1,
    kPreviewMail = 0,
    kPreviewCalendar = 1,
    kPreviewTask = 2,
    kPreviewContact = 3,
    kPreviewJournal = 4,
};

// A rich-text body larger than this many bytes is read only when the user agrees.
constexpr long kLargeBodyBytes = 61440;

inline constexpr const char* kLargeBodyText =
    "Text content of the item is too large to display, It will take some time to display , Are "
    "you sure , you want to see preview of this item?";
inline constexpr const char* kDontShowAgainText = "Don't show this message again";

struct LargeBodyAnswer {
    bool show = false;          // OK
    bool dontAskAgain = false;  // "Don't show this message again" was ticked
};
// Asked on the thread that composes the preview; empty: large bodies are shown without asking.
using LargeBodyQuestion = std::function<LargeBodyAnswer()>;

struct Preview {
    int kindCode = kPreviewNone;  // unchanged (-1) for a document that could not be read
    // The preview string: an RTF document for the four non-mail kinds; for a mail its plain
    // text (no RTF document).
    std::string document;
    // The attachment strip: names and " Size :N " texts at the same index.
    std::vector<std::string> attachmentNames, attachmentSizes;
    bool bodyFile = false;  // the body export file holds this mail's RTF, and wins over `document`
    std::string html;       // a MIME mail's HTML part, when it has one
};

// The preview of the document `noteId` of the reader's open database. A stop request, or a
// document that cannot be found or opened, gives an empty Preview. Deletes the body export file
// first, so that a file found afterwards belongs to this preview. reader.askLargeBody and
// reader.showLargeBody keep the large-body answer for the life of the reader.
Preview composePreview(notes::NotesReader& reader, uint32_t noteId,
                       const LargeBodyQuestion& askLargeBody = {});

// The five header texts of the pane for a preview of `kindCode` taken from the item's list row:
// text 1 and the subject from "Subject", the sender from "From", the date from "Date", text 5
// from "Attachment". A contact shows only text 5; an unknown kind none.
struct HeaderTexts {
    std::string text1, sender, subject, date, text5;
};
HeaderTexts headerTexts(int kindCode, const notes::PreviewRow& row);

// One bulleted row: caption, then the cell text ("..": empty), escaped as RTF text.
std::string buildRow(std::string_view caption, std::string_view cellText);

// The RTF document of a kind record (kCalendar, kTask, kJournal, kContact), with `body` (plain
// text) as paragraphs inside the document, after the rows. "" for another kind.
std::string buildDocument(notes::ItemKind kind, std::span<const std::string> record,
                          std::string_view body = {});

// Status message `number` (0 to 6) of the pane as a one-line RTF document; "" for another.
std::string buildMessage(int number);
// Its text alone.
std::string_view messageText(int number);

// The From, Subject and Date texts of a contact's row in the item list: the common name of
// "FullName" (else "FullNameInput"), "CompanyName", and the first e-mail address ("email_1",
// else "InternetAddress", else "MailAddress"; of several values the first).
std::array<std::string, 3> contactRowTexts(const notes::ContactRecord& contact);

}  // namespace preview
