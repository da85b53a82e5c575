// NotesReader::scanFolders: the views and folders of one database.
#include "notes/folders.h"
#include "notes/notes_reader.h"

namespace notes {

// A visible scan fills treeWindow and progressWindow, while folderList is filled whether or not
// the scan is visible.
int NotesReader::scanFolders(FolderScanRequest request) {
    if (!openDatabase(request.databasePath, request.serverName)) return 0;
    const bool visible = request.silent == 0;
    try {
        // Emptied first, so a failure of GetViewFolders leaves no list from an earlier database.
        folders = LNViewFolderArray();
        lastStatus = database.GetViewFolders(&folders, 1);
        if (stopRequested) return 0;
        const LNINT count = folders.GetCount();
        int folderCount = 0;
        long entryTotal = 0;
        // The stop flag is checked before each view, so a stop leaves the list already built and
        // still returns 1.
        for (LNINT i = 0; i < count && !stopRequested; ++i) {
            if (visible && progressWindow) progressWindow->setProgress(scanPercent(i, count));
            LNViewFolder view = folders[i];
            // A view that will not open is skipped without being reported.
            if (view.Open(0) != LNNOERROR) continue;
            const std::string name = toWide(view.GetName());
            if (!scanIncludes(name, view.IsFolder(), includeAllViews != 0)) {
                view.Close();
                continue;
            }
            // The trailing backslash marks a folder path; listFolderItems strips it again before
            // looking the view up.
            const FolderPath path = name + "\\";
            if (request.folderList) request.folderList->push_back(path);
            if (visible && treeWindow) {
                ++folderCount;
                // Entry counts are read only for a visible scan, because they feed only the icon
                // and the progress text.
                const long entries = view.GetEntryCount();
                entryTotal += entries;
                treeWindow->addFolder(path, notes::folderIcon(name, entries), entries);
                if (progressWindow)
                    progressWindow->setProgressText(
                        scanProgressText(folderCount, entryTotal, name));
            }
            view.Close();
        }
        return 1;
    } catch (LNSTATUS status) {
        failWith(status);
        return 0;
    }
}

}  // namespace notes
