/*
 * Holds the in-memory state behind PstStore and the helpers that read and write it. Folders live
 * in a cache keyed by NID that fills on first access. folder() reads the property context, while
 * hierarchy(), contents() and associated() each load their table on demand, falling back to an
 * empty table with the template columns when the node is absent. Mutating callers set dirty flags,
 * and flush() writes the store node, name-to-ID map, receive folder table and every dirty folder
 * node and table before committing the NDB file. readingNode turns LTP format errors into PstError
 * naming the node.
 */
#pragma once
// Internal state of a PstStore, shared by the files that implement it.
#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "platform/pst/ltp/property_context.h"
#include "platform/pst/ltp/table_context.h"
#include "platform/pst/messaging/entry_id.h"
#include "platform/pst/messaging/property_tags.h"
#include "platform/pst/messaging/pst_store.h"
#include "platform/pst/messaging/store_template.h"

namespace pst {

// Table NIDs of a folder share its index. MS-PST 2.4.4
inline Nid tableNid(Nid folder, uint8_t type) {
    // Keeps the folder's index and replaces only the NID type, so a folder and its three tables
    // differ in their type bits alone.
    return makeNid(type, nidIndex(folder));
}

// Search folders count as folders too, so folder() accepts both NID types.
inline bool isFolderNid(Nid nid) {
    return nidType(nid) == NID_TYPE_NORMAL_FOLDER || nidType(nid) == NID_TYPE_SEARCH_FOLDER;
}

// Reading damaged LTP structures throws base::FormatError; callers of the store see PstError
// with the node named.
template <typename F>
inline auto readingNode(Nid nid, const char* what, F&& f) {
    // Only base::FormatError is rewrapped; any other exception passes through unchanged.
    try {
        return f();
    } catch (const base::FormatError& e) {
        throw PstError(std::string(what) + " " + hex(nid) + ": " + e.what());
    }
}

// The cells of a table row: those properties whose tags are columns of the table.
inline PropertyMap rowCells(const Table& table, const PropertyMap& props) {
    PropertyMap cells;
    for (const TableColumn& c : table.columns()) {
        // Row ID and row version columns are never copied from the property map.
        if (c.tag == PidTagLtpRowId || c.tag == PidTagLtpRowVer) continue;
        auto it = props.find(c.tag);
        if (it != props.end()) cells.emplace(c.tag, it->second);
    }
    return cells;
}

// Column tags in table order, used to take a template table's column set.
inline std::vector<PropTag> columnTags(const Table& t) {
    std::vector<PropTag> out;
    for (const TableColumn& c : t.columns()) out.push_back(c.tag);
    return out;
}

// One folder's cached state: each optional table stays empty until first used, and each dirty flag
// tells flush() which node to rewrite.
struct FolderState {
    Nid parent = 0;
    PropertyMap props;
    std::optional<Table> hierarchy, contents, associated;
    bool propsDirty = false, hierarchyDirty = false, contentsDirty = false, associatedDirty = false;
};

// The store's file as the source a contents table reads its released blocks back from.
class NdbBlockSource final : public BlockSource {
public:
    // Binds the owning unique_ptr, not the NdbFile, so each read goes through whatever file ndb
    // holds at call time.
    explicit NdbBlockSource(const std::unique_ptr<NdbFile>& ndb) : ndb_(ndb) {}
    base::Bytes readBlock(Bid bid) const override { return ndb_->readBlock(bid); }

private:
    const std::unique_ptr<NdbFile>& ndb_;
};

struct PstStore::Impl {
    std::unique_ptr<NdbFile> ndb;
    // Declared after ndb because it binds a reference to that member.
    NdbBlockSource blockSource{ndb};
    StoreOptions options;
    bool writable = false;
    PropertyMap storeProps;
    bool storeDirty = false;
    NameToIdMap names;
    // Mutable so that const accessors can fill the cache on first access.
    mutable std::map<Nid, FolderState> folders;
    std::vector<PropTag> hierarchyColumns, contentsColumns, associatedColumns;
    // Messages saved since the last flush(); flush() resets it to 0.
    size_t savedSinceCommit = 0;
    Nid ipm = 0, deleted = 0, search = 0;
    Nid inbox = 0;  // as the receive folder table names it
    bool receiveDirty = false;

    // NIDs for a PC's large values, from the store's NID_TYPE_LTP counter: Outlook numbers them
    // file-wide, so its counter stays above every one in use.
    std::function<Nid()> ltpNids() {
        return [this] { return ndb->allocateNid(NID_TYPE_LTP); };
    }

    void requireWritable() const {
        if (!writable) throw PstError(ndb->path() + ": the store was opened read-only");
    }

    // The cache comes first; otherwise the NID must have a folder type and exist, and the parent
    // is taken from the NDB node's parent.
    FolderState& folder(Nid nid) const {
        auto it = folders.find(nid);
        if (it != folders.end()) return it->second;
        if (!isFolderNid(nid) || !ndb->hasNode(nid)) throw PstError("no folder " + hex(nid));
        FolderState st;
        st.parent = ndb->parentOf(nid);
        st.props =
            readingNode(nid, "folder", [&] { return readPropertyContext(ndb->readNode(nid)); });
        return folders.emplace(nid, std::move(st)).first->second;
    }

    Table loadTable(Nid folderNid, uint8_t type, const std::vector<PropTag>& columns) const {
        Nid t = tableNid(folderNid, type);
        // A folder without this table node gets an empty table with the given columns, not an
        // error.
        if (!ndb->hasNode(t)) return Table(columns);
        return readingNode(t, "table", [&] { return Table::read(ndb->readNode(t)); });
    }
    Table& hierarchy(Nid nid) const {
        FolderState& f = folder(nid);
        if (!f.hierarchy) f.hierarchy = loadTable(nid, NID_TYPE_HIERARCHY_TABLE, hierarchyColumns);
        return *f.hierarchy;
    }
    Table& contents(Nid nid) const {
        FolderState& f = folder(nid);
        if (!f.contents) f.contents = loadTable(nid, NID_TYPE_CONTENTS_TABLE, contentsColumns);
        return *f.contents;
    }
    Table& associated(Nid nid) const {
        FolderState& f = folder(nid);
        if (!f.associated) {
            f.associated = loadTable(nid, NID_TYPE_ASSOC_CONTENTS_TABLE, associatedColumns);
        }
        return *f.associated;
    }

    // Puts the saved message `nid` (its properties `p`) in the folder's contents table and
    // counts; a commit follows every autoCommitInterval saved messages.
    void listMessage(Nid folder, Nid nid, const PropertyMap& p);
    std::optional<Nid> copyBySharing(Nid message, Nid folder);

    // Brings the folder's row in its parent's hierarchy table in step with its properties.
    void refreshHierarchyRow(Nid nid) {
        FolderState& f = folder(nid);
        // The root, which is its own parent, and parentless folders have no row to refresh.
        if (f.parent == nid || f.parent == 0) return;
        Table& parentTable = hierarchy(f.parent);
        // Marks the parent's hierarchy table dirty, not the folder itself.
        parentTable.setRowFromProperties(nid, f.props);
        folder(f.parent).hierarchyDirty = true;
    }

    void loadTemplates() {
        // A template node that is absent falls back to the built-in columns, but a damaged one
        // still throws.
        auto columnsOf = [&](Nid nid, const std::vector<PropTag>& fallback) {
            if (!ndb->hasNode(nid)) return fallback;
            return readingNode(nid, "template",
                               [&] { return columnTags(Table::read(ndb->readNode(nid))); });
        };
        hierarchyColumns = columnsOf(NID_HIERARCHY_TABLE_TEMPLATE, hierarchyTemplateColumns());
        contentsColumns = columnsOf(NID_CONTENTS_TABLE_TEMPLATE, contentsTemplateColumns());
        associatedColumns =
            columnsOf(NID_ASSOC_CONTENTS_TABLE_TEMPLATE, associatedContentsTemplateColumns());
    }

    // Replaces any cached state for nid, and all four parts start dirty so the next flush() writes
    // them. The parent's PidTagSubfolders is set, and its own row refreshed, only when it was
    // false, so later siblings cost no rewrite.
    Nid newFolder(Nid nid, Nid parent, const std::string& name, const std::string& containerClass) {
        FolderState st;
        st.parent = parent;
        st.props[PidTagDisplayName] = PropValue::unicode(name);
        st.props[PidTagContentCount] = PropValue::longValue(0);
        st.props[PidTagContentUnreadCount] = PropValue::longValue(0);
        st.props[PidTagSubfolders] = PropValue::boolean(false);
        if (!containerClass.empty()) {
            st.props[PidTagContainerClass] = PropValue::unicode(containerClass);
        }
        st.hierarchy = Table(hierarchyColumns);
        st.contents = Table(contentsColumns);
        st.associated = Table(associatedColumns);
        st.propsDirty = st.hierarchyDirty = st.contentsDirty = st.associatedDirty = true;
        folders[nid] = std::move(st);
        if (parent != nid) {
            FolderState& p = folder(parent);
            if (!p.props[PidTagSubfolders].asBool()) {
                p.props[PidTagSubfolders] = PropValue::boolean(true);
                p.propsDirty = true;
                refreshHierarchyRow(parent);
            }
            refreshHierarchyRow(nid);
        }
        return nid;
    }

    // Store-level nodes are written before the folders, and ndb->commit() comes last, so none of
    // these writes becomes durable before all of them are done.
    void flush() {
        if (storeDirty)
            ndb->writeNode(NID_MESSAGE_STORE, 0, writePropertyContext(storeProps, ltpNids()));
        storeDirty = false;
        if (names.changed()) ndb->writeNode(NID_NAME_TO_ID_MAP, 0, names.write(ltpNids()));
        if (receiveDirty) ndb->writeNode(NID_RECEIVE_FOLDER_TABLE, 0, receiveFolderTable(inbox));
        receiveDirty = false;
        // Cleared only after the map's node write has returned.
        names.clearChanged();
        for (auto& [nid, f] : folders) {
            if (f.propsDirty)
                ndb->writeNode(nid, f.parent, writePropertyContext(f.props, ltpNids()));
            if (f.hierarchyDirty) {
                ndb->writeNode(tableNid(nid, NID_TYPE_HIERARCHY_TABLE), 0, f.hierarchy->write());
            }
            if (f.contentsDirty) {
                // A large contents table grows at its end: the blocks no later write changes
                // stay in the file only, and the next write refers to them.
                Nid t = tableNid(nid, NID_TYPE_CONTENTS_TABLE);
                ndb->writeNode(t, 0, f.contents->write());
                // After the write, a table awaiting blocks is given the data block IDs of its node
                // and of its subnode 1, which it can read back through blockSource.
                if (f.contents->awaitsBlocks())
                    f.contents->wrote(blockSource, ndb->dataBlocks(t),
                                      ndb->dataBlocks(t, ltpSubnodeNid(1)));
            }
            if (f.associatedDirty) {
                ndb->writeNode(tableNid(nid, NID_TYPE_ASSOC_CONTENTS_TABLE), 0,
                               f.associated->write());
            }
            f.propsDirty = f.hierarchyDirty = f.contentsDirty = f.associatedDirty = false;
        }
        // A single NDB commit covers every write above, and the auto-commit counter restarts.
        ndb->commit();
        savedSinceCommit = 0;
    }

    // Returns 0 when the property or the record key is missing, the property is not binary, or the
    // key is not 16 bytes; otherwise the NID that nidFromEntryId resolves against this key, or 0
    // when it resolves none.
    Nid folderFromEntryId(PropTag tag) const {
        auto it = storeProps.find(tag);
        auto rk = storeProps.find(PidTagRecordKey);
        if (it == storeProps.end() || rk == storeProps.end() || it->second.type() != PT_BINARY ||
            rk->second.asBytes().size() != 16) {
            return 0;
        }
        Guid key;
        std::copy_n(rk->second.asBytes().begin(), 16, key.bytes.begin());
        return nidFromEntryId(it->second.asBytes(), key).value_or(0);
    }
};

}  // namespace pst
