/*
 * Implements the listing commands of ostrim-cli and the tool's entry point. run builds the CLI11
 * parser with one subcommand per command, starts the Notes session, installs a SIGINT handler and
 * dispatches to exactly one runner. Each runner points the shared NotesReader at local sinks (a
 * terminal percentage, a collecting folder tree) for one call, then clears them again. Results go
 * to term.out, and counts or failures go to term.err. A stop shows up in reader.stopRequested,
 * which the interrupt handler sets; runners still print what was gathered before returning 130.
 */
#include "tools/ostrim-cli/commands.h"

#include "tools/ostrim-cli/body_command.h"
#include "tools/ostrim-cli/preview_command.h"
#include "preview/preview_document.h"
#include "tools/ostrim-cli/convert_command.h"
#include "save/store_save_target.h"

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <csignal>
#include <filesystem>
#include <vector>

namespace ostrimcli {

// Copies the text character by character, replacing each control character or backslash with two
// characters. For example, a subject "a<TAB>b\c" comes out as the six characters a, \, t, b, \, \,
// c minus none, so a reader can split lines on newlines and columns on tabs without ambiguity.
std::string escapeField(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '\r':
                out += "\\r";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\\':
                out += "\\\\";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// Appends the separator only when it is missing, so "($Inbox)" and "($Inbox)\" both give
// "($Inbox)\"; an empty argument becomes "\" alone.
notes::FolderPath folderPathArgument(std::string_view text) {
    notes::FolderPath path(text);
    if (path.empty() || path.back() != '\\') path += '\\';
    return path;
}

namespace {

// A percentage on the terminal, rewritten in place; nothing when standard error is not one.
class TerminalProgress : public notes::ProgressSink {
public:
    TerminalProgress(Terminal& term, std::string label) : term_(term), label_(std::move(label)) {}
    // Clears the percentage line only if one was ever drawn, so a quiet or non-terminal run leaves
    // standard error untouched.
    ~TerminalProgress() override {
        if (shown_) term_.err << "\r\033[K" << std::flush;
    }
    void setProgress(int percent) override {
        // Repeated calls with the same percentage are dropped, which keeps the terminal from being
        // rewritten on every item.
        if (!term_.live || term_.quiet || percent == last_) return;
        last_ = percent;
        shown_ = true;
        term_.err << "\r" << label_ << " " << percent << "%" << std::flush;
    }
    void setProgressText(const std::string&) override {}

private:
    Terminal& term_;
    std::string label_;
    int last_ = -1;
    bool shown_ = false;
};

// One folder as the reader reported it to the tree sink: its path, the icon code and the entry
// count that --long prints.
struct FolderNode {
    notes::FolderPath path;
    notes::ItemKind icon;
    long entries;
};

// Records every folder the scan reports, in the order received, so runFolders can pair node i with
// path i.
class CollectingTree : public notes::FolderTreeSink {
public:
    void addFolder(const notes::FolderPath& path, notes::ItemKind icon, long entries) override {
        nodes.push_back({path, icon, entries});
    }
    std::vector<FolderNode> nodes;
};

}  // namespace

// A local file named relative to the current folder; the Notes client would take a relative
// path from its data folder instead.
std::string databasePath(const std::string& file, const std::string& server) {
    // A server path is passed unchanged. Only a local name is resolved against the current folder,
    // and the original text is kept if resolution fails.
    if (!server.empty()) return file;
    std::error_code ec;
    std::filesystem::path absolute = std::filesystem::absolute(file, ec);
    return ec ? file : absolute.string();
}

int failed(notes::NotesReader& reader, Terminal& term) {
    term.err << "ostrim-cli: " << reader.lastError << "\n";
    return kFailed;
}

int stopped(Terminal& term) {
    term.err << "ostrim-cli: stopped\n";
    return kStopped;
}

// Scans once with both sinks attached, then prints one path per line, adding icon and entry count
// with --long. A stopped scan is not a failure: the paths found so far are printed and the exit
// code is 130.
int runFolders(notes::NotesReader& reader, const FoldersCommand& command, Terminal& term) {
    std::vector<notes::FolderPath> paths;
    CollectingTree tree;
    TerminalProgress progress(term, "Scanning");
    reader.includeAllViews = command.allViews ? 1 : 0;
    reader.treeWindow = &tree;
    reader.progressWindow = &progress;
    int ok =
        reader.scanFolders({databasePath(command.file, command.server), command.server, &paths, 0});
    // The sinks are locals of this function, so the reader must not keep pointers to them after it
    // returns.
    reader.treeWindow = nullptr;
    reader.progressWindow = nullptr;
    if (!ok && !reader.stopRequested) return failed(reader, term);
    long entries = 0;
    for (size_t i = 0; i < paths.size(); ++i) {
        term.out << paths[i];
        // A visible scan hands the tree the same paths in the same order.
        if (command.longForm && i < tree.nodes.size())
            term.out << "\t" << tree.nodes[i].icon << "\t" << tree.nodes[i].entries;
        term.out << "\n";
        // The entry total sums only the folders the tree received, so it stays 0 when the tree got
        // no nodes.
        if (i < tree.nodes.size()) entries += tree.nodes[i].entries;
    }
    term.out.flush();
    if (reader.stopRequested) return stopped(term);
    // The summary goes to standard error so that standard output holds only the listing.
    if (!term.quiet) term.err << paths.size() << " folders, " << entries << " entries\n";
    return kDone;
}

int runItems(notes::NotesReader& reader, const ItemsCommand& command, Terminal& term) {
    // The database is scanned, without collecting paths, before its folder is listed. A failed
    // scan ends here with 130 if it was stopped, else 1.
    if (!reader.scanFolders(
            {databasePath(command.file, command.server), command.server, nullptr, 1}))
        return reader.stopRequested ? stopped(term) : failed(reader, term);
    std::vector<notes::PreviewRow> rows;
    TerminalProgress progress(term, "Listing");
    reader.progressWindow = &progress;
    notes::FolderPath path = folderPathArgument(command.folderPath);
    int listed = reader.listFolderItems(path, rows);
    reader.progressWindow = nullptr;
    // Each column is followed by a tab, then kind and note ID, so a row with columns From, Subject
    // gives "From\tSubject\tkind\tnoteId".
    for (const notes::PreviewRow& row : rows) {
        for (const std::string& column : row.columns) term.out << escapeField(column) << "\t";
        term.out << row.kind << "\t" << row.noteId << "\n";
    }
    term.out.flush();
    if (reader.stopRequested) return stopped(term);
    // Rows already printed stay on standard output. A listing that found no such folder still
    // exits 1 after them.
    if (!listed) {
        term.err << "ostrim-cli: no view or folder named \"" << path << "\" in " << command.file
                 << "\n";
        return kFailed;
    }
    if (!term.quiet) term.err << rows.size() << " items\n";
    return kDone;
}

int runServers(notes::NotesReader& reader, Terminal& term) {
    std::vector<std::string> servers;
    if (!reader.findServers(servers)) return failed(reader, term);
    for (const std::string& server : servers) term.out << server << "\n";
    return kDone;
}

int runServerFiles(notes::NotesReader& reader, const std::string& server, Terminal& term) {
    std::vector<std::string> paths, names, unreadable;
    if (!reader.findServerFiles(server, paths, names, &unreadable)) return failed(reader, term);
    // names is indexed by the position in paths, so each name is printed beside its path.
    for (size_t i = 0; i < paths.size(); ++i) term.out << paths[i] << "\t" << names[i] << "\n";
    term.out.flush();
    if (reader.stopRequested) return stopped(term);
    for (const std::string& path : unreadable)
        term.err << "ostrim-cli: Could not read: " << path << "\n";
    // Readable databases are listed first. Any unreadable one is reported on standard error and
    // turns the exit code to 1.
    return unreadable.empty() ? kDone : kFailed;
}

namespace {

// Points at the running reader's stop flag only between session start and the end of run, so the
// handler never touches a reader that is gone.
std::atomic<int>* stopFlag = nullptr;

// Only stores into an atomic flag, which keeps the handler to work that is allowed inside a signal
// handler; the reader polls the flag.
extern "C" void onInterrupt(int) {
    if (std::atomic<int>* flag = stopFlag) flag->store(1);
}

}  // namespace

int run(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
    CLI::App app{"ostrim-cli: reads Lotus Notes databases (local NSF files and mail files on "
                 "Domino servers) without a display: their folders, the items of a folder, "
                 "the servers and their databases, the exported body of a document, its preview.",
                 "ostrim-cli"};
    // Exactly one subcommand must be given; the dispatch below relies on that.
    app.require_subcommand(1);
    app.footer(
        "Results go to standard output, progress and errors to standard error.\n"
        "Exit codes: 0 done, 1 failed (the Notes error is printed), 2 usage error, "
        "130 stopped by Ctrl-C.");
    std::string notesConfig;
    bool quiet = false;
    app.add_option("--notes-config", notesConfig,
                   "Notes client configuration file (default: $OSTRIM_NOTES_CONFIG, then "
                   "~/.config/ostrim/notes.json)");
    app.add_flag("-q,--quiet", quiet, "no progress and no summary on standard error");

    FoldersCommand folders;
    CLI::App* foldersCmd =
        app.add_subcommand("folders",
                           "List the folders and views of a database that a conversion takes, one "
                           "folder path (ending in \"\\\") per line in scan order");
    foldersCmd->add_option("FILE", folders.file, "the NSF file (with --server: its path there)")
        ->required();
    foldersCmd->add_option("--server", folders.server, "Domino server that holds the database");
    foldersCmd->add_flag("--all-views", folders.allViews,
                         "take every view, not only the mail and system views");
    foldersCmd->add_flag("--long", folders.longForm,
                         "add the icon code and the entry count, tab-separated");

    ItemsCommand items;
    CLI::App* itemsCmd = app.add_subcommand(
        "items",
        "List the items of one folder or view: From, Subject, Date, Size in Bytes, "
        "Attachment, kind (2 mail, 3 calendar, 4 contact, 5 to-do, 9 journal) and "
        "note ID, tab-separated; \\r \\n \\t \\\\ stand for carriage return, line "
        "feed, tab and backslash");
    itemsCmd->add_option("FILE", items.file, "the NSF file (with --server: its path there)")
        ->required();
    itemsCmd
        ->add_option("FOLDERPATH", items.folderPath,
                     "folder or view name as `folders` lists it, e.g. \"($Inbox)\\\"; "
                     "the trailing \"\\\" may be left out")
        ->required();
    itemsCmd->add_option("--server", items.server, "Domino server that holds the database");

    CLI::App* serversCmd =
        app.add_subcommand("servers", "List the Domino servers the Notes client knows");

    std::string server;
    CLI::App* serverFilesCmd =
        app.add_subcommand("server-files",
                           "List the databases of a Domino server: path and file name, "
                           "tab-separated");
    serverFilesCmd->add_option("SERVER", server, "server name, e.g. MAILSRV/ACME")->required();

    BodyCommand body;
    CLI::App* bodyCmd = app.add_subcommand(
        "body", "Export the body of one document as the conversion does and print one JSON "
                "object: result, rtfAvailable, plainText, rtfText (and previewRtf with "
                "--preview)");
    bodyCmd->add_option("FILE", body.file, "the NSF file")->required();
    bodyCmd->add_option("NOTEID", body.noteId, "the note ID in decimal, as `items` lists it")
        ->required()
        ->check(CLI::Validator(
            [](std::string& text) -> std::string {
                uint32_t id;
                // CLI11 treats an empty string as a pass and any other text as the error message
                // shown to the user.
                return parseNoteId(text, id) ? "" : "NOTEID must be a decimal note ID";
            },
            "DECIMAL"));
    bodyCmd->add_option("--body-format", body.bodyFormat,
                        "1 text only (default), 2 RTF by the Notes default exporter, 3 RTF by "
                        "the exporter library nxrtf2.dll")
        ->check(CLI::Range(1, 3));
    bodyCmd->add_flag("--preview", body.preview,
                      "export as the preview does: RTF whatever the body format, into the "
                      "export file, whose text is printed as previewRtf");

    PreviewCommand previewArgs;
    CLI::App* previewCmd = app.add_subcommand(
        "preview", "Compose the preview of one document as the wizard's preview pane gets it "
                   "and print one JSON object: kindCode, rtf, bodyFile, bodyRtf, html, header, "
                   "attachments");
    previewCmd->add_option("FILE", previewArgs.file, "the NSF file (with --server: its path there)")
        ->required();
    previewCmd->add_option("NOTEID", previewArgs.noteId, "the note ID in decimal, as `items` lists it")
        ->required();
    previewCmd->add_option("--server", previewArgs.server, "Domino server that holds the database");

    ConvertCommand convert;
    CLI::App* convertCmd = app.add_subcommand(
        "convert", "Convert NSF files into PST files: one file into DIR/NAME.pst with its "
                   "folders, several files into one PST each; prints the status texts, each "
                   "file's status, a line \"PST: <path>\" per store written and the end text");
    convertCmd->add_option("FILE", convert.files, "the NSF files (with --server: paths there)")
        ->required();
    convertCmd->add_option("--body-format", convert.bodyFormat,
                           "1 text only (default), 2 RTF by the Notes default exporter, 3 RTF "
                           "by the exporter library nxrtf2.dll")
        ->check(CLI::Range(1, 3));
    convertCmd->add_flag("--all-views", convert.allViews,
                         "take every view, not only the mail and system views");
    convertCmd->add_option("--folder", convert.folders,
                           "one file only: a FOLDERPATH to convert, in the order given "
                           "(default: every folder `folders` lists)");
    convertCmd->add_option("--out-dir", convert.outDir, "folder of the PST files")->required();
    convertCmd->add_option("--name", convert.name,
                           "one file only: the PST base name (default: the file's base name, "
                           "upper-cased, without \".NSF\")");
    convertCmd->add_option("--server", convert.server, "Domino server that holds the files");
    convertCmd->add_option("--exchange", convert.exchangeServer,
                           "write into the mailbox on this Exchange server instead");
    convertCmd->add_option("--user", convert.exchangeUser,
                           "the Exchange mailbox user (DOMAIN\\user or user@domain)");
    convertCmd->add_option("--password-env", convert.passwordEnv,
                           "read the Exchange password from this environment variable "
                           "(default: ask on the terminal)");
    convertCmd->add_option("--report", convert.reportPath,
                           "write a JSON report of every file to this file");

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // app.exit prints help or the error. --help yields 0 and is reported as done; every other
        // parse error is a usage error, 2.
        int code = app.exit(e, out, err);
        return code == 0 ? kDone : kUsage;
    }

    // A live percentage needs both a terminal on standard error and no --quiet.
    Terminal term{out, err, !quiet && isatty(STDERR_FILENO) != 0, quiet};
    notes::NotesReader reader;
    // The session is started before any command runs; if it fails, the status text is printed
    // along with the reader's error.
    if (!reader.startSession(notesConfig)) {
        err << "ostrim-cli: " << reader.lastError << ": " << notes::statusText(reader.lastStatus)
            << "\n";
        return kFailed;
    }
    reader.contactRowTexts = preview::contactRowTexts;
    // The flag is pointed at before the handler is installed, so an early Ctrl-C is never lost.
    stopFlag = &reader.stopRequested;
    auto previous = std::signal(SIGINT, onInterrupt);
    int code;
    if (*foldersCmd)
        code = runFolders(reader, folders, term);
    else if (*itemsCmd)
        code = runItems(reader, items, term);
    else if (*serversCmd)
        code = runServers(reader, term);
    else if (*serverFilesCmd)
        code = runServerFiles(reader, server, term);
    else if (*bodyCmd)
        code = runBody(reader, body, term);
    else if (*previewCmd)
        code = runPreview(reader, previewArgs, term);
    else if (*convertCmd) {
        // The store target lives only for the conversion and is destroyed before the handler is
        // restored.
        save::StoreSaveTarget storeTarget;
        code = runConvert(reader, convert, storeTarget, term);
    }
    else
        code = kUsage;
    // Restores the previous handler before clearing stopFlag, so no signal arrives while the flag
    // pointer is null but this handler is still installed.
    std::signal(SIGINT, previous);
    stopFlag = nullptr;
    return code;
}

}  // namespace ostrimcli
