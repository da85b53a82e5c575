/*
 * Runs the save road for the convert command and reports its progress on a terminal. runConvert
 * checks the arguments and, for a single file, resolves the folders up front. It then runs the
 * road on a worker thread while the main thread polls every 20 ms, forwarding a Ctrl-C to an
 * Exchange target. TerminalObserver turns the road's callbacks into lines on standard output and a
 * rewritten progress line on standard error, sharing the current folder text with its TerminalBar.
 * At the end the failed items are printed, the optional JSON report is written, and the exit code
 * reflects every outcome.
 */
#include "tools/ostrim-cli/convert_command.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

namespace ostrimcli {

namespace {

// Progress on a terminal: one line on standard error, rewritten in place.
class TerminalBar : public notes::ItemProgress {
public:
    TerminalBar(Terminal& term, std::string& folderText) : term_(term), folderText_(folderText) {}
    void setPosition(int) override {}
    void setText(const std::string& text) override {
        if (!term_.live || term_.quiet) return;
        // The item text is drawn after the folder text that the observer last stored, on one
        // cleared line.
        term_.err << "\r\033[K" << folderText_ << " " << text << std::flush;
    }

private:
    Terminal& term_;
    std::string& folderText_;
};

class TerminalObserver : public save::SaveObserver {
public:
    // barA_ holds a reference to folderText_, so each setFolderProgress shows up on the bar's next
    // setText.
    TerminalObserver(Terminal& term, const ConvertCommand& command, std::string password)
        : term_(term),
          command_(command),
          password_(std::move(password)),
          barA_(term, folderText_) {}
    // The observer's copy of the password is overwritten before its memory is released.
    ~TerminalObserver() override { std::fill(password_.begin(), password_.end(), '\0'); }

    void setStatus(const std::string& text) override { line(text); }
    void setFolderProgress(int, const std::string& text) override { folderText_ = text; }
    void showFileList(bool) override {}
    void addFileRow(const std::string& path, const std::string& status,
                    const std::string&) override {
        rows_.push_back(path);
        line(path + ": " + status);
    }
    void setFileStatus(size_t row, const std::string& status) override {
        if (row < rows_.size()) line(rows_[row] + ": " + status);
    }
    notes::ItemProgress* itemProgressA() override { return &barA_; }
    bool askExchangeServer(std::string& server, std::string& user, std::string& password) override {
        server = command_.exchangeServer;
        user = command_.exchangeUser;
        password = password_;
        // The answer is yes only when both server and user were given; runConvert refuses one
        // without the other.
        return !server.empty() && !user.empty();
    }
    int askBodyFormat() override { return command_.bodyFormat; }
    void storeWritten(const std::string& pstPath) override {
        if (!pstPath.empty()) line("PST: " + pstPath);
    }
    void finished(const std::string&, const std::string&, bool) override {}

private:
    void line(const std::string& text) {
        // The progress line is cleared first so that a status line on a shared terminal does not
        // land after a half-drawn bar.
        if (term_.live && !term_.quiet) term_.err << "\r\033[K" << std::flush;
        term_.out << text << "\n" << std::flush;
    }

    Terminal& term_;
    const ConvertCommand& command_;
    std::string password_;
    std::string folderText_;
    TerminalBar barA_;
    std::vector<std::string> rows_;
};

}  // namespace

// Formats in upper-case hex, e.g. 1234 gives "0x4D2"; 16 bytes hold "0x", eight digits and the
// terminator.
std::string noteIdText(NOTEID id) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", unsigned(id));
    return text;
}

std::string convertReportJson(const std::vector<save::FileOutcome>& outcomes,
                              const std::string& endText) {
    // ordered_json keeps the keys in insertion order, so every file object lists its fields in the
    // same fixed order.
    nlohmann::ordered_json files = nlohmann::ordered_json::array();
    for (const save::FileOutcome& o : outcomes) {
        nlohmann::ordered_json failed = nlohmann::ordered_json::array();
        for (const save::FailedItem& f : o.failedItems)
            failed.push_back({{"folder", f.folder},
                              {"noteId", noteIdText(f.noteId)},
                              {"subject", f.subject},
                              {"reason", f.reason}});
        files.push_back({{"path", o.path},
                         {"server", o.server},
                         {"status", o.status},
                         {"pst", o.pst},
                         {"folders", o.folders},
                         {"itemsWritten", o.itemsWritten},
                         {"itemsFailed", o.itemsFailed},
                         {"failedItems", failed},
                         {"error", o.error},
                         {"itemsSkipped", o.itemsSkipped},
                         {"refusedCodes", o.refusedCodes},
                         {"failure", o.failure},
                         {"authentication", o.authentication},
                         {"seconds", o.seconds}});
    }
    nlohmann::ordered_json report = {{"files", files}, {"endText", endText}};
    return report.dump(2) + "\n";
}

bool readExchangePassword(const ConvertCommand& command, Terminal& term, std::string& password) {
    if (!command.passwordEnv.empty()) {
        // A variable that is set but empty is accepted as an empty password; only an unset one
        // fails.
        const char* value = std::getenv(command.passwordEnv.c_str());
        if (!value) {
            term.err << "convert: the environment variable " << command.passwordEnv
                     << " holds no Exchange password\n";
            return false;
        }
        password = value;
        return true;
    }
    // The terminal is opened directly so that the prompt and the reply work even when standard
    // input and output are redirected.
    int tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (tty < 0) {
        term.err
            << "convert: no terminal to ask the Exchange password on; use --password-env VAR\n";
        return false;
    }
    std::string prompt =
        "Password for " + command.exchangeUser + " on " + command.exchangeServer + ": ";
    (void)!write(tty, prompt.data(), prompt.size());
    termios saved{};
    bool restore = tcgetattr(tty, &saved) == 0;
    if (restore) {
        termios quiet = saved;
        // Echo is turned off for the typed characters, but ECHONL still echoes the final newline
        // so the cursor moves on.
        quiet.c_lflag &= ~tcflag_t(ECHO);
        quiet.c_lflag |= ECHONL;
        tcsetattr(tty, TCSAFLUSH, &quiet);
    }
    char c;
    while (read(tty, &c, 1) == 1 && c != '\n' && c != '\r') password += c;
    if (restore) tcsetattr(tty, TCSAFLUSH, &saved);
    close(tty);
    return true;
}

int runConvert(notes::NotesReader& reader, const ConvertCommand& command,
               save::SaveTarget& target, Terminal& term, save::SaveRoad** running) {
    // One of --exchange and --user without the other is a usage error, as are no files, no output
    // folder or a body format outside 1..3.
    if (command.files.empty() || command.outDir.empty() || command.bodyFormat < 1 ||
        command.bodyFormat > 3 || command.exchangeServer.empty() != command.exchangeUser.empty()) {
        term.err << "convert: FILE.nsf..., --out-dir and a body format of 1, 2 or 3 are needed; "
                    "--exchange and --user go together\n";
        return kUsage;
    }
    if (command.exchangeServer.empty()) {
        // The output folder is made as needed, so that the PST and the report have a place.
        std::error_code ec;
        std::filesystem::create_directories(command.outDir, ec);
        if (ec || !std::filesystem::is_directory(command.outDir)) {
            term.err << "convert: cannot create the output folder " << command.outDir
                     << (ec ? ": " + ec.message() : std::string()) << "\n";
            return kFailed;
        }
    }
    reader.includeAllViews = command.allViews ? 1 : 0;
    save::SaveJob job;
    // Target kind 1 writes PST files under the output folder; 2 writes into the Exchange mailbox.
    job.targetKind = command.exchangeServer.empty() ? 1 : 2;
    // The store's display name carries the PST path, so the path is made absolute.
    job.targetFolder = job.targetKind == 1 ? std::filesystem::absolute(command.outDir).string()
                                           : command.outDir;
    job.bodyFormat = command.bodyFormat;
    for (const std::string& file : command.files) {
        job.paths.push_back(databasePath(file, command.server));
        job.servers.push_back(command.server);
    }
    // With several files, --folder and --name are not used; the whole job is left to the road.
    if (command.files.size() > 1) {
        job.sourceMode = 2;
    } else {
        // Single-file mode: the folders are known before anything starts, so that a folder the
        // database does not have is a usage error.
        std::vector<notes::FolderPath> all;
        // Anything but a result of exactly 1 from the scan counts as failed.
        if (reader.scanFolders({job.paths[0], command.server, &all, 1}) != 1)
            return failed(reader, term);
        if (command.folders.empty()) {
            job.folders = all;
        } else {
            for (const std::string& given : command.folders) {
                notes::FolderPath path = folderPathArgument(given);
                if (std::find(all.begin(), all.end(), path) == all.end()) {
                    term.err << "convert: the database has no folder " << path << "\n";
                    return kUsage;
                }
                job.folders.push_back(path);
            }
        }
        job.baseName =
            command.name.empty() ? save::fileBaseName(job.paths[0]) : command.name;
    }

    std::string password;
    // The password is asked only for an Exchange target, and a refusal is a usage error before
    // anything is written.
    if (job.targetKind != 1 && !readExchangePassword(command, term, password)) return kUsage;
    TerminalObserver observer(term, command, std::move(password));
    save::SaveRoad road(reader, target, observer);
    // Published only while the road exists; it is reset after the worker is joined.
    if (running) *running = &road;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        road.run(job);
        done = true;
    });
    // Ctrl-C sets the reader's flag alone, which the road sees between items. An Exchange
    // mailbox may be waiting out its server's back-off meanwhile: a Stop ends that wait.
    for (bool forwarded = job.targetKind == 1; !done;
         std::this_thread::sleep_for(std::chrono::milliseconds(20))) {
        if (!forwarded && reader.stopRequested) {
            road.requestStop();
            forwarded = true;
        }
    }
    worker.join();
    if (running) *running = nullptr;
    for (const save::FileOutcome& o : road.outcomes())
        for (const save::FailedItem& f : o.failedItems)
            term.out << "Not saved: " << f.folder << " " << noteIdText(f.noteId) << " \""
                     << f.subject << "\": " << f.reason << "\n";

    // The report is written even after a stop, covering the outcomes gathered so far; a failed
    // write turns the exit code to 1.
    if (!command.reportPath.empty()) {
        std::ofstream report(command.reportPath, std::ios::binary | std::ios::trunc);
        report << convertReportJson(road.outcomes(), road.endText());
        report.close();
        if (!report) {
            term.err << "convert: cannot write the report " << command.reportPath << "\n";
            return kFailed;
        }
    }
    // A stop, an empty outcome list, any file whose result is not 1 or any failed item all give
    // exit code 1.
    bool allSaved = !road.stopped() && !road.outcomes().empty();
    for (const save::FileOutcome& o : road.outcomes())
        if (o.result != 1 || o.itemsFailed > 0) allSaved = false;
    return allSaved ? kDone : kFailed;
}

}  // namespace ostrimcli
