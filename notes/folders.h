#pragma once
// The folder tables shared by the scan, the folder tree page and the target folder naming:
// which views a scan takes, the icon code of a view, the display name of a Notes system view,
// and the progress figures of the scan and the item listing. Every name match is exact and
// case-sensitive.
#include <string>
#include <string_view>

#include "notes/records.h"

namespace notes {

// Whether the folder scan takes a view or folder: every folder; a view whose name contains one
// of "$Sent", "$Draft", "$JunkMail", "$ToDo", "$Journal", "$Follow-Up", "My Contacts",
// "By Diary Date", "By Category", "All Documents", "$All", or is exactly "($Meetings)"; any
// view when `includeAllViews` is set.
bool scanIncludes(std::string_view name, bool isFolder, bool includeAllViews);

// The icon code of an included view or folder with `entries` entries.
ItemKind folderIcon(std::string_view name, long entries);

// The name shown for a Notes system view ("($Inbox)" -> "Inbox"); other names unchanged.
std::string displayName(std::string_view name);

// Progress of the scan after element `index` of `count` (1-based arithmetic: reaches 100 at
// the last element).
int scanPercent(long index, long count);

// Progress of the item listing at entry `index` of `count`: (index + 1) * 100 / (count + 4),
// so it stays below 100 (a folder of one document stops at 20).
int listingPercent(long index, long count);

// The progress text of a visible scan.
std::string scanProgressText(int folders, long entries, std::string_view lastFolder);

}  // namespace notes
