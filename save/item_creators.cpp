/*
 * Turns a Notes document of a non-mail kind into an ItemPlan: a message class plus an ordered list
 * of property puts, a body step and, for contacts, a details step, which applyPlan later carries
 * out on the target item list. Each compose function does every Notes read itself, so it can run
 * before any automation call and apart from the writing. The shared pieces (readCommon,
 * putSenderAndRecipients, bodyStep, putDate, finish) are called in the same order by each kind,
 * and finish always comes last, so the importance put and the attachments follow every other step.
 */
#include "save/item_creators.h"

#include <array>
#include <utility>

#include "notes/fields.h"
#include "notes/names.h"
#include "platform/rtf/escape.h"
#include "platform/rtf/tokenizer.h"
#include "save/item_dispids.h"
#include "save/mail_transfer.h"

namespace save {

using outlook::DispatchPtr;
using outlook::DispId;
using outlook::Variant;

namespace {

// The values every kind reads first.
struct Common {
    std::string subject, senderName, senderAddress, recipients;
};

// "From" is read once and split two ways, into the display name and the address form; "SendTo"
// stays raw here and is converted only where a kind puts To.
Common readCommon(LNDocument document) {
    std::string from = notes::readText("From", document);
    return {notes::readText("Subject", document), notes::commonName(from),
            notes::addressForm(from), notes::readText("SendTo", document)};
}

// A date property is set only when its Notes item has a text.
void putDate(ItemPlan& plan, DispId id, const char* notesItem, LNDocument document) {
    // Checking the text first keeps an absent Notes date from turning into a converted default
    // date on the item.
    if (notes::readDateText(notesItem, document).empty()) return;
    plan.put(id, Variant::date(toOleDate(notes::readDate(notesItem, document))));
}

// Sent flag, importance, attachments: the end every creator shares (Save follows).
void finish(ItemPlan& plan, LNDocument document) {
    // Every created item is marked sent, whatever its kind.
    plan.put(dispid::kSent, Variant::boolean(true));
    if (std::optional<PutStep> importance = importanceStep(document))
        plan.steps.emplace_back(std::move(*importance));
    // The attachment step is added for every item, after the optional importance put.
    plan.steps.emplace_back(AttachStep{readAttachments(document)});
}

void putSenderAndRecipients(ItemPlan& plan, const Common& c) {
    plan.put(dispid::kSubject, Variant::bstr(c.subject));
    // Only the recipients are turned into address form here; the sender's two forms come ready
    // from readCommon.
    plan.put(dispid::kTo, Variant::bstr(notes::addressForm(c.recipients)));
    plan.put(dispid::kSenderAddress, Variant::bstr(c.senderAddress));
    plan.put(dispid::kSenderName, Variant::bstr(c.senderName));
}

// Contact properties after the body, in order: DISPID and ContactRecord entry. Entry 15 (the
// e-mail address) stands apart, it has fallbacks.
constexpr std::pair<DispId, size_t> kContactBefore[] = {
    {0x6004002D, 3},  {0x60040077, 4},  {0x6004004D, 6},  {0x60040096, 7},
    {0x60040083, 8},  {0x600400CA, 9},  {0x600400C6, 10}, {0x60040086, 11},
    {0x600400BA, 13},
};
constexpr std::pair<DispId, size_t> kContactAfter[] = {
    {0x60040043, 16}, {0x6004003B, 19}, {0x6004000A, 20}, {0x60040098, 22}, {0x6004001A, 23},
    {0x6004006B, 26}, {0x60040033, 30}, {0x60040094, 32}, {0x60040004, 33}, {0x600400D8, 34},
    {0x600400C4, 36}, {0x60040024, 37}, {0x60040018, 40}, {0x6004000E, 41}, {0x60040016, 42},
    {0x60040012, 43}, {0x60040010, 44}, {0x600400B0, 50}, {0x600400A6, 51}, {0x600400AE, 52},
    {0x600400AA, 53}, {0x600400A8, 54}, {0xD, 55},        {0x60040051, 56}, {0x6004009E, 57},
    {0x6004005D, 63}, {0x6004000C, 64},
};
constexpr DispId kContactEmail = 0x60040035;
constexpr DispId kContactDisplayName = 0x60040051;

// The RTF document with `text` as its first paragraphs: inserted after the header (the
// document's control words and its font, colour and style tables), before the first text,
// paragraph or other group of the body.
std::string rtfWithLeadingText(const std::string& rtf, std::string_view text) {
    rtf::Tokenizer tokens(rtf);
    int depth = 0;
    size_t at = std::string::npos;
    // `before` is the tokenizer position in front of `t`, so when `t` marks the body start the
    // text is inserted ahead of that token.
    for (size_t before = 0;; before = tokens.position()) {
        rtf::Token t = tokens.next();
        if (t.type == rtf::TokenType::End) break;
        if (t.type == rtf::TokenType::GroupEnd) {
            if (--depth == 0) {  // the document ends before any body
                at = before;
                break;
            }
            continue;
        }
        // Inside a header group only the nesting is tracked; its closing braces are taken by the
        // GroupEnd branch above, so depth falls back to 1 at its end.
        if (depth > 1) {
            if (t.type == rtf::TokenType::GroupStart) ++depth;
            continue;
        }
        if (t.type == rtf::TokenType::GroupStart) {
            if (++depth == 1) continue;
            size_t after = tokens.position();
            // A separate tokenizer on the rest of the string peeks at the group's first token
            // without moving the main one, which goes on inside the group if it is a header.
            rtf::Token first = rtf::Tokenizer(std::string_view(rtf).substr(after)).next();
            // A group is header when it opens with the \* destination mark or one of the four
            // table and info words; any other group is body and marks the insertion point.
            bool header = (first.type == rtf::TokenType::ControlSymbol && first.word == "*") ||
                          (first.type == rtf::TokenType::ControlWord &&
                           (first.word == "fonttbl" || first.word == "colortbl" ||
                            first.word == "stylesheet" || first.word == "info"));
            if (!header) {
                at = before;
                break;
            }
            continue;
        }
        // At the top level, plain control words such as \rtf1 or \ansi are passed over; text, a
        // control symbol, \pard, \par or \plain start the body. For "{\rtf1\ansi{\fonttbl...}\pard
        // Hi}" the insertion point is just before \pard.
        if (depth == 1 && (t.type != rtf::TokenType::ControlWord || t.word == "pard" ||
                           t.word == "par" || t.word == "plain")) {
            at = before;
            break;
        }
    }
    // When the tokens end without any brace closing the outer group or any body start, the RTF is
    // returned unchanged.
    if (at == std::string::npos) return rtf;
    std::string lead = "\\pard\\plain " + rtf::escaped(text, "\\par\n");
    // Text that does not end in "\r\n" gets a closing \par, so the body's own first text still
    // starts a paragraph of its own.
    if (!text.ends_with("\r\n")) lead += "\\par\n";
    return rtf.substr(0, at) + lead + rtf.substr(at);
}

}  // namespace

std::optional<PutStep> importanceStep(LNDocument document) {
    // Notes keeps "1" for high and "3" for low; anything else is normal, Outlook's default.
    std::string importance = notes::readText("Importance", document);
    if (importance == "1") return PutStep{dispid::kImportance, Variant::i4(2)};
    if (importance == "3") return PutStep{dispid::kImportance, Variant::i4(0)};
    return std::nullopt;
}

BodyStep bodyStep(int rtfAvailable, const std::string& rtfText, const std::string& plainText) {
    BodyStep step;
    // The RTF body is taken only when the caller says one is available; the plain text is carried
    // every time.
    if (rtfAvailable) step.rtf = RtfBody{rtfText, std::nullopt, {}};
    step.plain = plainText;
    return step;
}

ItemPlan composeAppointment(LNDocument document, int rtfAvailable, const std::string& rtfText,
                            const std::string& plainText) {
    Common c = readCommon(document);
    std::string location = notes::readText("Location", document);
    ItemPlan plan{"IPM.Appointment", {}};
    putSenderAndRecipients(plan, c);
    plan.steps.emplace_back(bodyStep(rtfAvailable, rtfText, plainText));
    plan.put(dispid::kLocation, Variant::bstr(location));
    putDate(plan, dispid::kStart, "STARTDATETIME", document);
    putDate(plan, dispid::kEnd, "EndDateTime", document);
    finish(plan, document);
    return plan;
}

ItemPlan composeTask(LNDocument document, int rtfAvailable, const std::string& rtfText,
                     const std::string& plainText) {
    Common c = readCommon(document);
    ItemPlan plan{"IPM.Task", {}};
    putSenderAndRecipients(plan, c);
    plan.steps.emplace_back(bodyStep(rtfAvailable, rtfText, plainText));
    putDate(plan, dispid::kTaskStart, "STARTDATETIME", document);
    putDate(plan, dispid::kTaskDue, "DueDate", document);
    finish(plan, document);
    return plan;
}

ItemPlan composeJournal(LNDocument document, int rtfAvailable, const std::string& rtfText,
                        const std::string& plainText) {
    Common c = readCommon(document);
    std::string categories = notes::readText("Categories", document);
    ItemPlan plan{"IPM.Activity", {}};
    plan.put(dispid::kSubject, Variant::bstr(c.subject));
    plan.put(dispid::kSenderAddress, Variant::bstr(c.senderAddress));
    plan.put(dispid::kSenderName, Variant::bstr(c.senderName));
    plan.put(dispid::kCategories, Variant::bstr(categories));
    plan.steps.emplace_back(bodyStep(rtfAvailable, rtfText, plainText));
    putDate(plan, dispid::kCreationTime, "TimeCreated", document);
    // Both the log start and the log end take the same DiaryDate.
    if (!notes::readDateText("DiaryDate", document).empty()) {
        putDate(plan, dispid::kLogStart, "DiaryDate", document);
        putDate(plan, dispid::kLogEnd, "DiaryDate", document);
    }
    finish(plan, document);
    return plan;
}

ItemPlan composeContact(LNDocument document, int rtfAvailable, const std::string& rtfText,
                        const std::string& plainText) {
    // The values go in as they are: the filter that once deleted every "0" from them would
    // have mangled phone numbers, ZIP codes and addresses.
    Common c = readCommon(document);
    notes::ContactRecord contact = notes::readContact(document);
    // "FullName" is a list, the canonical name first ("CN=Greta M Schmidt/O=Acme", "Greta
    // Schmidt"); written whole it became the display name, File As and e-mail display name.
    const std::string& fullName = contact[notes::kContactFullName];
    // Only the part before the first ';' of the list is used, and its common name becomes the
    // display name; a value with no ';' is taken whole.
    const std::string displayName = notes::commonName(fullName.substr(0, fullName.find(';')));
    ItemPlan plan{"IPM.Contact", {}};
    putSenderAndRecipients(plan, c);
    plan.steps.emplace_back(bodyStep(rtfAvailable, rtfText, plainText));
    for (auto [id, entry] : kContactBefore) plan.put(id, Variant::bstr(contact[entry]));
    // The e-mail address falls back from entry 15 to entry 12 and then to entry 11; when all three
    // are empty an empty string is still put.
    const std::string& email = !contact[15].empty()   ? contact[15]
                               : !contact[12].empty() ? contact[12]
                                                      : contact[11];
    plan.put(kContactEmail, Variant::bstr(email));
    for (auto [id, entry] : kContactAfter)
        plan.put(id, Variant::bstr(id == kContactDisplayName ? displayName : contact[entry]));
    putDate(plan, dispid::kBirthday, "Birthday", document);
    putDate(plan, dispid::kAnniversary, "Anniversary", document);
    // The details text goes in front of both bodies: put in front of the plain body alone, the
    // RTF body (marked in sync with it) kept only the Notes body.
    ContactBodyStep details{contactDetailsText(contact) + "\r\n", std::nullopt};
    // The RTF form of the details is built only when an RTF body exists; otherwise only the plain
    // details go in front of the plain body.
    if (rtfAvailable) details.rtf = RtfBody{rtfWithLeadingText(rtfText, details.details), {}, {}};
    plan.steps.emplace_back(std::move(details));
    finish(plan, document);
    return plan;
}

// Each create function ignores the reader and is exactly its compose function followed by
// applyPlan, so a Notes failure ends it before any item is added.
void createAppointment(notes::NotesReader&, const DispatchPtr& items, LNDocument document,
                       int rtfAvailable, const std::string& rtfText,
                       const std::string& plainText) {
    applyPlan(items, composeAppointment(document, rtfAvailable, rtfText, plainText));
}

void createTask(notes::NotesReader&, const DispatchPtr& items, LNDocument document,
                int rtfAvailable, const std::string& rtfText, const std::string& plainText) {
    applyPlan(items, composeTask(document, rtfAvailable, rtfText, plainText));
}

void createJournal(notes::NotesReader&, const DispatchPtr& items, LNDocument document,
                   int rtfAvailable, const std::string& rtfText, const std::string& plainText) {
    applyPlan(items, composeJournal(document, rtfAvailable, rtfText, plainText));
}

void createContact(notes::NotesReader&, const DispatchPtr& items, LNDocument document,
                   int rtfAvailable, const std::string& rtfText, const std::string& plainText) {
    applyPlan(items, composeContact(document, rtfAvailable, rtfText, plainText));
}

std::string contactDetailsText(const notes::ContactRecord& contact) {
    std::string text;
    // One line per record entry, label and value taken at the same index, so the label list must
    // be at least as long as the record.
    for (size_t i = 0; i < contact.size(); ++i) {
        // An empty line opens the second block at entry 22 and the third at entry 40, giving the
        // three blocks entries 0 to 21, 22 to 39 and 40 to the end.
        if (i == 22 || i == 40) text += "\r\n";
        text += std::string(notes::contactDetailLabels()[i]) + contact[i] + "\r\n";
    }
    return text;
}

}  // namespace save
