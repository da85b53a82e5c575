#pragma once
// The save road: the worker of the save page as a class without user interface. It converts
// one source file (single-file mode) or every file of the source list (multiple-file mode) into
// a new PST file or an Exchange mailbox, folder by folder, and tells a SaveObserver what the
// page shows: status line, folder and item progress, file rows, questions and end texts. The
// wizard's save page implements the observer on the user-interface thread; ostrim-cli on a
// terminal.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "notes/notes_reader.h"
#include "platform/outlook/dispatch.h"
#include "save/folder_saver.h"
#include "save/store_writer.h"

namespace save {

// Row statuses of the file list.
inline constexpr const char* kPending = "Pending...";
inline constexpr const char* kProcessing = "Current processing...";
inline constexpr const char* kSaveDone = "Save Done...";
inline constexpr const char* kFailToSave = "Fail to save...";
inline constexpr const char* kCancelled = "Saving cancelled by user";

// The job the earlier pages leave in the main frame's shared state.
struct SaveJob {
    int sourceMode = 1;  // 2: multiple files; anything else: the one file paths[0]
    int targetKind = 1;  // 1: PST file; anything else: Exchange Server
    std::vector<std::string> paths;    // the source list
    std::vector<std::string> servers;  // at the same index: "" for a local file
    std::string targetFolder;          // where PST files go
    // Single-file mode only: the PST base name and the checked folders, in order.
    std::string baseName;
    std::vector<notes::FolderPath> folders;
    int bodyFormat = 1;  // PST target: chosen before the road starts
};

// Feedback and questions of the road. Every call comes from the worker thread; questions
// block it until they are answered.
class SaveObserver {
public:
    virtual ~SaveObserver() = default;
    virtual void setStatus(const std::string& text) = 0;
    // The folder progress bar: position 0..100 and its text.
    virtual void setFolderProgress(int percent, const std::string& text) = 0;
    // The file status list of multiple-file mode: shown or hidden, a row appended, a status.
    virtual void showFileList(bool shown) = 0;
    virtual void addFileRow(const std::string& path, const std::string& status,
                            const std::string& server) = 0;
    virtual void setFileStatus(size_t row, const std::string& status) = 0;
    // Item progress bars A ("Saving Item i of n ...") and B (within one item); may be null.
    virtual notes::ItemProgress* itemProgressA() { return nullptr; }
    virtual notes::ItemProgress* itemProgressB() { return nullptr; }
    // "Exchange Server Information": false when cancelled. The password is held in memory only:
    // never logged, stored or shown again.
    virtual bool askExchangeServer(std::string& server, std::string& user,
                                   std::string& password) = 0;
    // "Select Save Text Type": 1, 2 or 3.
    virtual int askBodyFormat() = 0;
    // A store is written and committed (PST path, or "" for an Exchange mailbox).
    virtual void storeWritten(const std::string& pstPath) { (void)pstPath; }
    // The end: the status line text, the message box text, and whether the completion dialog
    // (rather than a plain message box) shows it.
    virtual void finished(const std::string& status, const std::string& message,
                          bool completionDialog) = 0;
};

// The main frame's store target, as the road uses it (StoreTarget and the folder walk).
class SaveTarget {
public:
    virtual ~SaveTarget() = default;
    // Discards the current writer and creates folder/baseName.pst (collision-free).
    virtual bool openPstTarget(const std::string& folder, const std::string& baseName) = 0;
    virtual std::string pstPath() const = 0;
    virtual bool listExchangeProfiles(std::vector<std::string>& profiles) = 0;
    virtual bool exchangeLogon(const std::string& server, const std::string& user,
                               const std::string& password) = 0;
    // Why the last open, listing or logon failed ("" when unknown); read before discard().
    virtual std::string lastError() const { return std::string(); }
    // Why the last Exchange log-on failed, in the words the user sees; "" when not known.
    virtual std::string exchangeLogonFailure() const { return {}; }
    // Sends what an Exchange mailbox still holds and says what became of the items; a PST
    // target has nothing to say.
    virtual MailboxReport finishMailbox() { return {}; }
    // Closes the current writer: the store is saved and released.
    virtual void discard() = 0;
    // Finds or creates the target folder chain of a FolderPath.
    virtual outlook::DispatchPtr openFolderPath(const notes::FolderPath& path) = 0;
    virtual void setAbort(int value) = 0;
};

// What became of one source file, for the report.
struct FileOutcome {
    std::string path, server;
    std::string status;  // the row status
    std::string pst;     // the PST written; "" when none
    int result = 0;      // 0 failed, 1 done, 2 cancelled
    int folders = 0;     // folders saved
    long itemsWritten = 0, itemsFailed = 0;
    std::vector<FailedItem> failedItems;  // each item missing in the target, and why
    std::string error;  // why the file failed, when a layer said so ("" otherwise)
    long itemsSkipped = 0;     // already in the Exchange mailbox from an earlier run
    std::string refusedCodes;  // Exchange response codes of refused items, with their counts
    std::string failure;       // why the Exchange target failed the file; "" otherwise
    std::string authentication;  // the HTTP authentication the Exchange mailbox took ("NTLM")
    double seconds = 0;
};

// The file base name: the part after the last separator, upper-cased, every ".NSF" removed.
std::string fileBaseName(const std::string& path);

class SaveRoad {
public:
    SaveRoad(notes::NotesReader& reader, SaveTarget& target, SaveObserver& observer)
        : reader_(reader), target_(target), observer_(observer) {}

    // The worker: runs the job to its end texts. Call it on a worker thread (it holds a
    // NotesThread for its Notes work). Returns the result of the last file saved.
    int run(const SaveJob& job);

    // Stop, after the user confirmed it: the road ends before the next file, folder or item.
    void requestStop();
    // Holds the worker while a Stop question is open: it makes no progress until release().
    void hold();
    void release();

    const std::vector<FileOutcome>& outcomes() const { return outcomes_; }
    const std::string& endText() const { return endText_; }
    // True after requestStop, and after a stop request that reached the reader alone (the
    // frame-wide abort flag, or Ctrl-C in ostrim-cli).
    bool stopped() const { return stopping(); }

private:
    bool stopping() const { return stopFlag_ || reader_.stopRequested; }
    void checkpoint();
    int saveFile(const SaveJob& job, FileOutcome& outcome);
    void folderLoop(const std::vector<notes::FolderPath>& folders, FileOutcome& outcome);
    void endTexts(const SaveJob& job, int result);
    int finishFile(int result, FileOutcome& outcome);
    std::string refusedText() const;

    notes::NotesReader& reader_;
    SaveTarget& target_;
    SaveObserver& observer_;
    CFolderSaver saver_;
    std::atomic<int> stopFlag_{0};
    std::mutex holdMutex_;
    std::condition_variable holdChanged_;
    bool held_ = false;
    std::vector<FileOutcome> outcomes_;
    std::string endText_;
    std::string notesError_;  // single-file mode: why the database could not be opened
};

}  // namespace save
