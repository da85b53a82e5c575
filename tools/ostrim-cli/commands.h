#pragma once
// The commands of ostrim-cli, apart from argument parsing so that tests can run them: each
// writes its results to `out`, progress and failures to `err`, and returns the exit code
// (0 done, 1 failed; usage errors, 2, are the parser's). The reader's session is started.
#include <ostream>
#include <string>
#include <string_view>

#include "notes/notes_reader.h"

namespace ostrimcli {

enum ExitCode { kDone = 0, kFailed = 1, kUsage = 2, kStopped = 130 };

// Carriage return, line feed, tab and backslash written as \r, \n, \t and \\, so that a field
// stays within its column and its line.
std::string escapeField(std::string_view text);

// A FOLDERPATH as given on the command line, with its trailing "\" added when missing.
notes::FolderPath folderPathArgument(std::string_view text);

struct Terminal {
    std::ostream& out;
    std::ostream& err;
    bool live = false;   // err is a terminal: show a running percentage there
    bool quiet = false;  // no progress at all
};

struct FoldersCommand {
    std::string file;
    std::string server;
    bool allViews = false;
    bool longForm = false;
};
int runFolders(notes::NotesReader& reader, const FoldersCommand& command, Terminal& term);

struct ItemsCommand {
    std::string file;
    std::string folderPath;
    std::string server;
};
int runItems(notes::NotesReader& reader, const ItemsCommand& command, Terminal& term);

int runServers(notes::NotesReader& reader, Terminal& term);
int runServerFiles(notes::NotesReader& reader, const std::string& server, Terminal& term);

// Shared by the commands: a local file named relative to the current folder; the failure text
// of the reader on standard error (exit code 1); the stop message (exit code 130).
std::string databasePath(const std::string& file, const std::string& server);
int failed(notes::NotesReader& reader, Terminal& term);
int stopped(Terminal& term);

// The whole tool: parses `argv`, starts the Notes session and runs the command. While it runs,
// SIGINT asks the reader to stop; what was found until then is written, and the exit code is
// 130.
int run(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

}  // namespace ostrimcli
