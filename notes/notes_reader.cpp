/*
 * Start and end of the Notes session and of the one open database held by NotesReader, plus the
 * server and file searches. startSession comes first; openDatabase replaces any database already
 * open; closeAll, also run by the destructor, releases the view, the database and the session in
 * that order. Each Notes call sits in a try block, so a raised LNSTATUS becomes a 0 result, and
 * failWith records the status together with its text.
 */
#include "notes/notes_reader.h"

#include "notes/folders.h"

namespace notes {

NotesReader::~NotesReader() {
    closeAll();
}

void NotesReader::failWith(LNSTATUS status) {
    lastStatus = status;
    lastError = statusText(status);
}

int NotesReader::startSession(const std::string& configPath) {
    // From here on a failing status is raised rather than returned, which the catch blocks of
    // every method rely on.
    LNSetThrowAllErrorsGlobal(true);
    // A second start first ends the running session, so Initialize never runs on top of a live
    // one.
    if (sessionReady) closeAll();
    try {
        lastStatus = session.Initialize(300, 0, nullptr, true,
                                        configPath.empty() ? nullptr : configPath.c_str());
    } catch (LNSTATUS status) {
        lastStatus = status;
    }
    // A failure that was raised and one that was returned both end here, through lastStatus.
    if (lastStatus != LNNOERROR) {
        lastError = "Unable to initlise lotus notes";
        sessionReady = 0;
        return 0;
    }
    if (stopRequested) return 0;
    sessionReady = 1;
    return 1;
}

void NotesReader::closeAll() {
    try {
        // The view is closed before its database and the database before the session ends, since
        // each belongs to the next.
        if (currentFolder.IsOpen()) currentFolder.Close();
    } catch (LNSTATUS) {
    }
    // Replacing both with empty objects drops their handles before the database is closed.
    currentFolder = LNViewFolder();
    folders = LNViewFolderArray();
    if (databaseOpen) {
        try {
            database.Close();
        } catch (LNSTATUS) {
        }
        databaseOpen = 0;
    }
    if (sessionReady) {
        try {
            session.Term(0);
        } catch (LNSTATUS) {
        }
        sessionReady = 0;
    }
}

int NotesReader::openDatabase(const std::string& path, const std::string& server) {
    // Any earlier database is closed first, so databaseOpen always describes the one just
    // requested.
    if (databaseOpen) {
        try {
            database.Close();
        } catch (LNSTATUS) {
        }
        databaseOpen = 0;
    }
    try {
        lastStatus = session.GetDatabase(toNotes(path), &database, toNotes(server));
        if (stopRequested) return 0;
        lastStatus = database.Open(0);
        if (lastStatus != LNNOERROR) {
            failWith(lastStatus);
            return 0;
        }
        // Set before the stop check, so a database opened just before a stop is still closed later
        // by closeAll.
        databaseOpen = 1;
        if (stopRequested) return 0;
        return 1;
    } catch (LNSTATUS status) {
        failWith(status);
        databaseOpen = 0;
        return 0;
    }
}

ItemKind NotesReader::folderIcon(const std::string& name, long entries) {
    return notes::folderIcon(name, entries);
}

int NotesReader::findServers(std::vector<std::string>& servers) {
    try {
        LNText names;
        lastStatus = session.GetServerNames(&names);
        if (lastStatus != LNNOERROR) {
            lastError = "Unable to find server, please try after some time";
            return 0;
        }
        for (LNINT i = 0; i < names.GetCount(); ++i) servers.push_back(toWide(names[i]));
        return 1;
    } catch (LNSTATUS status) {
        failWith(status);
        return 0;
    }
}

int NotesReader::findServerFiles(const std::string& server, std::vector<std::string>& paths,
                                 std::vector<std::string>& fileNames,
                                 std::vector<std::string>* unreadable) {
    try {
        LNDatabaseArray databases;
        lastStatus = session.GetDatabases(&databases, toNotes(server), "", 5);
        if (lastStatus != LNNOERROR) {
            lastError = "Unable to find database from server, please try after some time";
            return 0;
        }
        LNINT count = databases.GetCount();
        // An empty server counts as a failure, unlike an empty list of servers in findServers.
        if (count == 0) {
            lastError = "No file found in selected server";
            return 0;
        }
        for (LNINT i = 0; i < count && !stopRequested; ++i) {
            LNDatabase db = databases[i];
            std::string fileName = toWide(db.GetFilename());
            std::string path = toWide(db.GetFilepath());
            // One damaged or foreign file on the server used to end the whole search with its
            // error, hiding every readable mail file behind it.
            try {
                // The file counts as readable only if Open and Close pass; with every error
                // raised, a failure lands in the inner catch, and the search goes on with the next
                // file.
                db.Open(0);
                db.Close();
                paths.push_back(std::move(path));
                fileNames.push_back(std::move(fileName));
            } catch (LNSTATUS) {
                if (unreadable) unreadable->push_back(std::move(path));
            }
            // A step per database: with count 4, the first file gives 25.
            if (progressWindow) progressWindow->setProgress(int((i + 1) * 100 / count));
        }
        return 1;
    } catch (LNSTATUS status) {
        failWith(status);
        return 0;
    }
}

NotesThread::NotesThread() {
    try {
        // A raised status and a returned error both leave ok() false.
        ok_ = session_.InitThread() == LNNOERROR;
    } catch (LNSTATUS) {
        ok_ = false;
    }
}

NotesThread::~NotesThread() {
    try {
        session_.TermThread();
    } catch (LNSTATUS) {
    }
}

}  // namespace notes
