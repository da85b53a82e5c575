#pragma once
// Target folders: the names Notes system folders get in the target, the folder class of a new
// target folder, and the walk that finds or creates the chain of folders for a source folder
// path under the target store's IPM root folder.
#include <string>
#include <string_view>

#include "platform/outlook/dispatch.h"
#include "save/store_writer.h"

namespace save {

// "($Inbox)" -> "Inbox" and the other system folders; any other name unchanged. Exact and
// case-sensitive.
std::string targetFolderName(std::string_view notesName);
// The folder class of a new target folder, by its Notes name before renaming.
std::string targetFolderClass(std::string_view notesName);

// Finds or creates, level by level, the folders of `folderPath` (a Notes FolderPath: names
// separated by "\", with "\" after the last one) under the IPM root folder of the writer's
// target store. The last folder becomes the writer's current folder and is handed back. A path
// without levels (empty, or starting with "\") changes nothing and hands back the current
// folder as it was. A failing call leaves no current folder, and nothing deeper is created.
outlook::DispatchPtr openFolderPath(CStoreWriter& writer, std::string_view folderPath);

}  // namespace save
