#pragma once
// The session of the stand-in Notes client. Initialize reads the client's configuration
// (docs/notes-client.md): its data folder and the Domino servers it knows, each a folder of
// databases. The session is process-wide; every other thread that uses it calls InitThread
// first and TermThread at the end, on an LNNotesSession object of its own.
#include "platform/notes/api/lndatabase.h"
#include "platform/notes/api/lnitem.h"
#include "platform/notes/api/lnstatus.h"
#include "platform/notes/api/lnstring.h"

class LNNotesSession {
public:
    // apiVersion, argc and argv are accepted for the Notes signature. `configPath` names the
    // configuration file; null takes OSTRIM_NOTES_CONFIG, then
    // $XDG_CONFIG_HOME/ostrim/notes.json (~/.config when unset), then built-in defaults.
    // A named file that cannot be read gives LNERR_CONFIG_UNREADABLE, a broken one
    // LNERR_CONFIG_INVALID. Registers the built-in rich-text exporters (lnexport.h).
    LNSTATUS Initialize(int apiVersion = 300, int argc = 0, char** argv = nullptr,
                        LNBOOL initThread = true, const char* configPath = nullptr);
    LNSTATUS Term(LNINT flags = 0);
    LNSTATUS InitThread();
    LNSTATUS TermThread();
    LNBOOL IsInitialized() const;

    // `path` names a database: for a server, relative to the server's folder ("\" or "/"
    // separators, no ".."); locally, absolute or relative to the data folder. Does not open it.
    LNSTATUS GetDatabase(const LNString& path, LNDatabase* database,
                         const LNString& server = "") const;
    // The servers of the configuration, in its order.
    LNSTATUS GetServerNames(LNText* names) const;
    // Every ".nsf" file under the server's folder (the data folder for server ""), sorted by
    // path. `port` and `type` are accepted and ignored.
    LNSTATUS GetDatabases(LNDatabaseArray* databases, const LNString& server = "",
                          const LNString& port = "", LNINT type = 5) const;
    LNString GetDataDirectory() const;
};
