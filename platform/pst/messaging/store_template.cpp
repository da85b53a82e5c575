/*
 * Builds the fixed contents of a new store: the column lists of the table templates, the node IDs
 * a fresh store holds, the receive folder table and its reverse lookup, and writeStoreTemplates,
 * which writes all of these through NdbFile. Each column list is a function-local static built on
 * first call and returned by reference. writeStoreTemplates builds its templates from those same
 * lists, so the columns other callers see match what is written. receiveFolderTable and
 * inboxOfReceiveFolderTable form a pair: the second reads back the default-class row that the
 * first writes.
 */
#include "platform/pst/messaging/store_template.h"

#include "platform/pst/ltp/bth.h"
#include "platform/pst/ltp/heap.h"
#include "platform/pst/ltp/property_context.h"
#include "platform/pst/ltp/table_context.h"
#include "platform/pst/messaging/property_tags.h"

namespace pst {

namespace {

// Copies the raw 32-bit values into PropTag in the order given, and that order becomes the table's
// column order.
std::vector<PropTag> tags(std::initializer_list<uint32_t> values) {
    return std::vector<PropTag>(values.begin(), values.end());
}

// A table with these columns and no rows, serialized into node data.
NodeData emptyTable(const std::vector<PropTag>& columns) {
    return Table(columns).write();
}

// A heap of client signature `clientSig` whose user root is a `rootSize`-byte allocation (0x20)
// starting with the HID of an empty BTH (0x40), as Outlook leaves nodes 0xC01 (16-byte keys,
// 4-byte records, a 4-byte root) and 0xE01 (4-byte keys and records, a 56-byte root whose other
// fields MS-PST does not describe; Outlook's hold a few entries) in a fresh store.
NodeData heapWithEmptyBth(uint8_t clientSig, uint8_t cbKey, size_t rootSize) {
    HeapWriter heap(clientSig);
    // The root is allocated before the BTH is written, so its HID is already known. writeBth
    // returns the HID of the BTH, which goes little-endian into the root's first four bytes. The
    // root's other bytes are left as the allocation made them.
    Hid root = heap.allocate(rootSize);
    base::putLe32(heap.data(root).data(), writeBth(heap, cbKey, 4, {}));
    // The user root has to be set before finish, which turns the heap into the node's blocks.
    heap.setUserRoot(root);
    NodeData node;
    node.blocks = heap.finish();
    return node;
}

// The search gatherer descriptor (MS-PST 2.4.1), 88 bytes as in a near-empty Outlook store.
NodeData searchGathererDescriptor() {
    NodeData node;
    // A single 88-byte block. Only the bytes at offsets 0x10, 0x18 and 0x1C are set to 1; the rest
    // stay as base::Bytes constructed them.
    node.blocks.push_back(base::Bytes(88));
    for (size_t at : {0x10, 0x18, 0x1C}) node.blocks[0][at] = 1;
    return node;
}

}  // namespace

const std::vector<PropTag>& hierarchyTemplateColumns() {
    // Built once on first call, under C++'s thread-safe static initialization, and kept for the
    // program's life. The same holds for the other column lists below.
    static const auto cols =
        tags({0x0E300102, 0x0E330014, 0x0E340102, 0x0E380003, 0x3001001F, 0x36020003, 0x36030003,
              0x360A000B, 0x3613001F, 0x66350003, 0x66360003});
    return cols;
}

const std::vector<PropTag>& contentsTemplateColumns() {
    static const auto cols =
        tags({0x00170003, 0x001A001F, 0x00360003, 0x0037001F, 0x00390040, 0x0042001F, 0x0057000B,
              0x0058000B, 0x0070001F, 0x00710102, 0x0E03001F, 0x0E04001F, 0x0E060040, 0x0E070003,
              0x0E080003, 0x0E170003, 0x0E300102, 0x0E330014, 0x0E340102, 0x0E380003, 0x0E3C0102,
              0x0E3D0102, 0x10970003, 0x30080040, 0x65C60003});
    return cols;
}

const std::vector<PropTag>& associatedContentsTemplateColumns() {
    static const auto cols =
        tags({0x001A001F, 0x0E070003, 0x0E170003, 0x3001001F, 0x6800001F, 0x6803000B, 0x68051003,
              0x682F001F, 0x70030003, 0x70040102, 0x70050102, 0x7006001F, 0x70070003});
    return cols;
}

const std::vector<PropTag>& searchContentsTemplateColumns() {
    static const auto cols =
        tags({0x00170003, 0x001A001F, 0x00360003, 0x0037001F, 0x0042001F, 0x0057000B, 0x0058000B,
              0x0E03001F, 0x0E04001F, 0x0E05001F, 0x0E060040, 0x0E070003, 0x0E080003, 0x0E170003,
              0x0E2A000B, 0x30080040, 0x67F10003});
    return cols;
}

const std::vector<PropTag>& recipientTemplateColumns() {
    static const auto cols =
        tags({0x0C150003, 0x0E0F000B, 0x0FF90102, 0x0FFE0003, 0x0FFF0102, 0x3001001F, 0x3002001F,
              0x3003001F, 0x300B0102, 0x39000003, 0x39FF001F, 0x3A40000B});
    return cols;
}

const std::vector<PropTag>& attachmentTemplateColumns() {
    static const auto cols = tags({0x0E200003, 0x3704001F, 0x37050003, 0x370B0003});
    return cols;
}

const std::vector<PropTag>& attachmentRowColumns() {
    // PidTagDisplayName, PidTagAttachExtension, PidTagAttachLongFilename, PidTagAttachmentHidden
    static const auto cols = tags({0x3001001F, 0x3703001F, 0x3707001F, 0x7FFE000B});
    return cols;
}

const std::vector<Nid>& mandatoryNodes() {
    // Per-folder table NIDs are derived with makeNid from the folder's own index. For example, the
    // root folder's hierarchy, contents and associated contents tables share the root folder's
    // index but differ in NID type.
    static const std::vector<Nid> nodes = {
        NID_MESSAGE_STORE,
        NID_NAME_TO_ID_MAP,
        NID_ROOT_FOLDER,
        makeNid(NID_TYPE_HIERARCHY_TABLE, nidIndex(NID_ROOT_FOLDER)),
        makeNid(NID_TYPE_CONTENTS_TABLE, nidIndex(NID_ROOT_FOLDER)),
        makeNid(NID_TYPE_ASSOC_CONTENTS_TABLE, nidIndex(NID_ROOT_FOLDER)),
        NID_SEARCH_MANAGEMENT_QUEUE,
        NID_SEARCH_ACTIVITY_LIST,
        NID_SEARCH_DOMAIN_OBJECT,
        NID_SEARCH_GATHERER_QUEUE,
        NID_SEARCH_GATHERER_DESCRIPTOR,
        NID_SEARCH_GATHERER_FOLDER_QUEUE,
        NID_HIERARCHY_TABLE_TEMPLATE,
        NID_CONTENTS_TABLE_TEMPLATE,
        NID_ASSOC_CONTENTS_TABLE_TEMPLATE,
        NID_SEARCH_CONTENTS_TABLE_TEMPLATE,
        NID_RECEIVE_FOLDER_TABLE,
        NID_OUTGOING_QUEUE_TABLE,
        NID_ATTACHMENT_TABLE,
        NID_RECIPIENT_TABLE,
        NID_CHANGE_HISTORY_TABLE,
        NID_TOMBSTONE_TABLE,
        NID_TOMBSTONE_DATE_TABLE,
        0xC01,
        0xE01,
        0xE41,
        NID_SPAM_SEARCH_FOLDER,
        makeNid(NID_TYPE_SEARCH_UPDATE_QUEUE, nidIndex(NID_SPAM_SEARCH_FOLDER)),
        makeNid(NID_TYPE_SEARCH_CRITERIA_OBJECT, nidIndex(NID_SPAM_SEARCH_FOLDER)),
        makeNid(NID_TYPE_SEARCH_CONTENTS_TABLE, nidIndex(NID_SPAM_SEARCH_FOLDER)),
        0x8022,
        0x802D,
        0x802E,
        0x802F,  // Top of Personal Folders and its tables
        0x8042,
        0x804D,
        0x804E,
        0x804F,  // Search Root
        0x8062,
        0x806D,
        0x806E,
        0x806F,  // Deleted Items
    };
    return nodes;
}

NodeData receiveFolderTable(Nid inbox) {
    Table receive(tags({0x001A001F, 0x66050003}));
    // Each row stores the message class as Unicode text and the folder's NID cast to a signed
    // 32-bit long. The row ID is the first argument.
    auto row = [&](uint32_t id, const char* messageClass, Nid folder) {
        receive.setRow(id, {{PidTagMessageClass, PropValue::unicode(messageClass)},
                            {PidTagReceiveFolderNid, PropValue::longValue(int32_t(folder))}});
    };
    // A zero NID and the root folder's NID both mean there is no Inbox, giving a single row.
    // writeStoreTemplates calls this with 0, so a new store sends the default class "" to the root
    // folder.
    if (!inbox || inbox == NID_ROOT_FOLDER) {
        row(1, "", NID_ROOT_FOLDER);
    } else {
        row(1, "", inbox);
        row(2, "IPM", inbox);
        row(3, "Report.IPM", inbox);
        row(4, "IPC", NID_ROOT_FOLDER);
    }
    return receive.write();
}

Nid inboxOfReceiveFolderTable(const NodeData& node) {
    // A FormatError anywhere in reading or scanning the table yields 0 instead of propagating.
    try {
        Table receive = Table::read(node);
        for (uint32_t id : receive.rowIds()) {
            std::optional<PropValue> cls = receive.cell(id, PidTagMessageClass);
            std::optional<PropValue> folder = receive.cell(id, PidTagReceiveFolderNid);
            // A row is skipped when its class or folder cell is missing, has the wrong type, or
            // its class is not the empty default class. The first row that passes decides the
            // result.
            if (!cls || !folder || cls->type() != PT_UNICODE || folder->type() != PT_LONG ||
                !cls->text().empty())
                continue;
            Nid nid = Nid(uint32_t(folder->asInt()));
            // Only a normal-folder NID other than the root counts as an Inbox. Anything else
            // returns 0 right away, without looking at later rows.
            return nid == NID_ROOT_FOLDER || nidType(nid) != NID_TYPE_NORMAL_FOLDER ? 0 : nid;
        }
    } catch (const base::FormatError&) {
    }
    // Reached when no row carries the default class, or when reading the table failed.
    return 0;
}

void writeStoreTemplates(NdbFile& ndb) {
    // Every node here is written with parent 0, except the spam search folder, whose parent is the
    // root folder.
    ndb.writeNode(NID_HIERARCHY_TABLE_TEMPLATE, 0, emptyTable(hierarchyTemplateColumns()));
    ndb.writeNode(NID_CONTENTS_TABLE_TEMPLATE, 0, emptyTable(contentsTemplateColumns()));
    ndb.writeNode(NID_ASSOC_CONTENTS_TABLE_TEMPLATE, 0,
                  emptyTable(associatedContentsTemplateColumns()));
    ndb.writeNode(NID_SEARCH_CONTENTS_TABLE_TEMPLATE, 0,
                  emptyTable(searchContentsTemplateColumns()));
    ndb.writeNode(NID_ATTACHMENT_TABLE, 0, emptyTable(attachmentTemplateColumns()));
    ndb.writeNode(NID_RECIPIENT_TABLE, 0, emptyTable(recipientTemplateColumns()));
    ndb.writeNode(NID_OUTGOING_QUEUE_TABLE, 0,
                  emptyTable(tags({0x000F0040, 0x00390040, 0x0E070003, 0x0E100003, 0x0E140003,
                                   0x0E29001F, 0x0EA20003, 0x67F10003})));
    ndb.writeNode(NID_CHANGE_HISTORY_TABLE, 0,
                  emptyTable(tags({0x0E330014, 0x0E370102, 0x0E380003})));
    ndb.writeNode(NID_TOMBSTONE_TABLE, 0,
                  emptyTable(tags({0x001A001F, 0x0E300102, 0x0E310102, 0x0E330014, 0x0E340102,
                                   0x0E380003, 0x0E3E0102})));
    ndb.writeNode(NID_TOMBSTONE_DATE_TABLE, 0, emptyTable(tags({0x0E330014, 0x30070040})));

    ndb.writeNode(NID_RECEIVE_FOLDER_TABLE, 0, receiveFolderTable(0));

    // Search nodes: the queues start empty; the activity list names the one search folder.
    for (Nid nid : {NID_SEARCH_MANAGEMENT_QUEUE, NID_SEARCH_DOMAIN_OBJECT,
                    NID_SEARCH_GATHERER_QUEUE, NID_SEARCH_GATHERER_FOLDER_QUEUE, Nid(0xE41)}) {
        ndb.writeNode(nid, 0, NodeData{});
    }
    NodeData activity;
    // The activity list is one 4-byte block holding the spam folder's NID, little-endian.
    activity.blocks.push_back(base::Bytes(4));
    base::putLe32(activity.blocks[0].data(), NID_SPAM_SEARCH_FOLDER);
    ndb.writeNode(NID_SEARCH_ACTIVITY_LIST, 0, activity);
    ndb.writeNode(0xC01, 0, heapWithEmptyBth(0x9C, 16, 4));
    ndb.writeNode(0xE01, 0, heapWithEmptyBth(0xCC, 4, 56));
    ndb.writeNode(NID_SEARCH_GATHERER_DESCRIPTOR, 0, searchGathererDescriptor());

    // The index part of the spam folder's NID, reused with makeNid to name its update queue,
    // criteria object and contents table.
    uint32_t spam = nidIndex(NID_SPAM_SEARCH_FOLDER);
    PropertyMap folder;
    folder[PidTagDisplayName] = PropValue::unicode("SPAM Search Folder 2");
    // The folder starts empty, so both counts are zero and it has no subfolders.
    folder[PidTagContentCount] = PropValue::longValue(0);
    folder[PidTagContentUnreadCount] = PropValue::longValue(0);
    folder[PidTagSubfolders] = PropValue::boolean(false);
    ndb.writeNode(NID_SPAM_SEARCH_FOLDER, NID_ROOT_FOLDER, writePropertyContext(folder));
    ndb.writeNode(makeNid(NID_TYPE_SEARCH_UPDATE_QUEUE, spam), 0, NodeData{});
    ndb.writeNode(makeNid(NID_TYPE_SEARCH_CRITERIA_OBJECT, spam), 0,
                  writePropertyContext({{PidTagSearchFolderFlags, PropValue::longValue(0)}}));
    // The search contents table gets the same columns as the search contents template written
    // above.
    ndb.writeNode(makeNid(NID_TYPE_SEARCH_CONTENTS_TABLE, spam), 0,
                  emptyTable(searchContentsTemplateColumns()));
}

}  // namespace pst
