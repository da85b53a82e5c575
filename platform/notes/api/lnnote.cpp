/*
 * Reads a note through the shared NoteState. Open loads the note's row once and its item headers
 * from the NsfReader; every accessor then checks that the note is open and looks items up by
 * case-insensitive name, the first match winning. Item values come through itemValue, either
 * carried inline with the header or fetched from the file on each call. The typed getters decode
 * the bytes with the itemvalue.h decoders inside guard, so reader and format errors become
 * statuses, while attachments and MIME bodies stream database objects through the reader.
 */
#include "platform/notes/api/lnnote.h"

#include <algorithm>
#include <cstdio>
#include <fstream>

#include "platform/notes/api/itemvalue.h"
#include "platform/notes/api/lninternal.h"
#include "platform/notes/api/mimepart.h"
#include "platform/notes/lmbcs/lmbcs.h"

namespace nsf {

// Folds only ASCII A-Z, so the bytes of multibyte LMBCS or UTF-8 characters must match exactly:
// "Body" equals "BODY", but no accented letter matches its other case.
bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// Nothing is cached. Each call for a value that is not inline reads it from the file again, into a
// fresh buffer that the caller then shares.
std::shared_ptr<const base::Bytes> itemValue(const NoteState& note, size_t index) {
    const ItemHeader& item = note.items[index];
    if (item.value) return item.value;
    return std::make_shared<const base::Bytes>(note.reader->itemValue(note.id, item.seq));
}

}  // namespace nsf

using nsf::guard;
using nsf::lnResult;

// Flags are ignored. The note's row is read only when GetDocument has not already supplied it; a
// missing row gives LNERR_NOTE_NOT_FOUND and leaves the note closed. The item headers are read
// again on every Open.
LNSTATUS LNNote::Open(LNINT) {
    if (!state_) return lnResult(LNERR_NULL_OBJECT);
    return guard([&]() -> LNSTATUS {
        if (!state_->infoLoaded) {
            auto info = state_->reader->note(state_->id);
            if (!info) return LNERR_NOTE_NOT_FOUND;
            state_->info = *info;
            state_->infoLoaded = true;
        }
        state_->items = state_->reader->items(state_->id);
        state_->open = true;
        return LNNOERROR;
    });
}

// Acts on the shared state, so every copy of this note reports LNERR_NOTE_NOT_OPEN afterwards. The
// header vector's memory is released, but info and infoLoaded are kept, so a later Open skips the
// row read.
LNSTATUS LNNote::Close() {
    if (!state_) return lnResult(LNERR_NULL_OBJECT);
    state_->open = false;
    state_->items.clear();
    state_->items.shrink_to_fit();
    return LNNOERROR;
}

LNBOOL LNNote::IsOpen() const {
    return state_ && state_->open;
}

// Returns the status raw, without lnResult; the public methods report it through lnResult or
// guard, or only test it.
LNSTATUS LNNote::checkOpen() const {
    if (!state_) return LNERR_NULL_OBJECT;
    if (!state_->open) return LNERR_NOTE_NOT_OPEN;
    return LNNOERROR;
}

// The items read at Open are the note handle's contents. Sources are opened read-only and
// immutable, so reading them from the file again would give the same items: the refresh keeps
// them (the body export refreshes every document it converts).
LNSTATUS LNNote::RefreshObjectFromNoteHandle() {
    if (LNSTATUS s = checkOpen()) return lnResult(s);
    return LNNOERROR;
}

NOTEID LNNote::GetNoteID() const {
    return state_ ? state_->id : 0;
}

LNString LNNote::GetUniversalID() const {
    if (checkOpen()) return LNString();
    return LNString(nsf::unidText(state_->info.unid));
}

LNSTATUS LNNote::GetCreated(LNDatetime* created) const {
    if (LNSTATUS s = checkOpen()) return lnResult(s);
    if (!created) return lnResult(LNERR_INVALID_ARGUMENT);
    *created = LNDatetime(state_->info.created);
    return LNNOERROR;
}

LNSTATUS LNNote::GetLastModified(LNDatetime* modified) const {
    if (LNSTATUS s = checkOpen()) return lnResult(s);
    if (!modified) return lnResult(LNERR_INVALID_ARGUMENT);
    *modified = LNDatetime(state_->info.modified);
    return LNNOERROR;
}

// Sums each item's name length and value size, and for each "$FILE" object item adds the attached
// file's size from its file-object header. For example, the 5-byte name "$FILE" with a 100-byte
// value describing a 2000-byte file counts 2105. A closed note gives 0 after reporting
// LNERR_NOTE_NOT_OPEN.
LNINT LNNote::GetSize() const {
    if (LNSTATUS s = checkOpen()) {
        lnResult(s);
        return 0;
    }
    LNINT size = 0;
    for (size_t i = 0; i < state_->items.size(); ++i) {
        const nsf::ItemHeader& item = state_->items[i];
        size += LNINT(item.name.size() + item.size);
        if (item.type == nsf::TYPE_OBJECT && nsf::sameName(item.name, "$FILE")) {
            try {
                size += LNINT(nsf::decodeFileObject(*nsf::itemValue(*state_, i)).fileSize);
            } catch (...) {
                // A damaged attachment item counts with its own bytes only.
            }
        }
    }
    return size;
}

// Searches linearly in the order the reader gave the headers, so the first of several items
// sharing a name is found. The status is returned raw for the caller to report.
LNSTATUS LNNote::findItem(const LNString& name, size_t* index) const {
    if (LNSTATUS s = checkOpen()) return s;
    for (size_t i = 0; i < state_->items.size(); ++i) {
        if (nsf::sameName(state_->items[i].name, name.GetBytes())) {
            *index = i;
            return LNNOERROR;
        }
    }
    return LNERR_ITEM_NOT_FOUND;
}

LNBOOL LNNote::HasItem(const LNString& name) const {
    size_t i;
    return findItem(name, &i) == LNNOERROR;
}

LNSTATUS LNNote::GetItemType(const LNString& name, LNITEMTYPE* type) const {
    size_t i;
    if (LNSTATUS s = findItem(name, &i)) return lnResult(s);
    if (!type) return lnResult(LNERR_INVALID_ARGUMENT);
    *type = state_->items[i].type;
    return LNNOERROR;
}

// A null or closed note gives 0 without reporting any status.
LNINT LNNote::GetItemCount() const {
    return checkOpen() ? 0 : LNINT(state_->items.size());
}

namespace {

// fillItem is no friend of the item classes, so the caller passes references to their protected
// fields. It copies the header's name (as an LNString), type and flags, and shares the value
// bytes.
void fillItem(const nsf::NoteState& note, size_t index, LNItem& item, LNString& name,
              LNITEMTYPE& type, uint16_t& flags, std::shared_ptr<const base::Bytes>& value) {
    (void)item;
    const nsf::ItemHeader& h = note.items[index];
    name = nsf::toLNString(h.name);
    type = h.type;
    flags = h.flags;
    value = nsf::itemValue(note, index);
}

}  // namespace

// Any item type is accepted, and the value is left undecoded.
LNSTATUS LNNote::GetItem(const LNString& name, LNItem* item) const {
    return guard([&]() -> LNSTATUS {
        size_t i;
        if (LNSTATUS s = findItem(name, &i)) return s;
        if (!item) return LNERR_INVALID_ARGUMENT;
        fillItem(*state_, i, *item, item->name_, item->type_, item->flags_, item->value_);
        return LNNOERROR;
    });
}

LNSTATUS LNNote::GetItem(LNINT index, LNItem* item) const {
    return guard([&]() -> LNSTATUS {
        if (LNSTATUS s = checkOpen()) return s;
        if (index < 0 || size_t(index) >= state_->items.size()) return LNERR_INDEX_OUT_OF_RANGE;
        if (!item) return LNERR_INVALID_ARGUMENT;
        fillItem(*state_, size_t(index), *item, item->name_, item->type_, item->flags_,
                 item->value_);
        return LNNOERROR;
    });
}

// Accepts both TYPE_TEXT and TYPE_TEXT_LIST, and decodeTextValues, given the type, yields the
// values. The result is built in a local and moved into *text only on success, so a decoding
// failure (LNERR_ITEM_DAMAGED through guard) leaves the caller's object as it was.
LNSTATUS LNNote::GetItem(const LNString& name, LNText* text) const {
    return guard([&]() -> LNSTATUS {
        size_t i;
        if (LNSTATUS s = findItem(name, &i)) return s;
        if (!text) return LNERR_INVALID_ARGUMENT;
        const nsf::ItemHeader& h = state_->items[i];
        if (h.type != nsf::TYPE_TEXT && h.type != nsf::TYPE_TEXT_LIST) return LNERR_ITEM_WRONG_TYPE;
        LNText out;
        fillItem(*state_, i, out, out.name_, out.type_, out.flags_, out.value_);
        for (std::string& v : nsf::decodeTextValues(h.type, *out.value_))
            out.values_.emplace_back(std::move(v));
        *text = std::move(out);
        return LNNOERROR;
    });
}

LNSTATUS LNNote::GetItemText(std::string_view name, std::string_view separator,
                             std::string* joined) const {
    // guard's catches without its throw: a missing item is common among the fields a reader
    // tries, and an exception costs more than the whole read.
    try {
        if (LNSTATUS s = checkOpen()) return s;
        for (size_t i = 0; i < state_->items.size(); ++i) {
            const nsf::ItemHeader& h = state_->items[i];
            if (!nsf::sameName(h.name, name)) continue;
            // The output pointer is checked only once the item is found, in the same order as
            // GetItem: a missing item reports LNERR_ITEM_NOT_FOUND even when `joined` is null.
            if (!joined) return LNERR_INVALID_ARGUMENT;
            if (h.type != nsf::TYPE_TEXT && h.type != nsf::TYPE_TEXT_LIST)
                return LNERR_ITEM_WRONG_TYPE;
            const std::shared_ptr<const base::Bytes> value = nsf::itemValue(*state_, i);
            if (h.type == nsf::TYPE_TEXT) {
                joined->assign(reinterpret_cast<const char*>(value->data()), value->size());
                return LNNOERROR;
            }
            // A text list (decodeTextList): the count, the lengths, then the texts.
            base::ByteReader r(*value);
            // Two readers run over the same bytes. `r` walks the length table after the count, and
            // `texts` starts past that table at offset 2 + 2*count. For example, count 2 with
            // lengths 3 and 4 puts the texts at offset 6 and joins bytes 6-8 and 9-12.
            const uint16_t count = r.u16();
            base::ByteReader texts(*value);
            texts.skip(2 + size_t(count) * 2);
            joined->clear();
            for (uint16_t k = 0; k < count; ++k) {
                if (k) joined->append(separator);
                joined->append(texts.chars(r.u16()));
            }
            return LNNOERROR;
        }
        return LNERR_ITEM_NOT_FOUND;
    } catch (const nsf::StatusError& e) {
        return e.status;
    } catch (const base::FormatError&) {
        return LNERR_ITEM_DAMAGED;
    }
}

LNSTATUS LNNote::GetItem(const LNString& name, LNNumbers* numbers) const {
    return guard([&]() -> LNSTATUS {
        size_t i;
        if (LNSTATUS s = findItem(name, &i)) return s;
        if (!numbers) return LNERR_INVALID_ARGUMENT;
        const nsf::ItemHeader& h = state_->items[i];
        if (h.type != nsf::TYPE_NUMBER && h.type != nsf::TYPE_NUMBER_RANGE)
            return LNERR_ITEM_WRONG_TYPE;
        LNNumbers out;
        fillItem(*state_, i, out, out.name_, out.type_, out.flags_, out.value_);
        out.values_ = nsf::decodeNumbers(h.type, *out.value_).list;
        *numbers = std::move(out);
        return LNNOERROR;
    });
}

LNSTATUS LNNote::GetItem(const LNString& name, LNDatetimes* datetimes) const {
    return guard([&]() -> LNSTATUS {
        size_t i;
        if (LNSTATUS s = findItem(name, &i)) return s;
        if (!datetimes) return LNERR_INVALID_ARGUMENT;
        const nsf::ItemHeader& h = state_->items[i];
        if (h.type != nsf::TYPE_TIME && h.type != nsf::TYPE_TIME_RANGE)
            return LNERR_ITEM_WRONG_TYPE;
        LNDatetimes out;
        fillItem(*state_, i, out, out.name_, out.type_, out.flags_, out.value_);
        for (const nsf::TIMEDATE& td : nsf::decodeTimes(h.type, *out.value_).list)
            out.values_.emplace_back(td);
        *datetimes = std::move(out);
        return LNNOERROR;
    });
}

// Collects each "$FILE" object item as an LNAttachment that holds the decoded file object and its
// own reference to the note's reader. The attachment uses that reader later to stream its
// contents.
LNSTATUS LNNote::GetAttachments(LNAttachmentArray* attachments) const {
    return guard([&]() -> LNSTATUS {
        if (LNSTATUS s = checkOpen()) return s;
        if (!attachments) return LNERR_INVALID_ARGUMENT;
        LNAttachmentArray out;
        for (size_t i = 0; i < state_->items.size(); ++i) {
            const nsf::ItemHeader& h = state_->items[i];
            if (h.type != nsf::TYPE_OBJECT || !nsf::sameName(h.name, "$FILE")) continue;
            LNAttachment a;
            try {
                a.file_ = nsf::decodeFileObject(*nsf::itemValue(*state_, i));
            } catch (const base::FormatError&) {
                continue;  // a damaged attachment item is left out; the others still count
            }
            a.reader_ = state_->reader;
            out.items_.push_back(std::move(a));
        }
        *attachments = std::move(out);
        return LNNOERROR;
    });
}

// Any item of TYPE_MIME_PART counts, whatever its name. A closed note gives false.
LNBOOL LNNote::HasMIMEPart() const {
    if (checkOpen()) return false;
    for (const nsf::ItemHeader& h : state_->items)
        if (h.type == nsf::TYPE_MIME_PART) return true;
    return false;
}

// Gathers every TYPE_MIME_PART item of the name, from the first match onward in stored order, and
// decodes each part. assembleMime then gets the parts, a callback that supplies the bodies kept in
// database objects, and a size estimate for the output.
LNSTATUS LNNote::GetMIMEText(const LNString& name, std::string* entity) const {
    return guard([&]() -> LNSTATUS {
        size_t first;
        if (LNSTATUS s = findItem(name, &first)) return s;
        if (!entity) return LNERR_INVALID_ARGUMENT;
        if (state_->items[first].type != nsf::TYPE_MIME_PART) return LNERR_ITEM_WRONG_TYPE;
        std::vector<nsf::MimePart> parts;
        for (size_t i = first; i < state_->items.size(); ++i) {
            const nsf::ItemHeader& h = state_->items[i];
            if (h.type == nsf::TYPE_MIME_PART && nsf::sameName(h.name, name.GetBytes()))
                parts.push_back(nsf::decodeMimePart(*nsf::itemValue(*state_, i)));
        }
        // A body in a database object: the part names the "$FILE" item whose object holds it.
        auto objectBody = [&](std::string& out, const std::string& fileName) {
            for (size_t i = 0; i < state_->items.size(); ++i) {
                const nsf::ItemHeader& h = state_->items[i];
                if (h.type != nsf::TYPE_OBJECT || !nsf::sameName(h.name, "$FILE")) continue;
                nsf::FileObject file = nsf::decodeFileObject(*nsf::itemValue(*state_, i));
                // File names compare exactly here, byte for byte, unlike item names.
                if (file.lmbcsName != fileName) continue;
                const size_t before = out.size();
                if (state_->reader->readObject(file.rrv, [&](base::ByteView b) {
                        out.append(reinterpret_cast<const char*>(b.data()), b.size());
                    }))
                    return;
                // When readObject returns false, whatever it appended is dropped and the search
                // stops at this object. The FormatError below then reports the body as missing,
                // which guard turns into LNERR_ITEM_DAMAGED.
                out.resize(before);
                break;
            }
            throw base::FormatError("MIME part: no object \"" + fileName + "\"");
        };
        // Room for the whole entity at once: the parts' own bytes and the sizes of the objects
        // they name. A body of a megabyte grown piece by piece was copied again at each growth.
        size_t room = 0;
        std::vector<std::string_view> objectNames;
        for (const nsf::MimePart& p : parts) {
            room += p.boundary.size() + p.headers.size();
            // A part whose body is in an object carries the object's name in `body`, so its size
            // is taken from the object rather than from the name's length.
            if (p.flags & nsf::MIME_PART_BODY_IN_DBOBJECT)
                objectNames.push_back(p.body);
            else
                room += p.body.size();
        }
        // The scan is skipped when no part names an object. Each size comes from the reader's
        // objectSize, and an object it cannot size adds nothing.
        for (size_t i = 0; i < state_->items.size() && !objectNames.empty(); ++i) {
            const nsf::ItemHeader& h = state_->items[i];
            if (h.type != nsf::TYPE_OBJECT || !nsf::sameName(h.name, "$FILE")) continue;
            try {
                const nsf::FileObject file = nsf::decodeFileObject(*nsf::itemValue(*state_, i));
                if (std::find(objectNames.begin(), objectNames.end(), file.lmbcsName) ==
                    objectNames.end())
                    continue;
                if (std::optional<uint64_t> size = state_->reader->objectSize(file.rrv))
                    room += size_t(*size);
            } catch (const base::FormatError&) {
                // Found damaged again when the body is read, and reported there.
            }
        }
        *entity = nsf::assembleMime(parts, objectBody, room);
        return LNNOERROR;
    });
}

// Takes the first value of "PostedDate". An empty list is reported as damaged rather than as a
// missing date. A failing GetItem has already passed its status through lnResult, so it is
// returned as it came.
LNSTATUS LNMailMessage::GetDateSent(LNDatetime* date) const {
    LNDatetimes dates;
    if (LNSTATUS s = GetItem("PostedDate", &dates)) return s;
    if (!date) return lnResult(LNERR_INVALID_ARGUMENT);
    if (dates.GetCount() == 0) return lnResult(LNERR_ITEM_DAMAGED);
    *date = dates[0];
    return LNNOERROR;
}

LNAttachment LNAttachmentArray::operator[](LNINT index) const {
    if (index < 0 || index >= GetCount()) {
        lnResult(LNERR_INDEX_OUT_OF_RANGE);
        return LNAttachment();
    }
    return items_[size_t(index)];
}

// Clears `bytes` first, so any failure leaves it empty: a throwing read clears it again and
// rethrows into guard, and a missing object clears it and gives LNERR_ATTACHMENT_NOT_FOUND.
LNSTATUS LNAttachment::GetContents(std::string* bytes) const {
    if (!bytes) return lnResult(LNERR_INVALID_ARGUMENT);
    bytes->clear();
    if (!reader_) return lnResult(LNERR_NULL_OBJECT);
    return guard([&]() -> LNSTATUS {
        // The size comes from the file object's header: trusted only as far as a hint.
        bytes->reserve(std::min<size_t>(file_.fileSize, size_t(1) << 24));
        bool found;
        try {
            found = reader_->readObject(file_.rrv, [&](base::ByteView b) {
                bytes->append(reinterpret_cast<const char*>(b.data()), b.size());
            });
        } catch (...) {
            bytes->clear();
            throw;
        }
        if (!found) {
            bytes->clear();
            return LNERR_ATTACHMENT_NOT_FOUND;
        }
        return LNNOERROR;
    });
}

// Writes the object to the LMBCS path converted to UTF-8, truncating any existing file. A path
// that does not convert, or is empty, gives LNERR_INVALID_ARGUMENT. After a write error, a read
// error or a missing object, the partly written file is removed with std::remove.
LNSTATUS LNAttachment::Detach(const LNString& path) const {
    if (!reader_) return lnResult(LNERR_NULL_OBJECT);
    auto target = nsf::lmbcsToUtf8(path.GetBytes());
    if (!target || target->empty()) return lnResult(LNERR_INVALID_ARGUMENT);
    return guard([&]() -> LNSTATUS {
        std::ofstream out(*target, std::ios::binary | std::ios::trunc);
        if (!out) return LNERR_ATTACHMENT_WRITE_FAILED;
        bool found;
        try {
            found = reader_->readObject(file_.rrv, [&](base::ByteView b) {
                out.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
                // Throwing from the callback stops the read at the first failed write. The catch
                // below removes the file, and guard turns the StatusError into
                // LNERR_ATTACHMENT_WRITE_FAILED.
                if (!out) throw nsf::StatusError{LNERR_ATTACHMENT_WRITE_FAILED};
            });
            out.close();
            // close() flushes, so a write error that shows only on the flush is caught here too.
            if (!out) throw nsf::StatusError{LNERR_ATTACHMENT_WRITE_FAILED};
        } catch (...) {
            out.close();
            std::remove(target->c_str());
            throw;
        }
        if (!found) {
            std::remove(target->c_str());
            return LNERR_ATTACHMENT_NOT_FOUND;
        }
        return LNNOERROR;
    });
}
