/*
 * Checks the structures of a PST file above its node database, adding findings after those of
 * checkNdb. Checker opens the file and reads every node. It decodes each node as a property
 * context or a table, as its NID says, and descends into the subnodes of messages. It then checks
 * each normal folder's hierarchy and contents tables against node parents and the folder's content
 * count. After that it checks the receive folder table, then the presence of the nodes every store
 * needs. Each problem becomes an error or warning in the shared vector, and a failure in one node
 * never stops the walk.
 */
#include "platform/pst/messaging/pst_check.h"

#include <functional>
#include <memory>
#include <optional>

#include "platform/pst/ltp/heap.h"
#include "platform/pst/ltp/property_context.h"
#include "platform/pst/ltp/table_context.h"
#include "platform/pst/messaging/name_to_id_map.h"
#include "platform/pst/messaging/property_tags.h"
#include "platform/pst/ndb/ndb_file.h"

namespace pst {

namespace {

// None marks nodes whose contents get no LTP check.
enum class Kind { None, PropertyContext, TableContext };

// What a node of each NID type holds. MS-PST 2.4
Kind kindOf(Nid nid) {
    // Classifies by NID type first; the fixed store, name-to-ID map and table NIDs are tested only
    // when the type matched none of these cases.
    switch (nidType(nid)) {
        case NID_TYPE_NORMAL_FOLDER:
        case NID_TYPE_SEARCH_FOLDER:
        case NID_TYPE_NORMAL_MESSAGE:
        case NID_TYPE_ASSOC_MESSAGE:
        case NID_TYPE_ATTACHMENT:
        case NID_TYPE_SEARCH_CRITERIA_OBJECT:
            return Kind::PropertyContext;
        case NID_TYPE_HIERARCHY_TABLE:
        case NID_TYPE_CONTENTS_TABLE:
        case NID_TYPE_ASSOC_CONTENTS_TABLE:
        case NID_TYPE_SEARCH_CONTENTS_TABLE:
        case NID_TYPE_ATTACHMENT_TABLE:
        case NID_TYPE_RECIPIENT_TABLE:
        case NID_TYPE_RECEIVE_FOLDER_TABLE:
        case NID_TYPE_OUTGOING_QUEUE_TABLE:
            return Kind::TableContext;
        default:
            break;
    }
    if (nid == NID_MESSAGE_STORE || nid == NID_NAME_TO_ID_MAP) return Kind::PropertyContext;
    if (nid == NID_CHANGE_HISTORY_TABLE || nid == NID_TOMBSTONE_TABLE ||
        nid == NID_TOMBSTONE_DATE_TABLE) {
        return Kind::TableContext;
    }
    return Kind::None;
}

class Checker {
public:
    // out_ is held by reference, so the vector must outlive the Checker.
    explicit Checker(std::vector<Finding>& out) : out_(out) {}

    void run(const std::string& path) {
        // If the file cannot be opened, this yields a single error under "file" and no further
        // checks.
        try {
            ndb_ = NdbFile::open(path, false);
        } catch (const std::exception& e) {
            error("file", e.what());
            return;
        }
        for (Nid nid : ndb_->nodes()) {
            NodeData data;
            try {
                data = ndb_->readNode(nid);
            } catch (const std::exception&) {
                continue;  // the NDB checks have reported it
            }
            std::string name = "node " + hex(nid);
            checkNode(name, nid, data);
            // Only message nodes have their subnodes walked; folder tables are reached through
            // checkFolders, which runs after the walk.
            if (nidType(nid) == NID_TYPE_NORMAL_MESSAGE || nidType(nid) == NID_TYPE_ASSOC_MESSAGE) {
                checkMessageSubnodes(name, data);
            }
        }
        checkFolders();
        checkReceiveFolders();
        // Reported last, after all readable nodes have been checked.
        for (Nid nid : {NID_MESSAGE_STORE, NID_NAME_TO_ID_MAP, NID_ROOT_FOLDER}) {
            if (!ndb_->hasNode(nid)) error("node " + hex(nid), "missing; every store has it");
        }
    }

private:
    // Both helpers pass 0 as the finding's third field.
    void error(const std::string& structure, const std::string& message) {
        out_.push_back({Finding::Severity::Error, structure, 0, message});
    }
    void warning(const std::string& structure, const std::string& message) {
        out_.push_back({Finding::Severity::Warning, structure, 0, message});
    }

    // Reads the node as its NID type says it must be; every cell of a table is decoded.
    void checkNode(const std::string& name, Nid nid, const NodeData& data) {
        // Nodes of kind None are not decoded at all.
        Kind kind = kindOf(nid);
        if (kind == Kind::None) return;
        try {
            // Outlook keeps some search nodes in heaps of signatures MS-PST lists as reserved
            // (0x6C, 0x8C, 0x9C, 0xA5, 0xAC, 0xCC); only their heap can be checked.
            Heap heap(data);
            uint8_t sig = heap.clientSig();
            if (sig == 0x6C || sig == 0x8C || sig == 0x9C || sig == 0xA5 || sig == 0xAC ||
                sig == 0xCC) {
                return;
            }
            if (kind == Kind::PropertyContext) {
                // The decoded map is used here only for the message class test.
                PropertyMap pc = readPropertyContext(data);
                // Read only so that a damaged map throws; the result is discarded.
                if (nid == NID_NAME_TO_ID_MAP) NameToIdMap::read(data);
                if (nidType(nid) == NID_TYPE_NORMAL_MESSAGE && !pc.count(PidTagMessageClass)) {
                    warning(name, "message without PidTagMessageClass");
                }
            } else {
                Table t = Table::read(data);
                // Reading every row makes the table decode each cell, so a bad cell throws here.
                for (uint32_t id : t.rowIds()) t.row(id);
                checkRowMatrixBlocks(name, heap, data);
                checkEmptyCells(name, heap, data);
            }
        } catch (const base::FormatError& e) {
            error(name,
                  std::string(kind == Kind::PropertyContext ? "property context: " : "table: ") +
                      e.what());
        } catch (const std::exception& e) {
            error(name, e.what());
        }
    }

    // A row matrix in a subnode fills every block but the last to the full block size
    // (MS-PST 2.3.4.4): readers that take the matrix as one stream place rows by it.
    void checkRowMatrixBlocks(const std::string& name, const Heap& heap, const NodeData& data) {
        // The user root item is read as TCINFO. Its 4-byte row matrix HNID sits at offset 14, so
        // fewer than 18 bytes leave nothing to check.
        base::ByteView info = heap.get(heap.userRoot());
        if (info.size() < 18) return;
        uint32_t hnidRows = base::le32(info.data() + 14);
        auto it = data.subnodes.find(hnidRows);
        // A zero HNID means no rows. A HID means the matrix sits in the heap as one item, with no
        // blocks to compare.
        if (hnidRows == 0 || isHid(hnidRows) || it == data.subnodes.end()) return;
        const std::vector<base::Bytes>& blocks = it->second.blocks;
        // i + 1 < size exempts the last block and does not underflow when blocks is empty.
        for (size_t i = 0; i + 1 < blocks.size(); ++i) {
            if (blocks[i].size() != kMaxBlockData) {
                error(name, "row matrix block " + std::to_string(i) + " holds " +
                                std::to_string(blocks[i].size()) +
                                " bytes; every block but the "
                                "last is padded to " +
                                std::to_string(kMaxBlockData));
                // Stops at the first short block, giving one error per table.
                return;
            }
        }
    }

    // Outlook keeps an empty string or binary cell as HNID 0, never as an empty heap item.
    // Read raw from TCINFO (MS-PST 2.3.4.1), since a table read gives both as "".
    void checkEmptyCells(const std::string& name, const Heap& heap, const NodeData& data) {
        // TCINFO has a 22-byte header followed by 8 bytes per column: 3 columns need 46 bytes.
        base::ByteView info = heap.get(heap.userRoot());
        if (info.size() < 22) return;
        // rgib[TCI_1b] ends the 1-byte cells where the cell existence bitmap starts;
        // rgib[TCI_bm] ends the bitmap and so the row.
        const size_t cols = info[1], cebStart = base::le16(info.data() + 6);
        // Row size comes from offset 8; a row no longer than the bitmap start leaves no bitmap to
        // read.
        const size_t rowSize = base::le16(info.data() + 8);
        if (info.size() < 22 + 8 * cols || rowSize <= cebStart) return;
        std::vector<base::ByteView> matrix;  // whole rows, block by block
        uint32_t hnidRows = base::le32(info.data() + 14);
        // A HID matrix is one heap item; otherwise the matrix is the subnode's blocks, each taken
        // as whole rows.
        if (hnidRows != 0 && isHid(hnidRows)) {
            matrix.push_back(heap.get(hnidRows));
        } else if (auto it = data.subnodes.find(hnidRows); hnidRows && it != data.subnodes.end()) {
            for (const base::Bytes& b : it->second.blocks) matrix.emplace_back(b.data(), b.size());
        }
        size_t found = 0;
        for (base::ByteView block : matrix) {
            // Rows never span blocks, and trailing bytes too short for a row are skipped: with
            // rowSize 20, a 50-byte block gives rows at 0 and 20, and its last 10 bytes are
            // ignored.
            for (size_t at = 0; at + rowSize <= block.size(); at += rowSize) {
                const uint8_t* row = block.data() + at;
                for (size_t c = 0; c < cols; ++c) {
                    // Each column descriptor holds the tag (4 bytes), the cell offset (2), the
                    // cell width (1) and the existence bit index (1).
                    const uint8_t* d = info.data() + 22 + 8 * c;
                    const PropType type = PropTag(base::le32(d)).type();
                    const size_t ib = base::le16(d + 4), cb = d[6], bit = d[7];
                    // Skips columns that are not string or binary, cells not 4 bytes wide or
                    // reaching past the fixed data, bits beyond the bitmap, and cells whose bit is
                    // clear. Bit 10 tests byte cebStart + 1 with mask 0x80 >> 2 = 0x20.
                    if ((type != PT_UNICODE && type != PT_STRING8 && type != PT_BINARY) ||
                        cb != 4 || ib + 4 > cebStart || bit / 8 >= rowSize - cebStart ||
                        !(row[cebStart + bit / 8] & (0x80 >> (bit % 8))))
                        continue;
                    uint32_t hnid = base::le32(row + ib);
                    // HNID 0 is the expected form; HNIDs that are not HIDs point at subnodes and
                    // are not examined.
                    if (hnid != 0 && isHid(hnid) && heap.get(hnid).empty()) ++found;
                }
            }
        }
        // One warning per table carries the total count.
        if (found)
            warning(name, std::to_string(found) +
                              " empty string or binary cells are empty heap items; Outlook "
                              "writes HNID 0 for them");
    }

    // Every row of the receive folder table names the folder new mail of its message class
    // goes to: Outlook delivers nowhere when that folder is missing.
    void checkReceiveFolders() {
        // A store without this table gets no finding here.
        if (!ndb_->hasNode(NID_RECEIVE_FOLDER_TABLE)) return;
        const std::string name = "receive folder table " + hex(NID_RECEIVE_FOLDER_TABLE);
        try {
            Table t = Table::read(ndb_->readNode(NID_RECEIVE_FOLDER_TABLE));
            for (uint32_t id : t.rowIds()) {
                std::optional<PropValue> folder = t.cell(id, PidTagReceiveFolderNid);
                // The folder must be stored as PT_LONG; any other type counts as naming no folder.
                if (!folder || folder->type() != PT_LONG) {
                    error(name, "row " + hex(id) + " names no folder");
                    continue;
                }
                Nid nid = Nid(uint32_t(folder->asInt()));
                // Both a wrong NID type and a missing node give the same error.
                if (nidType(nid) != NID_TYPE_NORMAL_FOLDER || !ndb_->hasNode(nid))
                    error(name, "row " + hex(id) + " names " + hex(nid) + ", which is no folder");
            }
        } catch (const std::exception&) {
            // reported by checkNode
        }
    }

    // Checks a message's subnodes of PC or TC kind, except those of NID_TYPE_LTP, naming each
    // under its message. The attachment table's row IDs must then be subnode NIDs of the message.
    void checkMessageSubnodes(const std::string& name, const NodeData& data) {
        for (const auto& [sub, subData] : data.subnodes) {
            if (kindOf(sub) != Kind::None && nidType(sub) != NID_TYPE_LTP) {
                checkNode(name + " subnode " + hex(sub), sub, subData);
            }
        }
        auto at = data.subnodes.find(NID_ATTACHMENT_TABLE);
        if (at == data.subnodes.end()) return;
        try {
            Table t = Table::read(at->second);
            for (uint32_t id : t.rowIds()) {
                // Rows are matched against subnode NIDs only; whether that subnode decodes is left
                // to the loop above.
                if (!data.subnodes.count(id)) {
                    error(name, "the attachment table lists attachment " + hex(id) +
                                    ", which is missing");
                }
            }
        } catch (const std::exception&) {
            // reported by checkNode
        }
    }

    void checkFolders() {
        for (Nid nid : ndb_->nodes()) {
            if (nidType(nid) != NID_TYPE_NORMAL_FOLDER) continue;
            // Each folder's tables share its NID index, so makeNid with the table type and the
            // folder's index gives their NIDs.
            checkRows(nid, makeNid(NID_TYPE_HIERARCHY_TABLE, nidIndex(nid)), "hierarchy table",
                      [&](Nid row) {
                          return nidType(row) == NID_TYPE_NORMAL_FOLDER ||
                                 nidType(row) == NID_TYPE_SEARCH_FOLDER;
                      });
            // rows stays -1 when the contents table is missing or unreadable, which skips the
            // count comparison below.
            int64_t rows =
                checkRows(nid, makeNid(NID_TYPE_CONTENTS_TABLE, nidIndex(nid)), "contents table",
                          [&](Nid row) { return nidType(row) == NID_TYPE_NORMAL_MESSAGE; });
            try {
                PropertyMap pc = readPropertyContext(ndb_->readNode(nid));
                auto count = pc.find(PidTagContentCount);
                // A folder without PidTagContentCount gets no warning.
                if (rows >= 0 && count != pc.end() && count->second.asInt() != rows) {
                    warning("folder " + hex(nid),
                            "PidTagContentCount is " + std::to_string(count->second.asInt()) +
                                " but the contents table has " + std::to_string(rows) + " rows");
                }
            } catch (const std::exception&) {
            }
        }
    }

    // Rows of a folder's table must name existing nodes of the right type whose parent is the
    // folder. Returns the row count, or -1 when the table cannot be read.
    int64_t checkRows(Nid folder, Nid table, const char* what,
                      const std::function<bool(Nid)>& typeOk) {
        // A missing table returns -1 without a finding.
        if (!ndb_->hasNode(table)) return -1;
        try {
            Table t = Table::read(ndb_->readNode(table));
            for (uint32_t row : t.rowIds()) {
                std::string name = std::string(what) + " " + hex(table);
                // Only the first failing test is reported for each row: kind, then existence, then
                // parent.
                if (!typeOk(row)) {
                    error(name, "row " + hex(row) + " is not of the table's kind");
                } else if (!ndb_->hasNode(row)) {
                    error(name, "row " + hex(row) + " names a node that does not exist");
                } else if (ndb_->parentOf(row) != folder) {
                    warning(name, "row " + hex(row) + " belongs to " + hex(ndb_->parentOf(row)) +
                                      ", not to folder " + hex(folder));
                }
            }
            // Returns the table's row count rather than the number of rows that passed.
            return int64_t(t.rowCount());
        } catch (const std::exception&) {
            return -1;  // reported by checkNode
        }
    }

    // Findings go straight into the caller's vector, after any already there.
    std::vector<Finding>& out_;
    // Stays null until run opens the file.
    std::unique_ptr<NdbFile> ndb_;
};

}  // namespace

// NDB findings come first in the vector, followed by those of the Checker.
std::vector<Finding> checkPst(const std::string& path) {
    // Structures above a damaged NDB are still checked where they can be read.
    std::vector<Finding> findings = checkNdb(path);
    // A temporary Checker appends to findings in place, and its file is closed when the Checker is
    // destroyed at the end of this statement.
    Checker(findings).run(path);
    return findings;
}

}  // namespace pst
