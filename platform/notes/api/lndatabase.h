#pragma once
// A database (NSF file), local or on a server of the client's configuration. GetDatabase only
// names it; Open reads it (read-only; reading never changes the file).
#include <memory>
#include <vector>

#include "platform/notes/api/lnnote.h"
#include "platform/notes/api/lnstatus.h"
#include "platform/notes/api/lnstring.h"
#include "platform/notes/api/lnviewfolder.h"

namespace nsf {
struct DatabaseState;
}

class LNDatabase {
public:
    LNDatabase() = default;

    LNSTATUS Open(LNINT flags = 0);
    LNSTATUS Close();
    LNBOOL IsOpen() const;
    LNBOOL IsNull() const { return !state_; }

    LNString GetFilename() const;  // the file's name, "jdoe.nsf"
    // The path as the session takes it back in GetDatabase: relative to the server's folder
    // for a server database ("mail/jdoe.nsf"), the full path for a local one.
    LNString GetFilepath() const;
    LNString GetServer() const;
    LNString GetTitle() const;  // "" unless open

    // Every view and folder, in the database's order. `flags` is accepted and ignored.
    LNSTATUS GetViewFolders(LNViewFolderArray* views, LNINT flags = 1) const;
    // Exact name first; else the first whose name matches without regard to case.
    LNBOOL ViewFolderExists(const LNString& name) const;
    LNSTATUS GetViewFolder(const LNString& name, LNViewFolder* view) const;
    LNSTATUS GetDocument(NOTEID id, LNDocument* document) const;

private:
    friend class LNNotesSession;
    explicit LNDatabase(std::shared_ptr<nsf::DatabaseState> s) : state_(std::move(s)) {}
    LNSTATUS checkOpen() const;
    std::shared_ptr<nsf::DatabaseState> state_;
};

class LNDatabaseArray {
public:
    LNINT GetCount() const { return LNINT(items_.size()); }
    LNDatabase operator[](LNINT index) const;

private:
    friend class LNNotesSession;
    std::vector<LNDatabase> items_;
};
