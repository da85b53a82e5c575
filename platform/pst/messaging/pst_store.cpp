/*
 * Implements PstStore on top of the shared Impl state. create() builds a fresh store's store node,
 * name-to-ID map, templates and standard folders, then commits. open() reads the store node, the
 * name-to-ID map, the table templates and the folder NIDs named by the store's entry IDs from an
 * existing file. Folder accessors go through Impl, which loads folders and tables lazily and
 * caches them. Setters mark cached state dirty and refresh the folder's row in its parent's
 * hierarchy table, and nothing reaches the file until commit() calls Impl::flush(). Special
 * folders are kept as entry IDs on the root folder, the Inbox only through the receive folder
 * table.
 */
#include "platform/pst/messaging/pst_store.h"
#include "platform/pst/messaging/store_impl.h"

#include <chrono>
#include <map>
#include <stdexcept>

#include "platform/pst/ltp/heap.h"
#include "platform/pst/messaging/entry_id.h"
#include "platform/pst/messaging/property_tags.h"
#include "platform/pst/messaging/store_template.h"

namespace pst {

// Converts microseconds since 1970 to 100-nanosecond ticks by multiplying by 10, then adds the
// epoch gap in ticks (11644473600 s times 10^7); at the Unix epoch itself the result is
// 116444736000000000.
FileTime fileTimeNow() {
    using namespace std::chrono;
    // FILETIME counts from 1601-01-01; the Unix epoch is 11644473600 seconds later.
    auto since1970 = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
    return FileTime{uint64_t(since1970) * 10 + 116444736000000000ULL};
}

PstStore::PstStore(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
PstStore::~PstStore() = default;

// Order matters here: the three folder NIDs are allocated before the store properties so their
// entry IDs can be stored, and the templates are written before the folders so the spam search
// folder's node can be read back.
std::unique_ptr<PstStore> PstStore::create(const std::string& path, const std::string& displayName,
                                           const StoreOptions& options) {
    auto impl = std::make_unique<Impl>();
    impl->ndb = NdbFile::create(path, {options.crypt});
    impl->options = options;
    impl->writable = true;
    // A new file has no template nodes to read yet, so the column sets come straight from the
    // built-in template definitions instead of through loadTemplates().
    impl->hierarchyColumns = hierarchyTemplateColumns();
    impl->contentsColumns = contentsTemplateColumns();
    impl->associatedColumns = associatedContentsTemplateColumns();
    NdbFile& ndb = *impl->ndb;

    // This record key is baked into every entry ID made below; recordKey() later reads it back
    // from PidTagRecordKey.
    Guid recordKey = randomGuid();
    // The IPM subtree, search root and Deleted Items take the first three folder NIDs, as in
    // every Outlook store (0x8022, 0x8042, 0x8062).
    impl->ipm = ndb.allocateNid(NID_TYPE_NORMAL_FOLDER);
    impl->search = ndb.allocateNid(NID_TYPE_NORMAL_FOLDER);
    impl->deleted = ndb.allocateNid(NID_TYPE_NORMAL_FOLDER);

    PropertyMap& sp = impl->storeProps;
    // A 24-byte value with byte 0 set to 1, the 16-byte replica GUID at offsets 4 through 19, byte
    // 20 set to 1 and the rest zero.
    base::Bytes history(24, 0);
    history[0] = 1;
    Guid replica = randomGuid();
    std::copy(replica.bytes.begin(), replica.bytes.end(), history.begin() + 4);
    history[20] = 1;
    sp[PidTagReplVersionhistory] = PropValue::binary(history);
    sp[PidTagReplFlags] = PropValue::longValue(0);
    sp[PidTagRecordKey] =
        PropValue::binary(base::Bytes(recordKey.bytes.begin(), recordKey.bytes.end()));
    sp[PidTagDisplayName] = PropValue::unicode(displayName);
    // FOLDER_IPM_SUBTREE_VALID | FOLDER_IPM_WASTEBASKET_VALID | FOLDER_FINDER_VALID
    sp[PidTagValidFolderMask] = PropValue::longValue(0x89);
    sp[PidTagIpmSubtreeEntryId] = PropValue::binary(storeEntryId(recordKey, impl->ipm));
    sp[PidTagIpmWastebasketEntryId] = PropValue::binary(storeEntryId(recordKey, impl->deleted));
    sp[PidTagFinderEntryId] = PropValue::binary(storeEntryId(recordKey, impl->search));
    sp[PidTagPstLrNoRestrictions] = PropValue::boolean(true);
    sp[PidTagPstConfigFlags] = PropValue::longValue(0x000E000D);
    sp[PidTagPstPassword] = PropValue::longValue(0);
    // Marked dirty so the closing flush() writes the store node.
    impl->storeDirty = true;
    // Outlook never leaves the map empty (and libpff refuses a store whose entry stream is
    // empty): a fresh Outlook store starts with the appointment properties below as 0x8000 on.
    // It always holds string names too, and java-libpst readers stop at an empty string
    // stream: the string-named properties every Outlook store has follow.
    impl->names = NameToIdMap();
    // Only the registration matters: idFor adds each key when absent, and the returned IDs are
    // discarded.
    for (uint32_t lid : {0x8205u, 0x8223u, 0x8231u, 0x8216u, 0x820Du, 0x820Eu}) {
        impl->names.idFor(NamedPropKey::number(PSETID_Appointment, lid));
    }
    for (const auto& [set, name] : std::initializer_list<std::pair<const Guid&, const char*>>{
             {PS_INTERNET_HEADERS, "content-class"},
             {PS_PUBLIC_STRINGS, "DRMLicense"},
             {PS_INTERNET_HEADERS, "x-cr-hashedpuzzle"},
             {PS_INTERNET_HEADERS, "x-cr-puzzleid"},
             {PS_PUBLIC_STRINGS, "urn:schemas-microsoft-com:office:outlook#storetypeprivate"},
             {PS_PUBLIC_STRINGS, "Keywords"},
             {PS_INTERNET_HEADERS, "x-ms-exchange-organization-authdomain"},
             {PS_INTERNET_HEADERS, "content-type"},
             {PS_PUBLIC_STRINGS, "http://schemas.microsoft.com/exchange/junkemailmovestamp"},
             {PS_PUBLIC_STRINGS, "http://schemas.microsoft.com/outlook/phishingstamp"},
             {PS_PUBLIC_STRINGS, "STS_Id"},
             {PS_PUBLIC_STRINGS, "http://schemas.microsoft.com/outlook/spoofingstamp"}}) {
        impl->names.idFor(NamedPropKey::string(set, name));
    }
    // The map's large values take their NIDs from the store's LTP counter through ltpNids().
    ndb.writeNode(NID_NAME_TO_ID_MAP, 0, impl->names.write(impl->ltpNids()));

    writeStoreTemplates(ndb);
    // The root folder is its own parent, so newFolder gives it no hierarchy row; the folders that
    // follow get rows in the root's hierarchy table and turn on its PidTagSubfolders.
    impl->newFolder(NID_ROOT_FOLDER, NID_ROOT_FOLDER, "", "");
    impl->newFolder(impl->ipm, NID_ROOT_FOLDER, "Top of Personal Folders", "");
    impl->newFolder(impl->search, NID_ROOT_FOLDER, "Search Root", "");
    {
        // The spam search folder's nodes come from the templates; its row sits in the root's
        // hierarchy table like Outlook's.
        PropertyMap spam = readPropertyContext(ndb.readNode(NID_SPAM_SEARCH_FOLDER));
        // rowCells keeps only those spam folder properties whose tags are columns of the root's
        // hierarchy table.
        Table& rootTable = impl->hierarchy(NID_ROOT_FOLDER);
        rootTable.setRow(NID_SPAM_SEARCH_FOLDER, rowCells(rootTable, spam));
    }
    // Deleted Items is made under the IPM subtree, not the root, and only after the IPM subtree
    // exists in the cache.
    impl->newFolder(impl->deleted, impl->ipm, "Deleted Items", "");
    // The hidden counts are added after newFolder built the rows, so each row is refreshed again
    // to pick them up where they are columns of the parent's table.
    for (Nid f : {impl->ipm, impl->search, impl->deleted}) {
        impl->folder(f).props[PidTagPstHiddenCount] = PropValue::longValue(0);
        impl->folder(f).props[PidTagPstHiddenUnread] = PropValue::longValue(0);
        impl->refreshHierarchyRow(f);
    }
    // Commits everything, so the returned store is already durable on disk.
    impl->flush();
    return std::unique_ptr<PstStore>(new PstStore(std::move(impl)));
}

// Both required nodes are checked before any LTP parsing, so a file without them fails with a
// plain PstError naming what is absent.
std::unique_ptr<PstStore> PstStore::open(const std::string& path, bool writable,
                                         const StoreOptions& options) {
    auto impl = std::make_unique<Impl>();
    impl->ndb = NdbFile::open(path, writable);
    impl->options = options;
    impl->writable = writable;
    NdbFile& ndb = *impl->ndb;
    if (!ndb.hasNode(NID_MESSAGE_STORE))
        throw PstError(path + ": the file has no message store node");
    if (!ndb.hasNode(NID_ROOT_FOLDER)) throw PstError(path + ": the file has no root folder");
    impl->storeProps = readingNode(NID_MESSAGE_STORE, "message store", [&] {
        return readPropertyContext(ndb.readNode(NID_MESSAGE_STORE));
    });
    // A file with no name-to-ID map keeps a default-constructed map instead of failing.
    if (ndb.hasNode(NID_NAME_TO_ID_MAP)) {
        impl->names = readingNode(NID_NAME_TO_ID_MAP, "name-to-ID map", [&] {
            return NameToIdMap::read(ndb.readNode(NID_NAME_TO_ID_MAP));
        });
    }
    // Templates load before any folder table is touched, because loadTable uses these column sets
    // for folders that have no table node yet.
    impl->loadTemplates();
    // Each lookup yields 0 when the entry ID is absent or not binary, or when the record key is
    // not 16 bytes.
    impl->ipm = impl->folderFromEntryId(PidTagIpmSubtreeEntryId);
    impl->deleted = impl->folderFromEntryId(PidTagIpmWastebasketEntryId);
    impl->search = impl->folderFromEntryId(PidTagFinderEntryId);
    if (ndb.hasNode(NID_RECEIVE_FOLDER_TABLE)) {
        // The Inbox is kept only when the table names a nonzero NID that exists; otherwise inbox
        // stays 0 and specialFolder(Inbox) returns 0.
        Nid inbox = inboxOfReceiveFolderTable(ndb.readNode(NID_RECEIVE_FOLDER_TABLE));
        if (inbox && ndb.hasNode(inbox)) impl->inbox = inbox;
    }
    return std::unique_ptr<PstStore>(new PstStore(std::move(impl)));
}

const PropertyMap& PstStore::storeProperties() const {
    return impl_->storeProps;
}

// The value's type must equal the type carried in the tag; the change stays in memory until
// commit().
void PstStore::setStoreProperty(PropTag tag, PropValue value) {
    impl_->requireWritable();
    if (tag.type() != value.type())
        throw std::invalid_argument("property " + tagText(tag) + " given a value of type " +
                                    typeName(value.type()));
    impl_->storeProps[tag] = std::move(value);
    impl_->storeDirty = true;
}

// An absent display name yields an empty string.
std::string PstStore::displayName() const {
    auto it = impl_->storeProps.find(PidTagDisplayName);
    return it == impl_->storeProps.end() ? std::string() : it->second.text();
}

// Returns a default Guid when the record key is absent, not binary, or not exactly 16 bytes long.
Guid PstStore::recordKey() const {
    Guid g;
    auto it = impl_->storeProps.find(PidTagRecordKey);
    if (it != impl_->storeProps.end() && it->second.type() == PT_BINARY &&
        it->second.asBytes().size() == 16) {
        std::copy_n(it->second.asBytes().begin(), 16, g.bytes.begin());
    }
    return g;
}

Nid PstStore::ipmSubtree() const {
    return impl_->ipm;
}
Nid PstStore::deletedItems() const {
    return impl_->deleted;
}
Nid PstStore::searchRoot() const {
    return impl_->search;
}

// Requires a writable store even for a key that already exists, because idFor may allocate.
PropTag PstStore::namedPropertyTag(const NamedPropKey& key, PropType type) {
    impl_->requireWritable();
    return PropTag(impl_->names.idFor(key), type);
}

// The read-only counterpart: returns nullopt for an unknown key instead of allocating an ID.
std::optional<PropTag> PstStore::findNamedProperty(const NamedPropKey& key, PropType type) const {
    auto id = impl_->names.find(key);
    if (!id) return std::nullopt;
    return PropTag(*id, type);
}

std::optional<NamedPropKey> PstStore::namedPropertyKey(uint16_t id) const {
    return impl_->names.keyOf(id);
}
const NameToIdMap& PstStore::nameToIdMap() const {
    return impl_->names;
}

// The parent is checked, and loaded into the cache, before a NID is allocated, so a bad parent
// uses up no NID.
Nid PstStore::createFolder(Nid parent, const std::string& name, const std::string& containerClass) {
    impl_->requireWritable();
    impl_->folder(parent);  // throws for a missing parent
    Nid nid = impl_->ndb->allocateNid(NID_TYPE_NORMAL_FOLDER);
    return impl_->newFolder(nid, parent, name, containerClass);
}

namespace {

// PidTagAdditionalRenEntryIds holds Conflicts, Sync Issues, Local Failures, Server Failures and
// Junk E-mail, in that order. MS-OXOSFLD 2.2.4
constexpr size_t kJunkRenIndex = 4;

// Maps each special folder to the root-folder property that holds its entry ID; Inbox has none and
// throws, so callers handle it first.
PropTag specialFolderTag(SpecialFolder which) {
    switch (which) {
        case SpecialFolder::Calendar:
            return PidTagIpmAppointmentEntryId;
        case SpecialFolder::Contacts:
            return PidTagIpmContactEntryId;
        case SpecialFolder::Journal:
            return PidTagIpmJournalEntryId;
        case SpecialFolder::Notes:
            return PidTagIpmNoteEntryId;
        case SpecialFolder::Tasks:
            return PidTagIpmTaskEntryId;
        case SpecialFolder::Drafts:
            return PidTagIpmDraftsEntryId;
        case SpecialFolder::JunkEmail:
            return PidTagAdditionalRenEntryIds;
        case SpecialFolder::Inbox:
            break;
    }
    throw std::invalid_argument("the Inbox has no entry ID property of its own");
}

}  // namespace

// The target is validated before anything changes, so a missing folder throws with the store
// untouched.
void PstStore::designateSpecialFolder(SpecialFolder which, Nid nid) {
    impl_->requireWritable();
    impl_->folder(nid);  // throws for a missing folder
    FolderState& root = impl_->folder(NID_ROOT_FOLDER);
    // setOn changes one folder's property, marks its property context dirty and pushes the change
    // into its parent's hierarchy row.
    auto setOn = [&](Nid target, PropTag tag, const PropValue& value) {
        FolderState& f = impl_->folder(target);
        f.props[tag] = value;
        f.propsDirty = true;
        impl_->refreshHierarchyRow(target);
    };
    // Designating the Inbox writes no entry ID of its own: it marks the receive folder table for
    // rewrite and copies whichever special-folder entry IDs the root already holds onto the new
    // Inbox.
    if (which == SpecialFolder::Inbox) {
        impl_->inbox = nid;
        impl_->receiveDirty = true;
        for (PropTag tag : {PidTagIpmAppointmentEntryId, PidTagIpmContactEntryId,
                            PidTagIpmJournalEntryId, PidTagIpmNoteEntryId, PidTagIpmTaskEntryId,
                            PidTagIpmDraftsEntryId, PidTagAdditionalRenEntryIds}) {
            if (auto it = root.props.find(tag); it != root.props.end())
                setOn(nid, tag, PropValue(it->second));
        }
        return;
    }
    PropTag tag = specialFolderTag(which);
    // The record key is read back from the store properties, so these entry IDs match the ones
    // create() made.
    base::Bytes entryId = storeEntryId(recordKey(), nid);
    PropValue value = PropValue::binary(entryId);
    // For Junk E-mail the entry ID goes into slot 4 of a multi-valued binary list. An existing
    // list is kept when its type matches, and a short one is padded with empty entries; for
    // example, a list of 2 becomes 5, with slots 2 and 3 empty.
    if (which == SpecialFolder::JunkEmail) {
        std::vector<base::Bytes> ids(kJunkRenIndex + 1);
        if (auto it = root.props.find(tag);
            it != root.props.end() && it->second.type() == tag.type())
            ids = it->second.asBinaries();
        if (ids.size() <= kJunkRenIndex) ids.resize(kJunkRenIndex + 1);
        ids[kJunkRenIndex] = entryId;
        value = PropValue::mvBinary(std::move(ids));
    }
    setOn(NID_ROOT_FOLDER, tag, value);
    // The value also goes to a designated Inbox that is not the root itself.
    if (impl_->inbox && impl_->inbox != NID_ROOT_FOLDER) setOn(impl_->inbox, tag, value);
}

// The root folder is loaded first, so a store whose root cannot be read throws even when the Inbox
// is asked for.
Nid PstStore::specialFolder(SpecialFolder which) const {
    const PropertyMap& root = impl_->folder(NID_ROOT_FOLDER).props;
    if (which == SpecialFolder::Inbox) return impl_->inbox;
    PropTag tag = specialFolderTag(which);
    auto it = root.find(tag);
    // Returns 0 when the property is absent or of another type, or when the entry ID does not
    // resolve against this store's record key.
    if (it == root.end() || it->second.type() != tag.type()) return 0;
    if (which != SpecialFolder::JunkEmail)
        return nidFromEntryId(it->second.asBytes(), recordKey()).value_or(0);
    const auto& ids = it->second.asBinaries();
    // A junk list with fewer than five entries means no junk folder is designated.
    return ids.size() > kJunkRenIndex ? nidFromEntryId(ids[kJunkRenIndex], recordKey()).value_or(0)
                                      : 0;
}

// The hierarchy table's row IDs are the subfolders' NIDs, kept in table order.
std::vector<Nid> PstStore::subfolders(Nid folder) const {
    std::vector<Nid> out;
    for (uint32_t id : impl_->hierarchy(folder).rowIds()) out.push_back(id);
    return out;
}

// A linear scan comparing display-name cells by exact string equality; the first matching row
// wins, and rows without a display name are skipped.
std::optional<Nid> PstStore::findFolder(Nid parent, std::string_view name) const {
    const Table& t = impl_->hierarchy(parent);
    for (uint32_t id : t.rowIds()) {
        auto cell = t.cell(id, PidTagDisplayName);
        if (cell && cell->text() == name) return id;
    }
    return std::nullopt;
}

// Fields whose properties are absent keep FolderInfo's defaults, and the counts are narrowed to
// int32_t.
FolderInfo PstStore::folderInfo(Nid nid) const {
    const FolderState& f = impl_->folder(nid);
    FolderInfo info;
    info.nid = nid;
    info.parent = f.parent;
    auto get = [&](PropTag tag) -> const PropValue* {
        auto it = f.props.find(tag);
        return it == f.props.end() ? nullptr : &it->second;
    };
    if (auto* v = get(PidTagDisplayName)) info.name = v->text();
    if (auto* v = get(PidTagContainerClass)) info.containerClass = v->text();
    if (auto* v = get(PidTagContentCount)) info.contentCount = int32_t(v->asInt());
    if (auto* v = get(PidTagContentUnreadCount)) info.unreadCount = int32_t(v->asInt());
    if (auto* v = get(PidTagSubfolders)) info.hasSubfolders = v->asBool();
    return info;
}

const PropertyMap& PstStore::folderProperties(Nid folder) const {
    return impl_->folder(folder).props;
}

// Like setStoreProperty, but the folder's row in its parent's hierarchy table is refreshed at
// once, so the tables reflect the change before commit().
void PstStore::setFolderProperty(Nid nid, PropTag tag, PropValue value) {
    impl_->requireWritable();
    if (tag.type() != value.type())
        throw std::invalid_argument("property " + tagText(tag) + " given a value of type " +
                                    typeName(value.type()));
    FolderState& f = impl_->folder(nid);
    f.props[tag] = std::move(value);
    f.propsDirty = true;
    impl_->refreshHierarchyRow(nid);
}

const Table& PstStore::hierarchyTable(Nid folder) const {
    return impl_->hierarchy(folder);
}
const Table& PstStore::contentsTable(Nid folder) const {
    return impl_->contents(folder);
}
const Table& PstStore::associatedContentsTable(Nid folder) const {
    return impl_->associated(folder);
}

// The folder is checked before a NID is allocated; the message exists only in memory until save()
// writes it.
Message PstStore::createMessage(Nid folder, const std::string& messageClass) {
    impl_->requireWritable();
    impl_->folder(folder);
    Message m(this, impl_->ndb->allocateNid(NID_TYPE_NORMAL_MESSAGE), folder);
    m.set(PidTagMessageClass, PropValue::unicode(messageClass));
    return m;
}

std::vector<Nid> PstStore::messages(Nid folder) const {
    std::vector<Nid> out;
    for (uint32_t id : impl_->contents(folder).rowIds()) out.push_back(id);
    return out;
}

// Throws for a read-only store even when nothing is dirty.
void PstStore::commit() {
    impl_->requireWritable();
    impl_->flush();
}

size_t PstStore::autoCommitInterval() const {
    return impl_->options.autoCommitInterval;
}
NdbFile& PstStore::ndb() {
    return *impl_->ndb;
}
const std::string& PstStore::path() const {
    return impl_->ndb->path();
}

}  // namespace pst
