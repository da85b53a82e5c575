#pragma once
// ostrim-cli convert: the save road on a terminal. Status texts, file statuses, "PST: <path>"
// lines and the end text go to standard output as they happen; folder and item progress to
// standard error when it is a terminal.
#include <string>
#include <vector>

#include "save/save_road.h"
#include "tools/ostrim-cli/commands.h"

namespace ostrimcli {

struct ConvertCommand {
    std::vector<std::string> files;
    int bodyFormat = 1;
    bool allViews = false;
    std::vector<std::string> folders;  // FOLDERPATHs; empty: every folder the scan lists
    std::string outDir;
    std::string name;    // PST base name in single-file mode; "" gives the file's base name
    std::string server;  // Domino server of the files; "" for local files
    std::string exchangeServer, exchangeUser;  // both set: an Exchange mailbox target
    // The environment variable that holds the Exchange password; "" asks on the terminal.
    std::string passwordEnv;
    std::string reportPath;                    // "" for none
};

// A note ID as the report and the terminal show it: "0x" and upper-case hex digits.
std::string noteIdText(NOTEID id);

// The report of a run: the files in the order given (each with its failed items: folder, note
// ID, subject, reason), and the end text.
std::string convertReportJson(const std::vector<save::FileOutcome>& outcomes,
                              const std::string& endText);

// The Exchange password: from the environment variable `passwordEnv` names, else asked on the
// terminal (/dev/tty) without echo. False with a message on `term.err` when there is neither.
bool readExchangePassword(const ConvertCommand& command, Terminal& term, std::string& password);

// Runs the conversion into `target` on a worker thread; `stopHook` (when set) receives the road
// so that a signal handler can stop it. Exit codes: 0 every file saved and no item failed,
// 1 otherwise, 2 on a usage error (a folder the database does not have, a bad body format).
int runConvert(notes::NotesReader& reader, const ConvertCommand& command,
               save::SaveTarget& target, Terminal& term,
               save::SaveRoad** running = nullptr);

}  // namespace ostrimcli
