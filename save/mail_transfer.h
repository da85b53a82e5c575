#pragma once
// Mail transfer: a Notes mail becomes one message in the target folder. The sender and the
// delivery date travel in the EML transfer text, which the new message imports from memory
// (ImportText); subject, recipients, body, sender, dates and attachments are then set
// directly. A mail kept as MIME also carries its bodies and attachments in that text
// (mime_mail.h).
// readAttachments and toOleDate serve every item kind (item_creators.h).
//
// The transfer is composed first (composeMail: every Notes call, into an ItemPlan) and applied
// after (applyPlan: the automation calls and Save), so that the two can run on two threads.
// Failures of Notes calls (LNSTATUS) leave composeMail, failures of automation calls
// (outlook::AutomationError) leave applyPlan before the message is saved; the item loop catches
// them and counts the item.
#include <string>
#include <string_view>
#include <vector>

#include "notes/notes_reader.h"
#include "platform/outlook/dispatch.h"
#include "save/item_plan.h"

namespace save {

// Where the EML transfer file "aasseedd.eml" went, in the process's private temporary folder,
// before the transfer was handed over in memory; nothing is written there now. Throws
// std::runtime_error when the folder cannot be made.
std::string emlTransferPath();

// The EML content of a mail, one string without a final line break:
// "Delivery-date:" + dateText, CR LF, "From: " + senderName, and "<" + senderAddress + ">"
// unless the name holds both "<" and ">". Text is written in `charset` (an iconv name; ""
// means the 8-bit encoding of the process's locale). A sender name that the charset cannot
// hold becomes RFC 2047 encoded words in UTF-8, so that the import restores it exactly.
std::string emlContent(std::string_view dateText, std::string_view senderName,
                       std::string_view senderAddress, const std::string& charset = "");

// The OLE automation date of a Notes date, from its local parts (month, day, year, hour,
// minute, second): the local time Outlook's object model takes. A part that cannot be read
// counts as 0 with every part after it. A date whose text cannot be read, or whose parts make
// no date, gives the current local time.
double toOleDate(const LNDatetime& date);

// The plan of one mail document (open): the message with everything transferMail sets.
ItemPlan composeMail(LNDocument document, int rtfAvailable, const std::string& rtfText,
                     const std::string& plainText);

// Transfers one mail document (open) into `items`, the item list of the target folder:
// composeMail, then applyPlan.
void transferMail(notes::NotesReader& reader, const outlook::DispatchPtr& items,
                  LNDocument document, int rtfAvailable, const std::string& rtfText,
                  const std::string& plainText);

// The file attachments of `document`, each read into memory (no file is detached), with its
// own name as display name and its position i + 1 in the document's list. An attachment that
// cannot be read is left out.
std::vector<PlanAttachment> readAttachments(LNDocument document);

// A path in the private temporary folder for a file named `name` (from data): the safe form of
// the name, with " (n)" before its extension when a file of that name is already there.
std::string uniqueTempPath(std::string_view name);

}  // namespace save
