#pragma once
// One open PST store per file in the process, however many sessions reach it, as a MAPI store
// provider keeps it. The cache holds weak references: the store closes (after a commit) when
// the last object that reached it lets go.
#include <memory>
#include <string>

#include "platform/pst/messaging/pst_store.h"

namespace outlook {

// The store at `path`, opened writable if no object holds it yet. Throws pst::PstError.
std::shared_ptr<pst::PstStore> openStore(const std::string& path);
// Creates a fresh store at `path` as Outlook makes one ("Personal Folders") and keeps it open.
// Throws pst::PstError, also when the file exists.
std::shared_ptr<pst::PstStore> createStore(const std::string& path);
// The store at `path` if some object holds it open, else null.
std::shared_ptr<pst::PstStore> findOpenStore(const std::string& path);
// Whether the file at `path` starts with a Unicode PST header whose CRCs match (the file is
// not opened as a store).
bool hasPstHeader(const std::string& path);

}  // namespace outlook
