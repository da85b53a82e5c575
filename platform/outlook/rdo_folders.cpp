// RDOPstStore, RDOFolder and RDOFolders over the PST library's folders.
#include "platform/outlook/hresult.h"
#include "platform/outlook/object_dispids.h"
#include "platform/outlook/rdo_objects.h"
#include "platform/outlook/store_cache.h"
#include "platform/pst/messaging/property_tags.h"

namespace outlook {

namespace {

// Returns the BSTR payload of `v`. Any other variant type raises a type mismatch whose message
// starts with `what`, so callers pass the member and argument being checked.
std::string textArg(const Variant& v, const char* what) {
    if (v.type() != VarType::Bstr)
        throw AutomationError(hr::kTypeMismatch, std::string(what) + " must be a text");
    return v.asBstr();
}

// Library failures (a damaged file, a failed write) reach the caller as automation errors.
template <typename F>
auto storeCall(const char* what, F&& f) {
    // Only pst::PstError is translated into kMapiDiskError, with the library's message appended.
    // Any other exception, including an AutomationError thrown inside `f`, passes through
    // unchanged. The return type follows `f`, so the same helper wraps void calls such as commit
    // and value-returning calls such as openStore or createFolder.
    try {
        return f();
    } catch (const pst::PstError& e) {
        throw AutomationError(hr::kMapiDiskError, std::string(what) + ": " + e.what());
    }
}

// Outlook's default folder kinds and the library's special folders they designate.
constexpr std::pair<int32_t, pst::SpecialFolder> kDefaultFolderKinds[] = {
    {dispid::kFolderInbox, pst::SpecialFolder::Inbox},
    {dispid::kFolderCalendar, pst::SpecialFolder::Calendar},
    {dispid::kFolderContacts, pst::SpecialFolder::Contacts},
    {dispid::kFolderJournal, pst::SpecialFolder::Journal},
    {dispid::kFolderNotes, pst::SpecialFolder::Notes},
    {dispid::kFolderTasks, pst::SpecialFolder::Tasks},
    {dispid::kFolderDrafts, pst::SpecialFolder::Drafts},
    {dispid::kFolderJunk, pst::SpecialFolder::JunkEmail},
};

// Accepts only an I4 and searches kDefaultFolderKinds linearly. A number outside those eight
// entries raises kInvalidArg with the number in the message, and so does any non-I4 value, before
// any store call is made.
pst::SpecialFolder defaultFolderKind(const Variant& v) {
    if (v.type() != VarType::I4)
        throw AutomationError(hr::kTypeMismatch,
                              "RDOFolder.SetAsDefaultFolder: the kind must be a number");
    for (const auto& [kind, folder] : kDefaultFolderKinds)
        if (kind == v.asI4()) return folder;
    throw AutomationError(hr::kInvalidArg, "RDOFolder.SetAsDefaultFolder: no default folder kind " +
                                               std::to_string(v.asI4()));
}

}  // namespace

// `store_` may be null here. Every member except PstPath reaches the store through opened(), so
// the file is opened on first real use and shared from then on.
RdoStore::RdoStore(StorePtr store, std::string path)
    : DispatchObject("RDOPstStore"), store_(std::move(store)), path_(std::move(path)) {
    addProperty(
        dispid::kName, "Name",
        [this](Args) { return Variant::bstr(opened("RDOPstStore.Name").displayName()); },
        [this](const Variant& v) {
            // The value is checked before opened(), so a put of a non-text value fails with a type
            // mismatch without opening the file.
            std::string name = textArg(v, "RDOPstStore.Name");
            pst::PstStore& store = opened("RDOPstStore.Name");
            storeCall("RDOPstStore.Name", [&] {
                store.setStoreProperty(pst::PidTagDisplayName, pst::PropValue::unicode(name));
            });
        });
    addProperty(dispid::kFilePath, "PstPath", [this](Args) { return Variant::bstr(path_); });
    addProperty(dispid::kIpmRootFolder, "IPMRootFolder", [this](Args) {
        // opened() runs before `store_` is copied into the folder, so the folder always receives
        // the non-null store it just set.
        pst::PstStore& store = opened("RDOPstStore.IPMRootFolder");
        return Variant::dispatch(std::make_shared<RdoFolder>(store_, store.ipmSubtree()));
    });
    addMethod(dispid::kSave, "Save", 0, 0, [this](Args) {
        // Commits the open store's pending changes to the file, including those of folders and
        // items created through this store. A library failure surfaces as kMapiDiskError.
        pst::PstStore& store = opened("RDOPstStore.Save");
        storeCall("RDOPstStore.Save", [&] { store.commit(); });
        return Variant();
    });
    // The flags MAPI takes as a second argument change nothing here.
    addMethod(dispid::kGetMessageFromId, "GetMessageFromID", 1, 2, [this](Args a) {
        std::string entryId = textArg(a[0], "RDOPstStore.GetMessageFromID: the entry ID");
        // messageOfEntryId rejects a malformed, foreign or absent ID with not-found. The returned
        // object holds only the NID and reads the message lazily.
        pst::Nid nid = messageOfEntryId(opened("RDOPstStore.GetMessageFromID"), entryId);
        return Variant::dispatch(std::make_shared<RdoStoredMail>(store_, nid));
    });
}

pst::PstStore& RdoStore::opened(const char* what) {
    // Opens at most once while it succeeds. If openStore throws, `store_` stays null and the next
    // member call tries again.
    if (!store_) store_ = storeCall(what, [&] { return openStore(path_); });
    return *store_;
}

// `store_` is dereferenced directly in every member, so it must be a non-null, opened store. Name
// and DefaultMessageClass re-read folderInfo on each call, so a rename made through another object
// shows up.
RdoFolder::RdoFolder(StorePtr store, pst::Nid folder)
    : DispatchObject("RDOFolder"), store_(std::move(store)), nid_(folder) {
    addProperty(
        dispid::kName, "Name",
        [this](Args) { return Variant::bstr(store_->folderInfo(nid_).name); },
        [this](const Variant& v) {
            std::string name = textArg(v, "RDOFolder.Name");
            storeCall("RDOFolder.Name", [&] {
                store_->setFolderProperty(nid_, pst::PidTagDisplayName,
                                          pst::PropValue::unicode(name));
            });
        });
    addProperty(dispid::kFolders, "Folders", [this](Args) {
        return Variant::dispatch(std::make_shared<RdoFolders>(store_, nid_));
    });
    addProperty(dispid::kItems, "Items", [this](Args) {
        return Variant::dispatch(std::make_shared<RdoItems>(store_, nid_));
    });
    addProperty(dispid::kFolderClass, "DefaultMessageClass", [this](Args) {
        return Variant::bstr(store_->folderInfo(nid_).containerClass);
    });
    // A folder's changes live in the open store and reach the file at the store's next commit
    // (store Save, the library's automatic commits, or the store's release), so that saving
    // the folder after every item costs nothing.
    addMethod(dispid::kSave, "Save", 0, 0, [](Args) { return Variant(); });
    addProperty(dispid::kStore, "Store", [this](Args) {
        // The new RDOPstStore shares this open store, so its members never reopen the file, and
        // its PstPath is the path the store reports.
        return Variant::dispatch(std::make_shared<RdoStore>(store_, store_->path()));
    });
    addMethod(dispid::kSetAsDefaultFolder, "SetAsDefaultFolder", 1, 1, [this](Args a) {
        // The kind is validated first, so an unknown or non-numeric kind leaves the store
        // untouched.
        pst::SpecialFolder kind = defaultFolderKind(a[0]);
        storeCall("RDOFolder.SetAsDefaultFolder",
                  [&] { store_->designateSpecialFolder(kind, nid_); });
        return Variant();
    });
}

// Count and Item query the store's subfolders on every call. GetFirst and GetNext instead walk the
// snapshot in `walk_`, with `next_` as the cursor.
RdoFolders::RdoFolders(StorePtr store, pst::Nid parent)
    : DispatchObject("RDOFolders"), store_(std::move(store)), parent_(parent) {
    addProperty(dispid::kCount, "Count", [this](Args) {
        return Variant::i4(int32_t(store_->subfolders(parent_).size()));
    });
    addProperty(dispid::kItem, "Item", [this](Args a) {
        if (a.size() != 1)
            throw AutomationError(hr::kBadParamCount, "RDOFolders.Item: one index or name");
        // A text argument is a folder name resolved through findFolder. Any other type is read
        // with asI4 as a 1-based index.
        if (a[0].type() == VarType::Bstr) {
            std::optional<pst::Nid> f = store_->findFolder(parent_, a[0].asBstr());
            if (!f)
                throw AutomationError(hr::kMapiNotFound,
                                      "RDOFolders.Item: no folder \"" + a[0].asBstr() + "\"");
            return Variant::dispatch(std::make_shared<RdoFolder>(store_, *f));
        }
        std::vector<pst::Nid> all = store_->subfolders(parent_);
        int32_t i = a[0].asI4();
        // With three subfolders, Item(3) returns all[2], while Item(0) or Item(4) raise kBadIndex.
        if (i < 1 || size_t(i) > all.size())
            throw AutomationError(hr::kBadIndex, "RDOFolders.Item: no folder " + std::to_string(i));
        return Variant::dispatch(std::make_shared<RdoFolder>(store_, all[size_t(i - 1)]));
    });
    addMethod(dispid::kGetFirst, "GetFirst", 0, 0, [this](Args) {
        // GetFirst re-snapshots the subfolder list and resets the cursor, so a walk already in
        // progress restarts. Folders added during a walk are not seen until the next GetFirst.
        walk_ = store_->subfolders(parent_);
        next_ = 0;
        return at(next_++);
    });
    // Before any GetFirst `walk_` is empty, so GetNext returns EMPTY. Past the end the cursor
    // keeps rising and each call still returns EMPTY.
    addMethod(dispid::kGetNext, "GetNext", 0, 0, [this](Args) { return at(next_++); });
    addMethod(dispid::kAdd, "Add", 1, 2, [this](Args a) {
        std::string name = textArg(a[0], "RDOFolders.Add: the folder name");
        // When the class is omitted the folder gets "IPF.Note"; a class that is given must be
        // text.
        std::string cls = a[1].isMissing() ? "IPF.Note" : textArg(a[1], "the folder class");
        if (name.empty()) throw AutomationError(hr::kInvalidArg, "RDOFolders.Add: empty folder name");
        // Names differ in case are distinct folders here; only an exact match collides.
        if (store_->findFolder(parent_, name))
            throw AutomationError(hr::kMapiCollision,
                                  "RDOFolders.Add: a folder \"" + name + "\" exists already");
        // The name and class checks above all run before this call, so a rejected Add creates
        // nothing. A library failure becomes kMapiDiskError.
        pst::Nid nid = storeCall("RDOFolders.Add", [&] { return store_->createFolder(parent_, name, cls); });
        return Variant::dispatch(std::make_shared<RdoFolder>(store_, nid));
    });
}

Variant RdoFolders::at(size_t index) {
    // EMPTY past the end is how GetNext and GetFirst report that no folder is left.
    if (index >= walk_.size()) return Variant();
    return Variant::dispatch(std::make_shared<RdoFolder>(store_, walk_[index]));
}

}  // namespace outlook
