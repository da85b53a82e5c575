#pragma once
// NotesReader: the program's one Notes reader. It holds the Notes session, the one open
// database (opened by the last folder scan), its views and folders, and the view or folder
// opened for listing. Its methods return 1 on success and 0 on failure, leaving the text of the
// failure in lastError; they never throw.
//
// Threads: startSession runs on the user-interface thread. Every worker that calls a method
// holds a NotesThread (below) for the length of its Notes work. Only one worker uses the reader
// at a time; the user interface may set stopRequested at any moment, and the scan, the listing
// and the file search poll it between Notes calls.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "notes/fields.h"
#include "notes/records.h"
#include "notes/sinks.h"
#include "notes/text.h"
#include "platform/notes/api/lncppapi.h"

namespace notes {

struct FolderScanRequest {
    std::string databasePath;  // NSF file path, or the mail file's path on the server
    std::string serverName;    // "" for a local file
    // Receives one FolderPath per included view or folder, appended in scan order; may be null.
    std::vector<FolderPath>* folderList = nullptr;
    int silent = 0;  // non-zero: no tree nodes, no progress bar, no progress text
};

class NotesReader {
public:
    NotesReader() = default;
    ~NotesReader();
    NotesReader(const NotesReader&) = delete;
    NotesReader& operator=(const NotesReader&) = delete;

    // Sets the Notes API to throw every failing status, tears down a session already started,
    // and starts the session. `configPath` names the Notes client configuration; "" lets the
    // client find its own (docs/notes-client.md). Failure: "Unable to initlise lotus notes".
    // A stop requested meanwhile gives 0 with no text.
    int startSession(const std::string& configPath = "");
    // Closes the open database and its views, then ends the session. Failures are ignored.
    void closeAll();
    // Closes the open database and opens `path` (local when `server` is "", else the mail
    // file at that path on that server). A step of scanFolders; 0 on failure or stop.
    int openDatabase(const std::string& path, const std::string& server);

    // Opens the database of the request and lists its views and folders by the rules of
    // scanIncludes. 1 when the folder loop ran (also when a stop ended it early); 0 when
    // opening or listing failed (lastError set) or a stop came before the loop (lastError
    // unchanged). A visible scan (silent 0) reports to treeWindow and progressWindow.
    int scanFolders(FolderScanRequest request);

    // Lists the documents of a view or folder of the open database, one row per readable
    // document. `folderPath` may end in "\". Returns 1 when the folder was listed (also when a
    // stop ended it early), 0 when there is no such view or folder, a stop came first, or the
    // folder could not be opened. Never sets lastError. Reports progress to progressWindow.
    int listFolderItems(const std::string& folderPath, std::vector<PreviewRow>& rows);
    int listFolderItems(const std::string& folderPath, PreviewRowSink& rows);
    // The preview row of one document of the open database, as the listing makes it. 0 when
    // the document cannot be found or opened.
    int readPreviewRow(uint32_t noteId, PreviewRow& row);

    // Appends every server the session knows, in the order Notes returns them.
    int findServers(std::vector<std::string>& servers);
    // Appends the path and the file name of every database of `server`, at the same index.
    // 0 with "No file found in selected server" when it has none. A stop ends the search early
    // with result 1. A database that cannot be opened is left out and its path appended to
    // `unreadable`; the search goes on. Reports progress (a step per database) to
    // progressWindow when one is set.
    int findServerFiles(const std::string& server, std::vector<std::string>& paths,
                        std::vector<std::string>& fileNames,
                        std::vector<std::string>* unreadable = nullptr);

    // The text conversions and the icon table (text.h, folders.h), also reachable here.
    static std::string toWide(const LNString& text) { return notes::toWide(text); }
    static LNString toNotes(const std::string& text) { return notes::toNotes(text); }
    static ItemKind folderIcon(const std::string& name, long entries);

    void setError(const std::string& text) { lastError = text; }
    // The text of the last failure, for the caller after a 0 result.
    std::string lastError;

    int sessionReady = 0;  // Initialize succeeded and Term is still due
    int databaseOpen = 0;  // `database` is open and must be closed
    LNNotesSession session;
    LNDatabase database;         // the database of the last scan
    LNViewFolder currentFolder;  // the view or folder opened by the listing or the save loop
    LNViewFolderArray folders;   // every view and folder of `database`
    LNSTATUS lastStatus = LNNOERROR;
    FolderTreeSink* treeWindow = nullptr;    // set before a visible scan
    std::atomic<int> stopRequested{0};       // set by the user interface, cleared before a job
    ProgressSink* progressWindow = nullptr;  // null for a silent scan
    uint8_t includeAllViews = 0;             // the advanced setting: every view is scanned

    // Working fields of the preview composition and the save loop.
    int bodyFormat = 0;     // 1 text, 2 RTF by the default exporter, 3 RTF by "nxrtf2.dll"
    int askLargeBody = 1;   // ask before showing a large rich-text body
    int showLargeBody = 1;  // the last answer: show large bodies
    ItemProgress* itemProgressA = nullptr;  // save page: "Saving Item i of n ..." bar
    ItemProgress* itemProgressB = nullptr;  // save page: progress within one item

    // The From, Subject and Date texts of a contact's preview row; the preview composition
    // installs its own.
    std::function<std::array<std::string, 3>(const ContactRecord&)> contactRowTexts =
        defaultContactRowTexts;

private:
    void failWith(LNSTATUS status);
    int listEntries(PreviewRowSink& rows);
    PreviewRow readRow(LNDocument document);
};

// The Notes per-thread set-up of a worker: an LNNotesSession of its own, InitThread now,
// TermThread when it goes. ok() is false when the session is not started. For worker threads
// only: the thread that started the session is set up already, and TermThread would undo that.
class NotesThread {
public:
    NotesThread();
    ~NotesThread();
    NotesThread(const NotesThread&) = delete;
    NotesThread& operator=(const NotesThread&) = delete;
    bool ok() const { return ok_; }

private:
    LNNotesSession session_;
    bool ok_ = false;
};

}  // namespace notes
