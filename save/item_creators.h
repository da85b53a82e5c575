#pragma once
// The creators of the non-mail kinds: each adds one item of its message class to `items` (the
// item list of the target folder), sets its properties by DISPID in a fixed order, copies the
// document's attachments and saves it. Each is its compose function (every Notes read, into an
// ItemPlan) followed by applyPlan. They check no dispatch results: a failing Notes call
// (LNSTATUS) leaves the compose function, a failing automation call (outlook::AutomationError)
// leaves applyPlan before Save, and the item loop counts the item as failed.
#include <optional>
#include <string>

#include "notes/notes_reader.h"
#include "notes/records.h"
#include "platform/outlook/dispatch.h"
#include "save/item_plan.h"

namespace save {

ItemPlan composeAppointment(LNDocument document, int rtfAvailable, const std::string& rtfText,
                            const std::string& plainText);
ItemPlan composeTask(LNDocument document, int rtfAvailable, const std::string& rtfText,
                     const std::string& plainText);
ItemPlan composeJournal(LNDocument document, int rtfAvailable, const std::string& rtfText,
                        const std::string& plainText);
ItemPlan composeContact(LNDocument document, int rtfAvailable, const std::string& rtfText,
                        const std::string& plainText);

// "IPM.Appointment": subject, To, sender, body, location, start and end.
void createAppointment(notes::NotesReader& reader, const outlook::DispatchPtr& items,
                       LNDocument document, int rtfAvailable, const std::string& rtfText,
                       const std::string& plainText);
// "IPM.Task": subject, To, sender, body, start and due dates.
void createTask(notes::NotesReader& reader, const outlook::DispatchPtr& items,
                LNDocument document, int rtfAvailable, const std::string& rtfText,
                const std::string& plainText);
// "IPM.Activity": subject, sender, categories, body, creation time, diary date as start and end.
void createJournal(notes::NotesReader& reader, const outlook::DispatchPtr& items,
                   LNDocument document, int rtfAvailable, const std::string& rtfText,
                   const std::string& plainText);
// "IPM.Contact": subject, To, sender, body, the contact fields, and the contact details text
// in front of the plain body.
void createContact(notes::NotesReader& reader, const outlook::DispatchPtr& items,
                   LNDocument document, int rtfAvailable, const std::string& rtfText,
                   const std::string& plainText);

// The contact details text: three blocks of "label" + value + "\r\n" lines, one line for each
// of the 66 entries (also an empty one), the blocks joined by "\r\n"; the caller appends
// "\r\n" and the body.
std::string contactDetailsText(const notes::ContactRecord& contact);

// The item's importance from the Notes "Importance" item: "1" high, "3" low; nothing for
// normal (the default).
std::optional<PutStep> importanceStep(LNDocument document);

// The body of a new item: the RTF body when there is one, and the plain body when the plain
// text read back from the RTF is empty or shorter (in characters) than `plainText`.
BodyStep bodyStep(int rtfAvailable, const std::string& rtfText, const std::string& plainText);

}  // namespace save
