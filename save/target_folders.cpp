#include "save/target_folders.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "notes/folders.h"
#include "platform/outlook/object_dispids.h"

namespace save {

using outlook::DispatchPtr;
using outlook::Variant;
namespace dispid = outlook::dispid;

namespace {

// Checked in this order. The Notes journal view gets Outlook's journal class "IPF.Journal"; the
// original wrote "IPF.Jornal", a class Outlook does not know, so the entries sat in a folder
// that was no journal.
constexpr std::pair<const char*, const char*> kFolderClasses[] = {
    {"By Diary Date", "IPF.Journal"},   {"($Inbox)", "IPF.Note"},
    {"($Sent)", "IPF.Note"},            {"($Trash)", "IPF.Note"},
    {"My Contacts", "IPF.Contact"},     {"($Alarms)", "IPF.Appointment"},
    {"($Calendar)", "IPF.Appointment"}, {"($Meetings)", "IPF.Appointment"},
    {"($JunkMail)", "IPF.Note"},        {"($Drafts)", "IPF.Note"},
    {"($ToDo)", "IPF.Task"},
};

// The default folder kind a new target folder is designated as when it is the first of its kind
// in the store: Outlook finds a store's calendar, contacts, journal, tasks, drafts and Inbox by
// their entry IDs in the root folder and the Inbox, not by name or class. 0 for none.
int32_t defaultFolderKind(std::string_view notesName, std::string_view cls) {
    if (notesName == "($Inbox)") return dispid::kFolderInbox;
    if (notesName == "($Drafts)") return dispid::kFolderDrafts;
    if (cls == "IPF.Appointment") return dispid::kFolderCalendar;
    if (cls == "IPF.Contact") return dispid::kFolderContacts;
    if (cls == "IPF.Task") return dispid::kFolderTasks;
    if (cls == "IPF.Journal") return dispid::kFolderJournal;
    return 0;
}

// The mailbox folder a Notes system folder goes into, where the store keeps default folders of
// its own (an Exchange mailbox): Outlook's kind of that folder, 0 for none. Exact and
// case-sensitive, as the folder-name table.
int32_t mailboxFolderKind(std::string_view notesName) {
    constexpr std::pair<const char*, int32_t> kKinds[] = {
        {"($Inbox)", dispid::kFolderInbox},       {"($Sent)", dispid::kFolderSentMail},
        {"($Trash)", dispid::kFolderDeletedItems}, {"($Drafts)", dispid::kFolderDrafts},
        {"($JunkMail)", dispid::kFolderJunk},     {"($Calendar)", dispid::kFolderCalendar},
        {"($Meetings)", dispid::kFolderCalendar}, {"My Contacts", dispid::kFolderContacts},
        {"($ToDo)", dispid::kFolderTasks},
    };
    for (const auto& [name, kind] : kKinds)
        if (notesName == name) return kind;
    return 0;
}

// The store's own default folder for a top-level Notes system folder, found by its kind and not
// by a name (an Exchange mailbox names its Inbox in its own language); null where the store has
// no such member (a PST file) or the call fails, and the folder is then found by name.
DispatchPtr storeDefaultFolder(CStoreWriter& writer, std::string_view notesName) {
    int32_t kind = mailboxFolderKind(notesName);
    if (kind == 0 || !writer.targetStore) return nullptr;
    try {
        outlook::DispId member = writer.targetStore->idOfName("GetDefaultFolder");
        return outlook::callMethod(writer.targetStore, member, {Variant::i4(kind)}).asDispatch();
    } catch (const std::exception&) {
        return nullptr;
    }
}

// Designates a folder just created as the store's default folder of its kind when no folder
// is yet. A store that has no such member (an Exchange mailbox keeps its own default folders)
// or a failing call leaves the folder as it is: it stays an ordinary folder of its class.
void designateIfFirst(CStoreWriter& writer, const DispatchPtr& folder, int32_t kind) {
    if (kind == 0 || !writer.designatedFolders.insert(kind).second) return;
    try {
        outlook::callMethod(folder, dispid::kSetAsDefaultFolder, {Variant::i4(kind)});
    } catch (const std::exception&) {
    }
}

// The folder of `list` named exactly `name`, walking it with GetFirst / GetNext; null when
// there is none or the walk fails.
DispatchPtr findByName(const DispatchPtr& list, const std::string& name) {
    try {
        for (Variant f = outlook::callMethod(list, dispid::kGetFirst); !f.isEmpty();
             f = outlook::callMethod(list, dispid::kGetNext)) {
            if (outlook::getProperty(f.asDispatch(), dispid::kName).asBstr() == name)
                return f.asDispatch();
        }
    } catch (const std::exception&) {
    }
    return nullptr;
}

}  // namespace

// A Notes system folder keeps the name the folder tree shows for it.
std::string targetFolderName(std::string_view notesName) { return notes::displayName(notesName); }

std::string targetFolderClass(std::string_view notesName) {
    for (const auto& [from, cls] : kFolderClasses)
        if (notesName == from) return cls;
    return "IPF.Note";
}

DispatchPtr openFolderPath(CStoreWriter& writer, std::string_view path) {
    size_t levels = path.empty() || path.front() == '\\' ? 0 : size_t(std::count(path.begin(), path.end(), '\\'));
    if (levels == 0) return writer.currentFolder;
    DispatchPtr list;
    try {
        DispatchPtr root = outlook::getProperty(writer.targetStore, dispid::kIpmRootFolder).asDispatch();
        list = outlook::getProperty(root, dispid::kFolders).asDispatch();
    } catch (const std::exception&) {
    }
    size_t start = 0;
    for (size_t level = 0; level < levels; ++level) {
        size_t end = path.find('\\', start);
        std::string_view component = path.substr(start, end - start);
        start = end + 1;
        std::string name = targetFolderName(component);
        DispatchPtr folder = level == 0 ? storeDefaultFolder(writer, component) : nullptr;
        if (!folder && list) folder = findByName(list, name);
        try {
            if (!folder) {
                std::string cls = targetFolderClass(component);
                folder = outlook::callMethod(list, dispid::kAdd,
                                             {Variant::bstr(name), Variant::bstr(cls)})
                             .asDispatch();
                designateIfFirst(writer, folder, defaultFolderKind(component, cls));
            }
            writer.currentFolder = folder;
            list = outlook::getProperty(folder, dispid::kFolders).asDispatch();
        } catch (const std::exception&) {
            writer.currentFolder.reset();
            list.reset();
        }
    }
    return writer.currentFolder;
}

}  // namespace save
