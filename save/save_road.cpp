/*
 * Drives a save run. run resets per-run state and wires the folder saver to the target and to
 * checkpoint. It then saves one database, or each listed one, through saveFile, which opens a PST
 * or logs on to Exchange, walks folderLoop and turns the saver's running counts into a
 * FileOutcome. Stop flags are polled between files, folders and items, and hold and release block
 * the worker at checkpoint through a mutex and condition variable shared with the calling thread.
 * endTexts then picks one end text from all outcomes.
 */
#include "save/save_road.h"

#include <unicode/unistr.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace save {

namespace {

constexpr const char* kNextOrExit =
    "Click Next button to convert another file or click Exit button to close the software";

// Output longer than 127 characters is cut by snprintf; callers with one placeholder pass 0 as the
// unused second number.
std::string formatted(const char* format, int a, int b) {
    char text[128];
    std::snprintf(text, sizeof text, format, a, b);
    return text;
}

}  // namespace

std::string fileBaseName(const std::string& path) {
    size_t cut = path.find_last_of("/\\");
    std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
    std::string upper;
    icu::UnicodeString::fromUTF8(name).toUpper().toUTF8String(upper);
    // Erasing repeats until no ".NSF" is left anywhere in the name: "C:\data\mail.nsf" gives
    // "MAIL", and "a.nsf.nsf" also gives "A".
    for (size_t at; (at = upper.find(".NSF")) != std::string::npos;) upper.erase(at, 4);
    return upper;
}

// Sets the road's flag, the reader's flag and the target's abort, so the file loop, the folder
// loop and item work all see the stop; a worker held at checkpoint still waits for release().
void SaveRoad::requestStop() {
    stopFlag_ = 1;
    reader_.stopRequested = 1;
    target_.setAbort(1);
}

void SaveRoad::hold() {
    std::lock_guard lock(holdMutex_);
    held_ = true;
}

void SaveRoad::release() {
    {
        std::lock_guard lock(holdMutex_);
        held_ = false;
    }
    // Notifying after the lock is dropped is enough because checkpoint re-reads held_ under the
    // mutex before it returns.
    holdChanged_.notify_all();
}

void SaveRoad::checkpoint() {
    std::unique_lock lock(holdMutex_);
    // The predicate wait returns at once when not held and ignores spurious wake-ups.
    holdChanged_.wait(lock, [this] { return !held_; });
}

int SaveRoad::run(const SaveJob& job) {
    // Per-run state is cleared so a road can run again; saver_.counts keeps accumulating, which is
    // why saveFile works with differences.
    outcomes_.clear();
    endText_.clear();
    notesError_.clear();
    saver_.reader = &reader_;
    saver_.openTargetFolder = [this](const notes::FolderPath& path) {
        return target_.openFolderPath(path);
    };
    // Calling checkpoint before every item lets hold() stop the worker inside a folder, not only
    // between folders.
    saver_.beforeItem = [this] { checkpoint(); };
    reader_.itemProgressA = observer_.itemProgressA();
    reader_.itemProgressB = observer_.itemProgressB();
    reader_.bodyFormat = job.bodyFormat;

    observer_.setFolderProgress(0, "");
    observer_.setStatus("Initializing saving .. please wait...");
    // Held for the whole run, so every Notes call below is made while this object is alive.
    notes::NotesThread notesThread;

    // With multiple-file mode and an empty list the loop never runs and 1 stays the result.
    int result = 1;
    // In multiple-file mode each file gets its own base name and a freshly scanned folder list,
    // replacing job.baseName and job.folders.
    if (job.sourceMode == 2) {
        observer_.showFileList(true);
        for (size_t i = 0; i < job.paths.size(); ++i)
            observer_.addFileRow(job.paths[i], kPending,
                                 i < job.servers.size() ? job.servers[i] : "");
        // A stop ends the loop before the next file; the rows not reached keep their Pending
        // status and get no outcome.
        for (size_t i = 0; i < job.paths.size() && !stopping(); ++i) {
            checkpoint();
            FileOutcome outcome;
            outcome.path = job.paths[i];
            outcome.server = i < job.servers.size() ? job.servers[i] : "";
            observer_.setFileStatus(i, kProcessing);
            SaveJob file = job;
            file.baseName = fileBaseName(outcome.path);
            observer_.setStatus("Getting Folders from File : " + outcome.path);
            // A database that cannot be opened or listed fails here: saving an empty folder
            // list would report it as saved.
            std::vector<notes::FolderPath> folders;
            auto started = std::chrono::steady_clock::now();
            if (reader_.scanFolders({outcome.path, outcome.server, &folders, 1}) != 1) {
                outcome.error = reader_.lastError;
                result = stopping() ? 2 : 0;
            } else if (stopping()) {
                // A stop during the scan may leave a part of the folder list: the file is
                // cancelled, not saved. Both once showed "Save Done..." with no PST written.
                result = 2;
            } else {
                file.folders = std::move(folders);
                // result is overwritten per file, so run returns the result of the last file
                // processed.
                result = saveFile(file, outcome);
            }
            outcome.seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
            finishFile(result, outcome);
            observer_.setFileStatus(i, outcome.status);
            outcomes_.push_back(std::move(outcome));
        }
    } else {
        observer_.showFileList(false);
        FileOutcome outcome;
        outcome.path = job.paths.empty() ? "" : job.paths[0];
        outcome.server = job.servers.empty() ? "" : job.servers[0];
        auto started = std::chrono::steady_clock::now();
        // Single-file mode takes job.baseName and job.folders as the earlier pages left them.
        if (reader_.openDatabase(outcome.path, outcome.server) == 1) {
            result = saveFile(job, outcome);
        } else {
            // The database failed, not Outlook: the Notes error says why.
            notesError_ = reader_.lastError.empty() ? "The Notes database cannot be opened"
                                                    : reader_.lastError;
            outcome.error = notesError_;
            result = 0;
        }
        outcome.seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        finishFile(result, outcome);
        outcomes_.push_back(std::move(outcome));
    }
    endTexts(job, result);
    return result;
}

int SaveRoad::finishFile(int result, FileOutcome& outcome) {
    outcome.result = result;
    // Any result other than 0 or 1 counts as cancelled.
    outcome.status = result == 1 ? kSaveDone : result == 0 ? kFailToSave : kCancelled;
    return result;
}

int SaveRoad::saveFile(const SaveJob& job, FileOutcome& outcome) {
    // A snapshot of the running counts: if written was 120 before and 150 after this file,
    // itemsWritten is 30.
    ItemCounts before = saver_.counts;
    saver_.forgetWrittenItems();
    saver_.failedItems.clear();
    saver_.stoppedEarly = false;
    int result = 1;
    if (job.targetKind == 1) {
        observer_.setStatus("Initializing  saving please wait....");
        if (!target_.openPstTarget(job.targetFolder, job.baseName) || stopping()) {
            outcome.error = target_.lastError();
            // Discard comes after lastError is read, since the error is no longer available once
            // the writer is gone.
            target_.discard();
            return stopping() ? 2 : 0;
        }
        outcome.pst = target_.pstPath();
        folderLoop(job.folders, outcome);
    } else {
        observer_.setStatus("Initializing Exchange saving please wait....");
        std::vector<std::string> profiles;
        std::string server, user, password;
        // No profile fails the file with no failure text, so single-file mode ends with the
        // generic Outlook message.
        if (!target_.listExchangeProfiles(profiles) || profiles.empty()) {
            result = 0;
        } else if (!observer_.askExchangeServer(server, user, password)) {
            result = 2;
        } else {
            // The chosen format replaces job.bodyFormat in the reader and stays there for the
            // files that follow.
            reader_.bodyFormat = observer_.askBodyFormat();
            if (!target_.exchangeLogon(server, user, password)) {
                result = 0;
                outcome.failure = target_.exchangeLogonFailure();
            }
        }
        // The password characters are overwritten on every path, before the strings leave scope.
        std::fill(password.begin(), password.end(), '\0');
        if (result != 1) {
            if (result == 0) outcome.error = target_.lastError();
            target_.discard();
            return result;
        }
        folderLoop(job.folders, outcome);
        // Items go to the mailbox in batches: only now is it known what arrived.
        MailboxReport mailbox = target_.finishMailbox();
        // Refused and lost items were counted as written when queued; they move to failed: written
        // 50 with 3 refused and 1 lost becomes 46, and failed grows by 4.
        saver_.counts.written -= mailbox.refused + mailbox.lost;
        saver_.counts.failed += mailbox.refused + mailbox.lost;
        outcome.refusedCodes = mailbox.refusedCodes;
        outcome.authentication = mailbox.authentication;
        for (MailboxReport::RefusedItem& i : mailbox.refusedItems)
            saver_.failedItems.push_back({std::move(i.folder), i.noteId, std::move(i.subject),
                                          "refused by Exchange Server (" + i.code + ")"});
        if (!mailbox.failure.empty()) {
            outcome.failure = mailbox.failure;
            result = 0;
        }
    }
    // The store is saved and released before the file counts as written.
    target_.discard();
    // Called for Exchange too, with outcome.pst still "".
    observer_.storeWritten(outcome.pst);
    outcome.itemsWritten = saver_.counts.written - before.written;
    outcome.itemsFailed = saver_.counts.failed - before.failed;
    outcome.itemsSkipped = saver_.counts.skipped - before.skipped;
    outcome.failedItems = std::move(saver_.failedItems);
    // The moved-from vector is cleared so the next file starts from a known empty list.
    saver_.failedItems.clear();
    // A stop that left folders or items unwritten cancels the file: what was written stays in
    // the store, but the file is not done.
    if (result == 1 && (saver_.stoppedEarly || outcome.folders < int(job.folders.size())))
        result = 2;
    return result;
}

void SaveRoad::folderLoop(const std::vector<notes::FolderPath>& folders, FileOutcome& outcome) {
    const int n = int(folders.size());
    // Counting from 1 gives the user 1-based numbers and a percentage that reaches 100 on the last
    // folder: folder 2 of 3 shows 66; with no folders the division is never reached.
    for (int i = 1; i <= n && !stopping(); ++i) {
        checkpoint();
        // Checked again because a stop may have come while the worker was held.
        if (stopping()) break;
        const notes::FolderPath& path = folders[size_t(i - 1)];
        observer_.setFolderProgress(100 * i / n, formatted("Saving Folder %d of %d ...", i, n));
        observer_.setStatus("Saving Folder " + path + "...");
        saver_.saveFolder(path);
        // Compared in saveFile with the folder list's size to tell a stopped walk from a complete
        // one.
        ++outcome.folders;
    }
}

std::string SaveRoad::refusedText() const {
    std::string codes;
    for (const FileOutcome& o : outcomes_) {
        if (o.refusedCodes.empty()) continue;
        if (!codes.empty()) codes += "; ";
        codes += o.refusedCodes;
    }
    // Codes of all files are joined with "; ": "A" and "B" give "items refused by Exchange Server
    // (A; B)"; "" when no file has any.
    return codes.empty() ? codes : "items refused by Exchange Server (" + codes + ")";
}

// Branches go in priority order: a stop first, then single-file failures (cancel, Notes error,
// Exchange failure text, generic), then counted failures in either mode, then refusals. Only a
// plain complete save shows the completion dialog.
void SaveRoad::endTexts(const SaveJob& job, int result) {
    int failedFiles = 0;
    long failedItems = 0;
    for (const FileOutcome& o : outcomes_) {
        // A cancelled file (result 2) counts as not saved here as well.
        if (o.result != 1) ++failedFiles;
        failedItems += o.itemsFailed;
    }
    const std::string itemsText =
        failedItems > 0 ? formatted("%d item(s) not saved , ", int(failedItems), 0) : "";
    std::string status, message;
    bool dialog = false;
    if (stopping()) {
        status = std::string("Process aborted by user , ") + kNextOrExit;
        message = std::string("Process aborted by user , \r\n") + kNextOrExit;
    } else if (job.sourceMode != 2 && result == 2) {
        status = "Saving cancelled by user";
        message = std::string("Saving cancelled  by user , \r\n") + kNextOrExit;
    } else if (job.sourceMode != 2 && result != 1 && !notesError_.empty()) {
        status = notesError_ + " , " + kNextOrExit;
        message = notesError_ + " , \r\n" + kNextOrExit;
    } else if (job.sourceMode != 2 && result != 1 && !outcomes_.empty() &&
               !outcomes_.back().failure.empty()) {
        status = outcomes_.back().failure + " , " + kNextOrExit;
        message = outcomes_.back().failure + " , \r\n" + kNextOrExit;
    } else if (job.sourceMode != 2 && result != 1) {
        std::string text = "Outlook is not installed or no profile exist";
        const std::string reason = outcomes_.empty() ? std::string() : outcomes_.back().error;
        if (!reason.empty()) text += " (" + reason + ")";
        status = text;
        message = text + " , \r\n" + kNextOrExit;
    } else if (failedFiles > 0 || failedItems > 0) {
        // Files or items that failed are not a complete save: say how many.
        std::string counted = "Saving finished , ";
        if (failedFiles > 0)
            counted +=
                formatted("%d of %d file(s) not saved , ", failedFiles, int(outcomes_.size()));
        counted += itemsText;
        if (std::string refused = refusedText(); !refused.empty()) counted += refused + " , ";
        status = counted + kNextOrExit;
        message = counted + "\r\n" + kNextOrExit;
    } else if (std::string refused = refusedText(); !refused.empty()) {
        // Every file was saved, but the mailbox refused some items: the end says which codes.
        status = "Saving Complete , " + refused + " , " + kNextOrExit;
        message = "Saving Complete , " + refused + " , \r\n" + kNextOrExit;
    } else {
        status = std::string("Saving Complete , ") + kNextOrExit;
        message = "Saving Complete , \r\nClick Next button to convert another file or click "
                  "Exit to close the software";
        dialog = true;
    }
    // endText_ keeps the status-line form, not the message-box form.
    endText_ = status;
    observer_.setStatus(status);
    observer_.finished(status, message, dialog);
}

}  // namespace save
