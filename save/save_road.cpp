#include "save/save_road.h"

#include <unicode/unistr.h>

#include <chrono>
#include <cstdio>

namespace save {

namespace {

constexpr const char* kNextOrExit =
    "Click Next button to convert another file or click Exit button to close the software";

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
    for (size_t at; (at = upper.find(".NSF")) != std::string::npos;) upper.erase(at, 4);
    return upper;
}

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
    holdChanged_.notify_all();
}

void SaveRoad::checkpoint() {
    std::unique_lock lock(holdMutex_);
    holdChanged_.wait(lock, [this] { return !held_; });
}

int SaveRoad::run(const SaveJob& job) {
    outcomes_.clear();
    endText_.clear();
    saver_.reader = &reader_;
    saver_.openTargetFolder = [this](const notes::FolderPath& path) {
        return target_.openFolderPath(path);
    };
    saver_.beforeItem = [this] { checkpoint(); };
    reader_.itemProgressA = observer_.itemProgressA();
    reader_.itemProgressB = observer_.itemProgressB();
    reader_.bodyFormat = job.bodyFormat;

    observer_.setFolderProgress(0, "");
    observer_.setStatus("Initializing saving .. please wait...");
    notes::NotesThread notesThread;

    int result = 1;
    if (job.sourceMode == 2) {
        observer_.showFileList(true);
        for (size_t i = 0; i < job.paths.size(); ++i)
            observer_.addFileRow(job.paths[i], kPending,
                                 i < job.servers.size() ? job.servers[i] : "");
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
                result = stopping() ? 1 : 0;
            } else {
                file.folders = std::move(folders);
                result = saveFile(file, outcome);
            }
            outcome.seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
            outcome.result = result;
            outcome.status = result == 1 ? kSaveDone : result == 0 ? kFailToSave : kCancelled;
            observer_.setFileStatus(i, outcome.status);
            outcomes_.push_back(std::move(outcome));
        }
    } else {
        observer_.showFileList(false);
        FileOutcome outcome;
        outcome.path = job.paths.empty() ? "" : job.paths[0];
        outcome.server = job.servers.empty() ? "" : job.servers[0];
        auto started = std::chrono::steady_clock::now();
        result = reader_.openDatabase(outcome.path, outcome.server) == 1 ? saveFile(job, outcome)
                                                                        : 0;
        outcome.seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        outcome.result = result;
        outcome.status = result == 1 ? kSaveDone : result == 0 ? kFailToSave : kCancelled;
        outcomes_.push_back(std::move(outcome));
    }
    endTexts(job, result);
    return result;
}

int SaveRoad::saveFile(const SaveJob& job, FileOutcome& outcome) {
    ItemCounts before = saver_.counts;
    int result = 1;
    if (job.targetKind == 1) {
        observer_.setStatus("Initializing  saving please wait....");
        if (!target_.openPstTarget(job.targetFolder, job.baseName) || stopping()) {
            target_.discard();
            return 0;
        }
        outcome.pst = target_.pstPath();
        folderLoop(job.folders, outcome);
    } else {
        observer_.setStatus("Initializing Exchange saving please wait....");
        std::vector<std::string> profiles;
        std::string server, user, password;
        if (!target_.listExchangeProfiles(profiles) || profiles.empty()) {
            result = 0;
        } else if (!observer_.askExchangeServer(server, user, password)) {
            result = 2;
        } else {
            reader_.bodyFormat = observer_.askBodyFormat();
            if (!target_.exchangeLogon(server, user)) result = 0;
        }
        if (result != 1) {
            target_.discard();
            return result;
        }
        folderLoop(job.folders, outcome);
    }
    // The store is saved and released before the file counts as written.
    target_.discard();
    observer_.storeWritten(outcome.pst);
    outcome.itemsWritten = saver_.counts.written - before.written;
    outcome.itemsFailed = saver_.counts.failed - before.failed;
    return result;
}

void SaveRoad::folderLoop(const std::vector<notes::FolderPath>& folders, FileOutcome& outcome) {
    const int n = int(folders.size());
    for (int i = 1; i <= n && !stopping(); ++i) {
        checkpoint();
        if (stopping()) break;
        const notes::FolderPath& path = folders[size_t(i - 1)];
        observer_.setFolderProgress(100 * i / n, formatted("Saving Folder %d of %d ...", i, n));
        observer_.setStatus("Saving Folder " + path + "...");
        saver_.saveFolder(path);
        ++outcome.folders;
    }
}

void SaveRoad::endTexts(const SaveJob& job, int result) {
    int failedFiles = 0;
    for (const FileOutcome& o : outcomes_)
        if (o.result != 1) ++failedFiles;
    std::string status, message;
    bool dialog = false;
    if (stopping()) {
        status = std::string("Process aborted by user , ") + kNextOrExit;
        message = std::string("Process aborted by user , \r\n") + kNextOrExit;
    } else if (job.sourceMode != 2 && result == 2) {
        status = "Saving cancelled by user";
        message = std::string("Saving cancelled  by user , \r\n") + kNextOrExit;
    } else if (job.sourceMode != 2 && result != 1) {
        status = "Outlook is not installed or no profile exist";
        message = std::string("Outlook is not installed or no profile exist , \r\n") + kNextOrExit;
    } else if (job.sourceMode == 2 && failedFiles > 0) {
        // Files that failed are not a complete save: say how many.
        std::string counted = formatted("Saving finished , %d of %d file(s) not saved , ",
                                        failedFiles, int(outcomes_.size()));
        status = counted + kNextOrExit;
        message = counted + "\r\n" + kNextOrExit;
    } else {
        status = std::string("Saving Complete , ") + kNextOrExit;
        message = "Saving Complete , \r\nClick Next button to convert another file or click "
                  "Exit to close the software";
        dialog = true;
    }
    endText_ = status;
    observer_.setStatus(status);
    observer_.finished(status, message, dialog);
}

}  // namespace save
