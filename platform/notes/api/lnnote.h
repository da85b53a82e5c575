#pragma once
// Notes and documents. A note is opened before its items are read; copies share the note, so
// closing one copy closes them all.
#include <memory>

#include "platform/notes/api/lnattachment.h"
#include "platform/notes/api/lndatetime.h"
#include "platform/notes/api/lnitem.h"
#include "platform/notes/api/lnstatus.h"
#include "platform/notes/api/lnstring.h"

namespace nsf {
struct NoteState;
}
class LNRichText;

using NOTEID = uint32_t;

class LNNote {
public:
    LNNote() = default;

    LNSTATUS Open(LNINT flags = 0);
    LNSTATUS Close();
    LNBOOL IsOpen() const;
    LNBOOL IsNull() const { return !state_; }
    // Brings the object in step with the note handle (which holds the items read at Open).
    LNSTATUS RefreshObjectFromNoteHandle();

    NOTEID GetNoteID() const;
    LNString GetUniversalID() const;  // 32 hex digits
    LNSTATUS GetCreated(LNDatetime* created) const;
    LNSTATUS GetLastModified(LNDatetime* modified) const;
    // Bytes of the whole note: every item's name and value plus the attached files.
    LNINT GetSize() const;

    // Item names compare without regard to case. With several items of one name, the first.
    LNBOOL HasItem(const LNString& name) const;
    LNSTATUS GetItemType(const LNString& name, LNITEMTYPE* type) const;
    LNSTATUS GetItem(const LNString& name, LNItem* item) const;
    LNSTATUS GetItem(const LNString& name, LNText* text) const;
    // The values of the text item `name` (LMBCS bytes) joined by `separator` into `joined`, as
    // GetItem and LNText::GetText give them, without the item objects: for readers of many
    // fields. The statuses of GetItem, returned and never thrown.
    LNSTATUS GetItemText(std::string_view name, std::string_view separator,
                         std::string* joined) const;
    LNSTATUS GetItem(const LNString& name, LNNumbers* numbers) const;
    LNSTATUS GetItem(const LNString& name, LNDatetimes* datetimes) const;
    // Rich text: every item of the name in order, with the note's "$Fonts".
    LNSTATUS GetItem(const LNString& name, LNRichText* richText) const;
    LNINT GetItemCount() const;
    LNSTATUS GetItem(LNINT index, LNItem* item) const;

    LNSTATUS GetAttachments(LNAttachmentArray* attachments) const;

    // Mail kept as MIME (mimepart.h): whether the note has TYPE_MIME_PART items, and the MIME
    // entity that the items of `name` hold, reassembled from its parts with the bodies kept in
    // database objects (bytes as stored, transfer encodings and charsets untouched).
    // LNERR_ITEM_WRONG_TYPE when the first item of the name is no MIME part.
    LNBOOL HasMIMEPart() const;
    LNSTATUS GetMIMEText(const LNString& name, std::string* entity) const;

protected:
    friend class LNDatabase;
    friend class LNVFEntry;
    explicit LNNote(std::shared_ptr<nsf::NoteState> state) : state_(std::move(state)) {}
    LNSTATUS checkOpen() const;
    LNSTATUS findItem(const LNString& name, size_t* index) const;

    std::shared_ptr<nsf::NoteState> state_;
};

class LNDocument : public LNNote {
public:
    LNDocument() = default;

protected:
    friend class LNDatabase;
    friend class LNVFEntry;
    using LNNote::LNNote;
};

class LNMailMessage : public LNDocument {
public:
    LNMailMessage() = default;
    LNMailMessage(const LNDocument& document) : LNDocument(document) {}
    // The "PostedDate" item; LNERR_ITEM_NOT_FOUND for a mail never sent.
    LNSTATUS GetDateSent(LNDatetime* date) const;
};
