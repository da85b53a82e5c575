#pragma once
// The wizard's shared state, held by the main frame: what the pages hand to each other.
#include <string>
#include <vector>

#include "notes/records.h"

namespace app {

struct WizardState {
    int sourceMode = 1;  // 1 single NSF file, 2 multiple files
    int targetKind = 1;  // 1 PST file, 2 Exchange Server
    std::string currentSourcePath;
    std::string currentServerName;   // "" for a local file
    std::string chosenTargetFolder;  // multiple-file mode: where each file's PST goes
    std::string targetFolderPath;    // single-file mode: the File location folder
    std::string fileBaseName;        // single-file mode: the PST name without ".pst"
    std::vector<std::string> sourcePaths, sourceServers;
    std::vector<notes::FolderPath> folderList;
    int bodyFormat = 1;
    // The Advance Settings value. The reader gets a copy when a scan starts, so that the dialog
    // never changes it under a running worker.
    bool includeAllViews = false;
};

}  // namespace app
