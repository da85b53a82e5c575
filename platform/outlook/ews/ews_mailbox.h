#pragma once
// An Exchange mailbox as the store objects use it: its folder tree (GetFolder, FindFolder,
// CreateFolder), the UNIDs of the items already in a folder (FindItem), and items written in
// batches (CreateItem with MessageDisposition SaveOnly, then CreateAttachment). MS-OXWSFOLD,
// MS-OXWSCORE, MS-OXWSATT.
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/outlook/ews/ews_client.h"
#include "platform/outlook/ews/ews_items.h"

namespace outlook::ews {

struct FolderEntry {
    std::string id;
    std::string name;
    std::string folderClass;
};

// What became of the items handed to the mailbox.
struct WriteReport {
    long created = 0;
    long refused = 0;  // the server answered the item with an error
    // Not known to be in the mailbox: the request never got an answer (the item may or may not
    // be there), or Stop came while the server held the item back.
    long lost = 0;
    std::map<std::string, long> refusedCodes;  // response code -> items
    struct RefusedItem {
        std::string sourceFolder;
        int32_t noteId = 0;
        std::string subject, code;
    };
    std::vector<RefusedItem> refusedItems;  // in the order the server answered
    std::string failure;  // why the mailbox stopped taking items; "" while it works
};

class Mailbox {
public:
    // Connects and reads the root of the mailbox's folders (msgfolderroot), which proves the
    // user name and password. Throws EwsError.
    explicit Mailbox(Settings settings);

    const std::string& user() const { return client_.settings().user; }
    const FolderEntry& root() const { return root_; }
    // The mailbox's own folder of a DistinguishedFolderId ("inbox", "sentitems"), whatever its
    // name in the mailbox's language. Throws EwsError (ErrorFolderNotFound when it has none).
    FolderEntry defaultFolder(const std::string& distinguishedId);
    // The folders under a folder, each once, however the server pages them.
    std::vector<FolderEntry> subfolders(const std::string& parentId);
    // Creates the folder; when the server says a folder of that name is there already
    // (ErrorFolderExists: names are unique without regard to case), that folder is returned.
    FolderEntry createFolder(const std::string& parentId, const std::string& name,
                             const std::string& folderClass);
    // Whether an item with this UNID is in the folder (read once per folder, then kept).
    bool contains(const std::string& folderId, const std::string& unid);

    // Queues an item for the folder; a full batch is sent. Throws EwsError when the mailbox has
    // stopped taking items (the server went away, or the user name was refused).
    void add(const std::string& folderId, ItemRequest item);
    // Sends what is queued. Throws EwsError as add does.
    void flush();

    // Stop, from any thread: a wait for the server's back-off ends, and what it held back is
    // counted as lost. The request in flight and the queued batch still go.
    void requestStop() { client_.requestStop(); }

    const WriteReport& report() const { return report_; }
    uint64_t requests() const { return client_.requests(); }
    const std::string& authScheme() const { return client_.authScheme(); }

private:
    struct Pending {
        std::string folderId;
        std::vector<ItemRequest> items;
        size_t bytes = 0;
    };
    void send(const std::string& folderId, std::vector<ItemRequest>& items);
    void attach(const std::string& itemId, std::string changeKey,
                const std::vector<std::string>& attachments);
    std::string call(const std::string& body);
    void fail(const EwsError& e, long unsent);
    void notWritten(const std::string& folderId, const std::vector<ItemRequest>& items);
    void refuse(const std::string& folderId, const ItemRequest& item, const std::string& code);

    EwsClient client_;
    FolderEntry root_;
    Pending pending_;
    std::map<std::string, std::set<std::string>> unids_;  // folder id -> UNIDs there
    std::map<std::string, FolderEntry> defaults_;         // distinguished id -> folder
    WriteReport report_;
};

}  // namespace outlook::ews
