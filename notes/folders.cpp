/*
 * Pure name tables and arithmetic with no Notes calls. The folder scan asks scanIncludes and
 * folderIcon about each view and builds its progress from scanPercent and scanProgressText; the
 * item listing uses listingPercent, and displayName gives the name a user sees. folderIcon and
 * displayName match whole names, while scanIncludes also accepts a mark found anywhere inside a
 * name.
 */
#include "notes/folders.h"

#include <cstdio>
#include <utility>

namespace notes {

bool scanIncludes(std::string_view name, bool isFolder, bool includeAllViews) {
    // Folders always pass, so only views are filtered by name.
    if (isFolder || includeAllViews) return true;
    static constexpr std::string_view kMarks[] = {
        "$Sent",       "$Draft",        "$JunkMail",   "$ToDo",         "$Journal", "$Follow-Up",
        "My Contacts", "By Diary Date", "By Category", "All Documents", "$All",
    };
    for (std::string_view mark : kMarks)
        if (name.find(mark) != std::string_view::npos) return true;
    // "($Meetings)" holds none of the marks above, so it needs its own exact test.
    return name == "($Meetings)";
}

ItemKind folderIcon(std::string_view name, long entries) {
    static constexpr std::pair<std::string_view, ItemKind> kIcons[] = {
        {"($Inbox)", kIconInbox},   {"($Sent)", kIconSent},      {"($Trash)", kIconTrash},
        {"My Contacts", kContact},  {"($Alarms)", kCalendar},    {"($Calendar)", kCalendar},
        {"($Meetings)", kCalendar}, {"($JunkMail)", kIconTrash}, {"($Drafts)", kIconEmpty},
        {"($ToDo)", kTask},         {"By Diary Date", kJournal},
    };
    for (const auto& [view, icon] : kIcons)
        if (name == view) return icon;
    // An unknown name with entries gets the mail icon; an empty one gets the empty icon.
    return entries != 0 ? kMail : kIconEmpty;
}

std::string displayName(std::string_view name) {
    static constexpr std::pair<std::string_view, std::string_view> kNames[] = {
        {"($Inbox)", "Inbox"},
        {"($All)", "All"},
        {"($Sent)", "Sent"},
        {"($Trash)", "Trash"},
        {"My Contacts", "My Contacts"},
        {"($Alarms)", "Alarms"},
        {"($JunkMail)", "Junk Mails"},
        {"($Drafts)", "Drafts"},
        {"($Meetings)", "Calendar"},
        {"($ToDo)", "To Do"},
        {"($Journal)", "Journals"},
        {"($Follow-Up)", "Follow Up"},
    };
    for (const auto& [view, shown] : kNames)
        if (name == view) return std::string(shown);
    return std::string(name);
}

int scanPercent(long index, long count) {
    if (count <= 0) return 0;
    // index counts from 0, so the +100 makes the last element reach 100: with count 4, index 0
    // gives 25 and index 3 gives 100.
    return int((index * 100 + 100) / count);
}

int listingPercent(long index, long count) {
    if (index < 0 || count < 0) return 0;
    // The +4 keeps the figure short of 100: with count 10, index 9 gives 1000 / 14 = 71.
    return int((unsigned long)(index + 1) * 100u / (unsigned long)(count + 4));
}

std::string scanProgressText(int folders, long entries, std::string_view lastFolder) {
    char counts[256];
    std::snprintf(counts, sizeof counts,
                  "Please wait, the file is being scanned for emails and other items ...\r\n\r\n"
                  "Total Folder Found     :%d  Total Email Found    :%ld\r\n"
                  "Last Folder Found     :",
                  folders, entries);
    // The folder name is appended after formatting, so a long name is never cut by the 256-byte
    // buffer.
    return counts + std::string(lastFolder);
}

}  // namespace notes
