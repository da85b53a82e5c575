#pragma once
// Views and folders of a database and their entries. Entries count from 0.
#include <memory>
#include <vector>

#include "platform/notes/api/lnnote.h"
#include "platform/notes/api/lnstatus.h"
#include "platform/notes/api/lnstring.h"

namespace nsf {
struct ViewState;
class NsfReader;
}  // namespace nsf

class LNVFEntry {
public:
    LNVFEntry() = default;
    NOTEID GetNoteID() const { return id_; }
    // The entry's document, not yet open; LNERR_NOTE_NOT_FOUND for a stale entry.
    LNSTATUS GetDocument(LNDocument* document) const;
    LNBOOL IsNull() const { return !reader_; }

private:
    friend class LNViewFolder;
    std::shared_ptr<nsf::NsfReader> reader_;
    NOTEID id_ = 0;
};

class LNViewFolder {
public:
    LNViewFolder() = default;
    // Reads the entry list; the view must be open for the entry calls.
    LNSTATUS Open(LNINT flags = 0);
    LNSTATUS Close();
    LNBOOL IsOpen() const;
    LNBOOL IsNull() const { return !state_; }
    LNBOOL IsFolder() const;
    LNString GetName() const;
    // Number of entries; 0 (or LNERR_VIEWFOLDER_NOT_OPEN thrown) when not open.
    LNINT GetEntryCount() const;
    LNSTATUS GetEntry(LNINT index, LNVFEntry* entry) const;
    // A null entry when out of range or not open (the status is thrown in throw mode).
    LNVFEntry operator[](LNINT index) const;

private:
    friend class LNDatabase;
    friend class LNViewFolderArray;
    explicit LNViewFolder(std::shared_ptr<nsf::ViewState> s) : state_(std::move(s)) {}
    std::shared_ptr<nsf::ViewState> state_;
};

class LNViewFolderArray {
public:
    LNINT GetCount() const { return LNINT(items_.size()); }
    LNViewFolder operator[](LNINT index) const;

private:
    friend class LNDatabase;
    std::vector<LNViewFolder> items_;
};
