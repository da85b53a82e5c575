/*
 * Backs LNDatabase with one DatabaseState whose shared NsfReader is set by Open and dropped by
 * Close. The reading methods first ask checkOpen, and each view or document they hand out keeps
 * its own copy of the reader pointer. GetViewFolders, GetViewFolder and GetDocument run their work
 * inside guard. GetTitle and ViewFolderExists catch StatusError themselves, pass it to lnResult
 * and fall back to an empty or false result.
 */
#include "platform/notes/api/lndatabase.h"

#include "platform/notes/api/lninternal.h"

using nsf::guard;
using nsf::lnResult;

// The file is read only once: calling Open again while a reader is held returns LNNOERROR without
// reopening. The flags argument is not used.
LNSTATUS LNDatabase::Open(LNINT) {
    if (!state_) return lnResult(LNERR_NULL_OBJECT);
    if (state_->reader) return LNNOERROR;
    return guard([&]() -> LNSTATUS {
        state_->reader = nsf::NsfReader::open(state_->fullPath);
        return LNNOERROR;
    });
}

LNSTATUS LNDatabase::Close() {
    if (!state_) return lnResult(LNERR_NULL_OBJECT);
    // Views and documents taken from the database keep the file until they go.
    state_->reader.reset();
    // Closing a database that is already closed still returns LNNOERROR.
    return LNNOERROR;
}

LNBOOL LNDatabase::IsOpen() const {
    return state_ && state_->reader;
}

// Returns the status without passing it to lnResult, so each caller decides whether to report it.
// GetTitle stays silent on a closed database, while ViewFolderExists reports it.
LNSTATUS LNDatabase::checkOpen() const {
    if (!state_) return LNERR_NULL_OBJECT;
    if (!state_->reader) return LNERR_DATABASE_NOT_OPEN;
    return LNNOERROR;
}

LNString LNDatabase::GetFilename() const {
    return state_ ? nsf::toLNString(state_->filename) : LNString();
}
LNString LNDatabase::GetFilepath() const {
    return state_ ? nsf::toLNString(state_->filepath) : LNString();
}
LNString LNDatabase::GetServer() const {
    return state_ ? nsf::toLNString(state_->server) : LNString();
}

LNString LNDatabase::GetTitle() const {
    if (checkOpen()) return LNString();
    try {
        return nsf::toLNString(state_->reader->title());
    } catch (const nsf::StatusError& e) {
        lnResult(e.status);
        return LNString();
    }
}

LNSTATUS LNDatabase::GetViewFolders(LNViewFolderArray* views, LNINT) const {
    return guard([&]() -> LNSTATUS {
        if (LNSTATUS s = checkOpen()) return s;
        if (!views) return LNERR_INVALID_ARGUMENT;
        // The views are gathered in a local array and assigned only at the end, so *views is left
        // unchanged if reading the collections fails.
        LNViewFolderArray out;
        for (nsf::CollectionInfo& c : state_->reader->collections()) {
            auto v = std::make_shared<nsf::ViewState>();
            v->reader = state_->reader;
            v->info = std::move(c);
            out.items_.push_back(LNViewFolder(std::move(v)));
        }
        *views = std::move(out);
        return LNNOERROR;
    });
}

namespace {

// The collection list is read once and searched twice, so an exact name wins over a case-blind
// match. With views "Inbox" and "INBOX", asking for "INBOX" finds the second and asking for
// "inbox" finds the first.
std::optional<nsf::CollectionInfo> findView(nsf::NsfReader& reader, const std::string& name) {
    auto all = reader.collections();
    for (auto& c : all)
        if (c.name == name) return c;
    for (auto& c : all)
        if (nsf::sameName(c.name, name)) return c;
    return std::nullopt;
}

}  // namespace

LNBOOL LNDatabase::ViewFolderExists(const LNString& name) const {
    if (LNSTATUS s = checkOpen()) {
        lnResult(s);
        return false;
    }
    try {
        return findView(*state_->reader, nsf::fromLNString(name)).has_value();
    } catch (const nsf::StatusError& e) {
        lnResult(e.status);
        return false;
    }
}

LNSTATUS LNDatabase::GetViewFolder(const LNString& name, LNViewFolder* view) const {
    return guard([&]() -> LNSTATUS {
        if (LNSTATUS s = checkOpen()) return s;
        if (!view) return LNERR_INVALID_ARGUMENT;
        auto found = findView(*state_->reader, nsf::fromLNString(name));
        if (!found) return LNERR_VIEWFOLDER_NOT_FOUND;
        auto v = std::make_shared<nsf::ViewState>();
        v->reader = state_->reader;
        v->info = std::move(*found);
        *view = LNViewFolder(std::move(v));
        return LNNOERROR;
    });
}

LNSTATUS LNDatabase::GetDocument(NOTEID id, LNDocument* document) const {
    return guard([&]() -> LNSTATUS {
        if (LNSTATUS s = checkOpen()) return s;
        if (!document) return LNERR_INVALID_ARGUMENT;
        // The note is looked up now, so a missing id fails here with LNERR_NOTE_NOT_FOUND, and the
        // new state is marked as already holding its info.
        auto info = state_->reader->note(id);
        if (!info) return LNERR_NOTE_NOT_FOUND;
        auto state = std::make_shared<nsf::NoteState>();
        state->info = *info;
        state->infoLoaded = true;
        state->reader = state_->reader;
        state->id = id;
        *document = LNDocument(std::move(state));
        return LNNOERROR;
    });
}

LNDatabase LNDatabaseArray::operator[](LNINT index) const {
    // An out-of-range index goes through lnResult, and the result is a null LNDatabase.
    if (index < 0 || index >= GetCount()) {
        lnResult(LNERR_INDEX_OUT_OF_RANGE);
        return LNDatabase();
    }
    return items_[size_t(index)];
}
