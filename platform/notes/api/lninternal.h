#pragma once
// Shared state behind the LN handles. LN objects are cheap values: copies share one state, as
// the callers pass documents and databases around by value.
#include <memory>
#include <string>
#include <vector>

#include "platform/notes/api/lnstatus.h"
#include "platform/notes/api/nsfreader.h"

namespace nsf {

struct DatabaseState {
    std::string fullPath;  // file system path
    std::string filename;  // base name
    std::string filepath;  // as Notes names it: relative to the server's folder, or the full path
    std::string server;    // "" = local
    std::shared_ptr<NsfReader> reader;  // set while open
};

struct ViewState {
    std::shared_ptr<NsfReader> reader;
    CollectionInfo info;
    std::vector<NOTEID> entries;
    bool open = false;
};

struct NoteState {
    std::shared_ptr<NsfReader> reader;
    NOTEID id = 0;
    NoteInfo info;
    bool infoLoaded = false;  // GetDocument already read the note's row
    std::vector<ItemHeader> items;
    bool open = false;
};

// Runs `f`, turning the reader's StatusError into the call's status (returned or thrown).
template <class F>
LNSTATUS guard(F&& f) {
    LNSTATUS status;
    try {
        status = f();
    } catch (const StatusError& e) {
        status = e.status;
    } catch (const base::FormatError&) {
        status = LNERR_ITEM_DAMAGED;
    }
    return lnResult(status);
}

// ASCII case-insensitive comparison, as Notes compares item and view names.
bool sameName(std::string_view a, std::string_view b);

// The value bytes of item `index` of an open note: the inline value itself, or fetched from
// the file when the value is too large to come along with the items.
std::shared_ptr<const base::Bytes> itemValue(const NoteState& note, size_t index);

}  // namespace nsf
