#include "save/item_creators.h"

#include <array>
#include <utility>

#include "notes/fields.h"
#include "notes/names.h"
#include "platform/base/text.h"
#include "platform/rtf/escape.h"
#include "platform/rtf/tokenizer.h"
#include "save/item_dispids.h"
#include "save/mail_transfer.h"

namespace save {

using outlook::DispatchPtr;
using outlook::DispId;
using outlook::Variant;

namespace {

void put(const DispatchPtr& item, DispId id, Variant value) {
    outlook::putProperty(item, id, std::move(value));
}

std::string bodyText(const DispatchPtr& item) {
    Variant body = outlook::getProperty(item, dispid::kBody);
    return body.type() == outlook::VarType::Bstr ? body.asBstr() : std::string();
}

// The values every kind reads first, before anything is created.
struct Common {
    std::string subject, senderName, senderAddress, recipients;
};

Common readCommon(LNDocument document) {
    std::string from = notes::readText("From", document);
    return {notes::readText("Subject", document), notes::commonName(from),
            notes::addressForm(from), notes::readText("SendTo", document)};
}

DispatchPtr addItem(const DispatchPtr& items, const char* messageClass) {
    return outlook::callMethod(items, dispid::kAddItem, {Variant::bstr(messageClass)})
        .asDispatch();
}

// A date property is set only when its Notes item has a text.
void putDate(const DispatchPtr& item, DispId id, const char* notesItem, LNDocument document) {
    if (notes::readDateText(notesItem, document).empty()) return;
    put(item, id, Variant::date(toOleDate(notes::readDate(notesItem, document))));
}

// Sent flag, importance, attachments, Save: the end every creator shares.
void finish(notes::NotesReader& reader, const DispatchPtr& item, LNDocument document) {
    put(item, dispid::kSent, Variant::boolean(true));
    setImportance(item, document);
    DispatchPtr attachments = outlook::getProperty(item, dispid::kAttachments).asDispatch();
    copyAttachments(reader, attachments, document);
    outlook::callMethod(item, dispid::kSave);
}

void putSenderAndRecipients(const DispatchPtr& item, const Common& c) {
    put(item, dispid::kSubject, Variant::bstr(c.subject));
    put(item, dispid::kTo, Variant::bstr(notes::addressForm(c.recipients)));
    put(item, dispid::kSenderAddress, Variant::bstr(c.senderAddress));
    put(item, dispid::kSenderName, Variant::bstr(c.senderName));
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
        if (depth > 1) {
            if (t.type == rtf::TokenType::GroupStart) ++depth;
            continue;
        }
        if (t.type == rtf::TokenType::GroupStart) {
            if (++depth == 1) continue;
            size_t after = tokens.position();
            rtf::Token first = rtf::Tokenizer(std::string_view(rtf).substr(after)).next();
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
        if (depth == 1 && (t.type != rtf::TokenType::ControlWord || t.word == "pard" ||
                           t.word == "par" || t.word == "plain")) {
            at = before;
            break;
        }
    }
    if (at == std::string::npos) return rtf;
    std::string lead = "\\pard\\plain " + rtf::escaped(text, "\\par\n");
    if (!text.ends_with("\r\n")) lead += "\\par\n";
    return rtf.substr(0, at) + lead + rtf.substr(at);
}

}  // namespace

void setImportance(const DispatchPtr& item, LNDocument document) {
    // Notes keeps "1" for high and "3" for low; anything else is normal, Outlook's default.
    std::string importance = notes::readText("Importance", document);
    if (importance == "1")
        put(item, dispid::kImportance, Variant::i4(2));
    else if (importance == "3")
        put(item, dispid::kImportance, Variant::i4(0));
}

void setItemBody(const DispatchPtr& item, int rtfAvailable, const std::string& rtfText,
                 const std::string& plainText) {
    if (!rtfAvailable) {
        put(item, dispid::kBody, Variant::bstr(plainText));
        return;
    }
    put(item, dispid::kRtfBody, Variant::bstr(rtfText));
    std::string readBack = bodyText(item);
    if (readBack.empty() || base::utf8Length(plainText) > base::utf8Length(readBack))
        put(item, dispid::kBody, Variant::bstr(plainText));
}

void createAppointment(notes::NotesReader& reader, const DispatchPtr& items, LNDocument document,
                       int rtfAvailable, const std::string& rtfText,
                       const std::string& plainText) {
    Common c = readCommon(document);
    std::string location = notes::readText("Location", document);
    DispatchPtr item = addItem(items, "IPM.Appointment");
    putSenderAndRecipients(item, c);
    setItemBody(item, rtfAvailable, rtfText, plainText);
    put(item, dispid::kLocation, Variant::bstr(location));
    putDate(item, dispid::kStart, "STARTDATETIME", document);
    putDate(item, dispid::kEnd, "EndDateTime", document);
    finish(reader, item, document);
}

void createTask(notes::NotesReader& reader, const DispatchPtr& items, LNDocument document,
                int rtfAvailable, const std::string& rtfText, const std::string& plainText) {
    Common c = readCommon(document);
    DispatchPtr item = addItem(items, "IPM.Task");
    putSenderAndRecipients(item, c);
    setItemBody(item, rtfAvailable, rtfText, plainText);
    putDate(item, dispid::kTaskStart, "STARTDATETIME", document);
    putDate(item, dispid::kTaskDue, "DueDate", document);
    finish(reader, item, document);
}

void createJournal(notes::NotesReader& reader, const DispatchPtr& items, LNDocument document,
                   int rtfAvailable, const std::string& rtfText, const std::string& plainText) {
    Common c = readCommon(document);
    std::string categories = notes::readText("Categories", document);
    DispatchPtr item = addItem(items, "IPM.Activity");
    put(item, dispid::kSubject, Variant::bstr(c.subject));
    put(item, dispid::kSenderAddress, Variant::bstr(c.senderAddress));
    put(item, dispid::kSenderName, Variant::bstr(c.senderName));
    put(item, dispid::kCategories, Variant::bstr(categories));
    setItemBody(item, rtfAvailable, rtfText, plainText);
    putDate(item, dispid::kCreationTime, "TimeCreated", document);
    if (!notes::readDateText("DiaryDate", document).empty()) {
        putDate(item, dispid::kLogStart, "DiaryDate", document);
        putDate(item, dispid::kLogEnd, "DiaryDate", document);
    }
    finish(reader, item, document);
}

void createContact(notes::NotesReader& reader, const DispatchPtr& items, LNDocument document,
                   int rtfAvailable, const std::string& rtfText, const std::string& plainText) {
    // The values go in as they are: the filter that once deleted every "0" from them would
    // have mangled phone numbers, ZIP codes and addresses.
    Common c = readCommon(document);
    notes::ContactRecord contact = notes::readContact(document);
    // "FullName" is a list, the canonical name first ("CN=Greta M Schmidt/O=Acme", "Greta
    // Schmidt"); written whole it became the display name, File As and e-mail display name.
    const std::string& fullName = contact[notes::kContactFullName];
    const std::string displayName = notes::commonName(fullName.substr(0, fullName.find(';')));
    DispatchPtr item = addItem(items, "IPM.Contact");
    putSenderAndRecipients(item, c);
    setItemBody(item, rtfAvailable, rtfText, plainText);
    for (auto [id, entry] : kContactBefore) put(item, id, Variant::bstr(contact[entry]));
    const std::string& email = !contact[15].empty()   ? contact[15]
                               : !contact[12].empty() ? contact[12]
                                                      : contact[11];
    put(item, kContactEmail, Variant::bstr(email));
    for (auto [id, entry] : kContactAfter)
        put(item, id, Variant::bstr(id == kContactDisplayName ? displayName : contact[entry]));
    putDate(item, dispid::kBirthday, "Birthday", document);
    putDate(item, dispid::kAnniversary, "Anniversary", document);
    // The details text goes in front of both bodies: put in front of the plain body alone, the
    // RTF body (marked in sync with it) kept only the Notes body.
    const std::string details = contactDetailsText(contact) + "\r\n";
    const std::string body = bodyText(item);
    if (rtfAvailable)
        put(item, dispid::kRtfBody, Variant::bstr(rtfWithLeadingText(rtfText, details)));
    put(item, dispid::kBody, Variant::bstr(details + body));
    finish(reader, item, document);
}

std::string contactDetailsText(const notes::ContactRecord& contact) {
    std::string text;
    for (size_t i = 0; i < contact.size(); ++i) {
        if (i == 22 || i == 40) text += "\r\n";
        text += std::string(notes::contactDetailLabels()[i]) + contact[i] + "\r\n";
    }
    return text;
}

}  // namespace save
