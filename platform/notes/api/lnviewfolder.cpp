/*
 * View and folder entries are note IDs read from the database's reader when the view is opened;
 * entries and the documents made from them share that reader. Entry calls need an open view and
 * check null state, open state, index and output pointer in that order, each failure going through
 * lnResult.
 */
#include "platform/notes/api/lnviewfolder.h"

#include "platform/notes/api/lninternal.h"

using nsf::guard;
using nsf::lnResult;

LNSTATUS LNVFEntry::GetDocument(LNDocument* document) const {
    if (!reader_) return lnResult(LNERR_NULL_OBJECT);
    if (!document) return lnResult(LNERR_INVALID_ARGUMENT);
    // The new document carries the info just read, marked as loaded, but is not opened.
    return guard([&]() -> LNSTATUS {
        auto info = reader_->note(id_);
        if (!info) return LNERR_NOTE_NOT_FOUND;
        auto state = std::make_shared<nsf::NoteState>();
        state->info = *info;
        state->infoLoaded = true;
        state->reader = reader_;
        state->id = id_;
        *document = LNDocument(std::move(state));
        return LNNOERROR;
    });
}

LNSTATUS LNViewFolder::Open(LNINT) {
    if (!state_) return lnResult(LNERR_NULL_OBJECT);
    return guard([&]() -> LNSTATUS {
        // Each Open reads the entry list again, so reopening picks up the current entries.
        state_->entries = state_->reader->entries(state_->info.id);
        state_->open = true;
        return LNNOERROR;
    });
}

LNSTATUS LNViewFolder::Close() {
    if (!state_) return lnResult(LNERR_NULL_OBJECT);
    state_->open = false;
    // Entries already handed out keep their reader and ID, so GetDocument on them still works
    // after Close.
    state_->entries = {};
    return LNNOERROR;
}

LNBOOL LNViewFolder::IsOpen() const {
    return state_ && state_->open;
}
LNBOOL LNViewFolder::IsFolder() const {
    return state_ && state_->info.folder;
}
LNString LNViewFolder::GetName() const {
    return state_ ? nsf::toLNString(state_->info.name) : LNString();
}

LNINT LNViewFolder::GetEntryCount() const {
    // A 0 here cannot be told from an empty open view except in throw-all-errors mode.
    if (!IsOpen()) {
        lnResult(state_ ? LNERR_VIEWFOLDER_NOT_OPEN : LNERR_NULL_OBJECT);
        return 0;
    }
    return LNINT(state_->entries.size());
}

LNSTATUS LNViewFolder::GetEntry(LNINT index, LNVFEntry* entry) const {
    if (!state_) return lnResult(LNERR_NULL_OBJECT);
    if (!state_->open) return lnResult(LNERR_VIEWFOLDER_NOT_OPEN);
    // The index is checked before the output pointer, so a bad index with a null entry reports
    // LNERR_INDEX_OUT_OF_RANGE.
    if (index < 0 || size_t(index) >= state_->entries.size())
        return lnResult(LNERR_INDEX_OUT_OF_RANGE);
    if (!entry) return lnResult(LNERR_INVALID_ARGUMENT);
    entry->reader_ = state_->reader;
    entry->id_ = state_->entries[size_t(index)];
    return LNNOERROR;
}

LNVFEntry LNViewFolder::operator[](LNINT index) const {
    LNVFEntry entry;
    // The status is dropped; GetEntry fills the entry only on success, so a failure leaves it
    // null.
    GetEntry(index, &entry);
    return entry;
}

LNViewFolder LNViewFolderArray::operator[](LNINT index) const {
    // Out of range gives a null view, with the status thrown in throw-all-errors mode.
    if (index < 0 || index >= GetCount()) {
        lnResult(LNERR_INDEX_OUT_OF_RANGE);
        return LNViewFolder();
    }
    return items_[size_t(index)];
}
