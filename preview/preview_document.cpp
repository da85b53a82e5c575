/*
 * Composes what the preview pane shows for one Notes document, plus the pane's one-line status
 * messages. composePreview opens the document by note ID and calls largeBodyAllowed to decide
 * whether its body may be read. It then fills the attachment strip and either runs the body
 * exporter for a mail or builds a small RTF document for the other kinds through buildDocument and
 * buildRow, using the caption layout of the document's kind. The reader's askLargeBody and
 * showLargeBody fields carry the user's large-body answer from one call to the next. headerTexts
 * and contactRowTexts map list-row columns and contact fields to the pane's texts.
 */
#include "preview/preview_document.h"

#include <array>
#include <cstdio>
#include <exception>

#include "notes/fields.h"
#include "notes/names.h"
#include "platform/rtf/escape.h"
#include "preview/body_export.h"
#include "preview/mime_body.h"

namespace preview {

namespace {

// The colour table opens with an empty entry, so layout.colour becomes colour 1 (heading and
// captions, via \cf1) and the black that kHeaderMiddle adds becomes colour 2 (field values, via
// \cf2).
constexpr std::string_view kHeaderStart =
    "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss\\fprq2\\fcharset0 "
    "Arial;}{\\f1\\fswiss"
    "\\fcharset0 Arial;}}\r\n{\\colortbl ;";
constexpr std::string_view kHeadingColour = "\\red0\\green0\\blue255";
constexpr std::string_view kHeaderMiddle =
    ";\\red0\\green0\\blue0;}\r\n{\\*\\generator Msftedit 5.41.15.1507;}\\viewkind4\\uc1\\pard\\cf1"
    "\\lang1033\\b\\f0\\fs22 ";
constexpr std::string_view kHeaderEnd = "\\par\r\n\\par\r\n";
constexpr std::string_view kFooter = "\\par\r\n\\cf0\\b0\\f1\\fs20\\par\r\n}";

// Built the same way: buildMessage inserts red or blue as colour 1, which \cf1 applies to the
// centred bold message text.
constexpr std::string_view kMessageHeaderStart =
    "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fnil\\fcharset0 Courier New;}}{\\colortbl ;";
constexpr std::string_view kMessageHeaderEnd =
    ";}{\\*\\generator Msftedit 5.41.15.1507;}\\viewkind4\\uc1\\pard\\lang1033\\f0\\fs20\\par\\pard"
    "\\qc\\cf1\\b\\fs28";
constexpr std::string_view kMessageFooter = "\\cf0\\b0\\fs20\\par\\pardpar}";

// Captions pair with the record's fields by index: caption i labels record[i].
struct KindLayout {
    std::string_view heading;
    std::string_view colour;
    std::span<const std::string_view> captions;
};

constexpr std::array<std::string_view, 7> kCalendarCaptions = {
    "Subject  :",    "From  :",     "Send To  :",   "Location  :",
    "Start Date  :", "End Date  :", "Attachment  :"};
constexpr std::array<std::string_view, 6> kTaskCaptions = {
    "Subject  :", "From  :", "Send To  :", "Start Date  :", "Due Date  :", "Attachment  :"};
constexpr std::array<std::string_view, 6> kJournalCaptions = {
    "Subject :", "From :", "Date Created :", "Diary Date :", "Attachment :", "Categories :"};

// Only the four non-mail kinds have a layout; false for any other kind makes buildDocument return
// "". A contact's captions come from notes::contactDetailLabels() instead of a local table.
bool layoutOf(notes::ItemKind kind, KindLayout& layout) {
    switch (kind) {
        case notes::kCalendar:
            layout = {"Calender Details ", "\\red145\\green225\\blue84", kCalendarCaptions};
            return true;
        case notes::kTask:
            layout = {"To Do Item Details ", "\\red174\\green110\\blue44", kTaskCaptions};
            return true;
        case notes::kJournal:
            layout = {"Journal Details ", "\\red247\\green179\\blue71", kJournalCaptions};
            return true;
        case notes::kContact:
            layout = {"Contact Item", kHeadingColour, notes::contactDetailLabels()};
            return true;
        default:
            return false;
    }
}

// The index in this table is the message number used by messageText and buildMessage.
constexpr std::array<std::string_view, 7> kMessages = {
    "Please wait while enumerating folders",
    "No folder found in file...",
    "No Item present in folder please select another folder",
    "Please select item to see preview. \r\n Item can be Email , Journal , Task , Calender , To "
    "Do list... ",
    "Please wait while generating preview...",
    "Either User Abort preview or no body present",
    "Please wait while filling list",
};

// Field values and body text carry line breaks of their own (an attachment summary ends each
// name with one); inside a row they are line breaks of the cell.
std::string cellText(std::string_view text) {
    return rtf::escaped(text, "\\line ");
}

}  // namespace

std::string buildRow(std::string_view caption, std::string_view text) {
    // The caption inherits bold from the header's \b; \b0 unbolds the value and the trailing \b
    // restores bold for the next caption. For example, buildRow("From  :", "") shows the caption
    // followed by "..".
    std::string row = "\\cf1\\fs18{\\pntext\\f2\\'B7\\tab}";
    row += cellText(caption);
    row += " \\cf2\\b0 ";
    row += text.empty() ? std::string("..") : cellText(text);
    row += "\\b\\fs18\\par\r\n\r\n";
    return row;
}

std::string buildDocument(notes::ItemKind kind, std::span<const std::string> record,
                          std::string_view body) {
    KindLayout layout;
    if (!layoutOf(kind, layout)) return "";
    std::string out;
    // A size estimate only: 1024 bytes for the fixed text, 64 per field, and the body plus an
    // eighth for escaping growth. For example, 10 fields and an 8000-byte body reserve 1024 + 640
    // + 9000 = 10664 bytes.
    out.reserve(1024 + record.size() * 64 + body.size() * 9 / 8);
    out += kHeaderStart;
    out += layout.colour;
    out += kHeaderMiddle;
    out += layout.heading;
    out += kHeaderEnd;
    out += "\r\n";
    // The loop stops at the shorter of captions and record: surplus record fields are dropped, and
    // a short record simply gives fewer rows.
    for (size_t i = 0; i < layout.captions.size() && i < record.size(); ++i)
        out += buildRow(layout.captions[i], record[i]);
    // The body stands inside the document, after the rows: appended after the closing brace,
    // where it once went, it was no part of the document and the preview never showed it.
    if (!body.empty()) {
        // \pard drops the rows' paragraph settings, and \cf0 and \b0 return the body to the
        // default colour and plain weight; each line break of the body becomes a paragraph.
        out += "\\pard\\cf0\\b0\\f1\\fs20 ";
        out += rtf::escaped(body, "\\par\r\n");
        out += "\\par\r\n";
    }
    out += kFooter;
    return out;
}

std::string_view messageText(int number) {
    // Shares its bounds check with buildMessage: a negative or too-large number gives an empty
    // view.
    if (number < 0 || size_t(number) >= kMessages.size()) return {};
    return kMessages[size_t(number)];
}

std::string buildMessage(int number) {
    if (number < 0 || size_t(number) >= kMessages.size()) return "";
    // Messages 1 and 2 report a failure, in red; the others are blue.
    const bool red = number == 1 || number == 2;
    std::string out(kMessageHeaderStart);
    out += red ? "\\red255\\green0\\blue0" : "\\red0\\green0\\blue255";
    out += kMessageHeaderEnd;
    out += kMessages[size_t(number)];
    out += kMessageFooter;
    return out;
}

std::array<std::string, 3> contactRowTexts(const notes::ContactRecord& contact) {
    using namespace notes;
    // An empty "FullName" falls back to "FullNameInput" before commonName shortens it.
    const std::string& fullName = contact[kContactFullName].empty() ? contact[kContactFullNameInput]
                                                                    : contact[kContactFullName];
    std::string email;
    for (size_t i : {size_t(kContactEmail1), size_t(kContactInternetAddress), size_t(11)}) {
        if (contact[i].empty()) continue;
        email = contact[i].substr(0, contact[i].find_first_of(";,"));
        break;
    }
    return {commonName(fullName), contact[kContactCompanyName], email};
}

HeaderTexts headerTexts(int kindCode, const notes::PreviewRow& row) {
    HeaderTexts h;
    // Contact is handled before the range test, because its code (3) lies inside the
    // mail-to-journal range of 0 to 4.
    if (kindCode == kPreviewContact) {
        h.text5 = row.columns[4];
    } else if (kindCode >= kPreviewMail && kindCode <= kPreviewJournal) {
        // In member order this sets text1 and subject from column 1, sender from column 0, date
        // from column 2 and text5 from column 4.
        h = {row.columns[1], row.columns[0], row.columns[1], row.columns[2], row.columns[4]};
    }
    return h;
}

namespace {

// The body of `document` as the preview shows it, asking first when it is a large rich text.
// False when a large body was declined.
bool largeBodyAllowed(notes::NotesReader& reader, const LNDocument& document,
                      const LargeBodyQuestion& ask) {
    try {
        LNITEMTYPE type = 0;
        // Anything but a rich-text Body, or a Body that cannot be read or measured, is allowed
        // without asking; only a rich-text body above kLargeBodyBytes reaches the question below.
        if (!document.HasItem("Body") || document.GetItemType("Body", &type) != LNNOERROR ||
            type != LNITEMTYPE_RICHTEXT)
            return true;
        LNRichText richText;
        if (document.GetItem("Body", &richText) != LNNOERROR) return true;
        if (richText.GetValueSize() <= kLargeBodyBytes) return true;
    } catch (LNSTATUS) {
        return true;  // the body export reads what it can
    }
    // The user is asked only while askLargeBody is 1 and a callback exists. Ticking "don't ask
    // again" sets askLargeBody to 0, so later previews reuse the stored showLargeBody; with no
    // callback, the last stored answer decides.
    if (reader.askLargeBody == 1 && ask) {
        const LargeBodyAnswer answer = ask();
        reader.showLargeBody = answer.show ? 1 : 0;
        reader.askLargeBody = answer.dontAskAgain ? 0 : 1;
    }
    return reader.showLargeBody == 1;
}

std::string mimeHtml(const LNDocument& document) {
    try {
        LNITEMTYPE type = 0;
        std::string entity;
        // Only a MIME-part Body has an HTML part; every failure along the way gives "", which
        // leaves Preview::html empty.
        if (!document.HasItem("Body") || document.GetItemType("Body", &type) != LNNOERROR ||
            type != LNITEMTYPE_MIME_PART || document.GetMIMEText("Body", &entity) != LNNOERROR)
            return "";
        return mimeTexts(entity).html;
    } catch (LNSTATUS) {
        return "";
    }
}

int previewKindOf(notes::ItemKind kind) {
    switch (kind) {
        case notes::kMail:
            return kPreviewMail;
        case notes::kCalendar:
            return kPreviewCalendar;
        case notes::kTask:
            return kPreviewTask;
        case notes::kContact:
            return kPreviewContact;
        case notes::kJournal:
            return kPreviewJournal;
        default:
            return kPreviewNone;
    }
}

}  // namespace

Preview composePreview(notes::NotesReader& reader, uint32_t noteId,
                       const LargeBodyQuestion& askLargeBody) {
    Preview preview;
    // A stop request returns a default Preview, so kindCode stays kPreviewNone.
    if (reader.stopRequested) return preview;
    try {
        // Any exception from the removal is swallowed; preview composition goes on without it.
        std::remove(bodyExportPath().c_str());
    } catch (const std::exception&) {
    }
    LNDocument document;
    try {
        // The document is not closed on these early returns.
        if (reader.database.GetDocument(noteId, &document) != LNNOERROR) return preview;
        if (document.Open(0) != LNNOERROR) return preview;
    } catch (LNSTATUS) {
        return preview;
    }
    try {
        const notes::ItemKind kind = notes::itemKindOf(document);
        // A declined body still produces the field rows: buildDocument then gets an empty body.
        const bool body = largeBodyAllowed(reader, document, askLargeBody);
        notes::attachmentSummary(document, &preview.attachmentNames, &preview.attachmentSizes);
        switch (kind) {
            case notes::kMail:
                if (body) {
                    // The preview shows the rendering of the better exporter, whatever body
                    // format the last save used; it falls back to the default one by itself.
                    BodyTriple triple;
                    // The reader's bodyFormat is saved here and put back after the export.
                    const int format = reader.bodyFormat;
                    reader.bodyFormat = 3;
                    exportBody(reader, document, triple, 1);
                    reader.bodyFormat = format;
                    preview.document = std::move(triple.plainText);
                    // The pane prefers the export file only when the exporter reports rtfAvailable
                    // as 1.
                    preview.bodyFile = triple.rtfAvailable == 1;
                    preview.html = mimeHtml(document);
                }
                break;
            case notes::kCalendar:
                preview.document = buildDocument(kind, notes::readCalendar(document),
                                                 body ? bodyText(document) : "");
                break;
            case notes::kTask:
                preview.document =
                    buildDocument(kind, notes::readTask(document), body ? bodyText(document) : "");
                break;
            case notes::kJournal:
                preview.document = buildDocument(kind, notes::readJournal(document),
                                                 body ? bodyText(document) : "");
                break;
            case notes::kContact:
                preview.document = buildDocument(kind, notes::readContact(document),
                                                 body ? bodyText(document) : "");
                break;
            default:
                break;
        }
        // An item of an unrecognised kind keeps kPreviewNone here but still carries its attachment
        // strip.
        preview.kindCode = previewKindOf(kind);
    } catch (LNSTATUS) {
        // A status raised while reading shows what was read; the fields are read by readers
        // that never raise, so this is a body or attachment list that broke mid-way.
        if (preview.kindCode == kPreviewNone) preview = Preview{};
    }
    try {
        // A failure to close is ignored; the preview already composed is returned regardless.
        document.Close();
    } catch (LNSTATUS) {
    }
    return preview;
}

}  // namespace preview
