#pragma once
// CFolderSaver: writes one source folder into the open target. It finds or creates the target
// folder chain, opens the Notes view or folder of the same name through the reader, and hands
// each document to the transfer of its kind, moving item progress bars A and B. A document that
// fails fails alone: it is counted, and the loop goes on.
//
// The worker reads and composes the documents (the transfers' compose functions); an
// ItemPipeline writes them on a second thread, in order, while the next are read. The worker
// also prepares the bodies (compresses the RTF, parses the transfer text) while the writing
// thread is the slower one, and leaves that to it while it is not. Counts and failed items are
// complete, in item order, when saveFolder returns. The progress bars are moved on the worker,
// as it reaches each document; Stop is checked there before each document, and the items
// already handed over are written, each whole.
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "notes/notes_reader.h"
#include "platform/outlook/dispatch.h"
#include "save/item_pipeline.h"

namespace save {

// Items written and failed, summed over every saveFolder call until reset.
struct ItemCounts {
    long written = 0;
    long failed = 0;
    long skipped = 0;  // in the target already (an Exchange mailbox written to before)
    long copied = 0;   // of those written: copies of the item a document became in an earlier
                       // folder of the same store
};

// An item that is missing in the target, and why.
struct FailedItem {
    std::string folder;  // the FolderPath without its trailing "\"
    NOTEID noteId = 0;   // 0 when the entry gave no document
    std::string subject;
    std::string reason;
};

class CFolderSaver {
public:
    // Finds or creates the target folder chain of a FolderPath and hands back its last folder
    // (null after a failure). The main frame binds it to the store writer's folder walk.
    using FolderOpener = std::function<outlook::DispatchPtr(const notes::FolderPath&)>;

    // Both set by the caller before every saveFolder.
    notes::NotesReader* reader = nullptr;
    FolderOpener openTargetFolder;
    // Called before every item, on the worker: where the save road holds the worker while a
    // Stop question is open.
    std::function<void()> beforeItem;
    // The queue between the reading and the writing thread.
    ItemPipeline::Limits pipelineLimits;
    // Called on the writing thread before each item is written (a test hook).
    std::function<void(const QueuedItem&)> beforeApply;

    // Saves one folder: opens its target folder, writes the items, saves the target folder.
    // 1 when done (also when the database has no such folder), 0 when the path is "" or the
    // source folder could not be read (lastError: "Error while parsing folders").
    int saveFolder(const notes::FolderPath& path);

    ItemCounts counts;
    // Why the last failed item failed, for a log or a test.
    std::string lastItemError;
    // Every failed item since the caller last cleared the list, in order.
    std::vector<FailedItem> failedItems;
    // Set when a stop request left items of a folder unwritten; the caller clears it.
    bool stoppedEarly = false;

    // A document listed in several folders is read and written once per target store; every
    // further listing copies the item it became (a store whose items have EntryID and CopyTo,
    // reached through the folder's Store and its GetMessageFromID). This forgets the items
    // written so far: the caller calls it when a new target store opens. A change of store
    // that the saver sees (another PstPath) forgets them too.
    void forgetWrittenItems();

private:
    // What became of a document's first write in the current store: its entry ID at
    // writtenIds_[at, at + size), or, with size 0, failure firstFailures_[at]. A few dozen bytes
    // a document, as memory must not grow with what was written.
    struct FirstWrite {
        uint32_t at = 0;
        uint32_t size = 0;
    };
    struct FirstFailure {
        std::string subject, reason;
    };
    // The folder's store when it can hand back and copy written items; null otherwise.
    outlook::DispatchPtr copyingStore(const outlook::DispatchPtr& folder);
    void rememberWrite(NOTEID noteId, const outlook::DispatchPtr& item);
    void rememberFailure(NOTEID noteId, const std::string& subject, const std::string& reason);
    // A document written before into this store: its item is copied into `folder`, or it
    // fails as its first write did. On the writing thread.
    std::optional<std::string> copyWritten(QueuedItem& item, const outlook::DispatchPtr& folder);
    // Writes one queued item into `folder` (its item list `items`); on the writing thread.
    std::optional<std::string> writeItem(QueuedItem& item, const outlook::DispatchPtr& folder,
                                         const outlook::DispatchPtr& items);

    // The documents of this store handed over so far, for the worker: a later listing of one
    // of them is a copy. What became of each is firstWrites_, which the writing thread keeps.
    std::unordered_set<NOTEID> listed_;
    std::unordered_map<NOTEID, FirstWrite> firstWrites_;
    std::string writtenIds_;
    std::vector<FirstFailure> firstFailures_;
    std::string copyStorePath_;          // the PstPath the map is about
    // Set by saveItems for its folder before the writing thread starts; null: no copies.
    outlook::DispatchPtr copyStore_;

    int saveSourceFolder(std::string path, const outlook::DispatchPtr& folder);
    void saveItems(const std::string& path, const outlook::DispatchPtr& folder);
    // Counts an item written, or failed for `reason`.
    void record(const std::string& path, const QueuedItem& item,
                const std::optional<std::string>& reason);
    bool openEntry(LNINT index, LNDocument& document, QueuedItem& failed);
    // Entry `index` composed into a plan, or the reason it failed; `prepareBodies` as compose's.
    QueuedItem readItem(LNINT index, bool prepareBodies);
    // `prepareBodies`: the RTF bodies are compressed and the transfer text parsed here
    // (prepareRtf, parseImports).
    void compose(LNDocument& document, QueuedItem& item, bool prepareBodies);
    // `beginSource`: the folder's BeginSourceItem member, when it keeps source UNIDs.
    void transferOne(const std::string& path, const outlook::DispatchPtr& folder,
                     outlook::DispId beginSource, const outlook::DispatchPtr& items, LNINT index);
};

// Calls Save on a target folder; a null folder or a failing call is ignored.
void saveTargetFolder(const outlook::DispatchPtr& folder);

}  // namespace save
