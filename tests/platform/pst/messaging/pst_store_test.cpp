// The store through our own reader: what a fresh store holds compared with Outlook's, folders,
// messages, recipients, attachments, named properties and commits.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <set>

#include "platform/pst/ltp/heap.h"
#include "platform/pst/ltp/property_context.h"
#include "platform/pst/messaging/entry_id.h"
#include "platform/pst/messaging/property_tags.h"
#include "platform/pst/messaging/pst_check.h"
#include "platform/pst/messaging/pst_store.h"
#include "platform/pst/messaging/store_template.h"
#include "platform/pst/ndb/header.h"
#include "tests/platform/pst/messaging/test_util.h"

namespace pst {
namespace {

// Builds deterministic test bytes: each byte is the low 8 bits of i*31 + seed + (i >> 13), so
// pattern(3, 3) is 3, 34, 65. Because 31 is odd, i*31 alone repeats every 256 bytes; the i >> 13
// term adds 1 for each further 8192 bytes, so later runs differ from earlier ones.
base::Bytes pattern(size_t size, uint8_t seed) {
    base::Bytes b(size);
    for (size_t i = 0; i < size; ++i) b[i] = uint8_t(i * 31 + seed + (i >> 13));
    return b;
}

// Runs the checker over the whole file and fails once for each finding whose severity is not
// Warning. Warnings pass, and an empty list of findings passes too.
void expectNoErrors(const std::string& path) {
    for (const Finding& f : checkPst(path)) {
        EXPECT_EQ(Finding::Severity::Warning, f.severity) << path << ": " << f.toString();
    }
}

// Keeps only the raw 32-bit tags of a property map in a sorted set, so two maps compare by which
// properties they carry, whatever their values.
std::set<uint32_t> tagsOf(const PropertyMap& m) {
    std::set<uint32_t> out;
    for (const auto& [tag, v] : m) out.insert(tag.value);
    return out;
}

// Does the same for a table's column definitions, so tables compare by their column tags alone.
std::set<uint32_t> columnsOf(const Table& t) {
    std::set<uint32_t> out;
    for (const TableColumn& c : t.columns()) out.insert(c.tag.value);
    return out;
}

// Writes a fresh store and compares it with each reference file: mandatory nodes, the NIDs of the
// well-known folders, store and root-folder properties, and the columns of the template tables.
TEST(PstStore, FreshStoreHoldsWhatOutlookStoresHold) {
    std::string path = test::scratch("fresh.pst");
    // The returned store is dropped at once, so everything later reads what create alone left on
    // disk.
    PstStore::create(path, "Fresh");
    expectNoErrors(path);
    auto ours = PstStore::open(path, false);
    for (const char* name : test::kReferenceFiles) {
        SCOPED_TRACE(name);
        auto theirs = PstStore::open(test::referenceFile(name), false);
        // The reference file is checked as well, which confirms that the list of mandatory nodes
        // matches files made by other writers.
        for (Nid nid : mandatoryNodes()) {
            EXPECT_TRUE(theirs->ndb().hasNode(nid)) << hex(nid);
            EXPECT_TRUE(ours->ndb().hasNode(nid)) << hex(nid);
        }
        // The well-known folders must have the very same NIDs in both files, so a NID taken from
        // one store can be used in the other.
        EXPECT_EQ(theirs->ipmSubtree(), ours->ipmSubtree());
        EXPECT_EQ(theirs->deletedItems(), ours->deletedItems());
        EXPECT_EQ(theirs->searchRoot(), ours->searchRoot());
        // Every store property all three Outlook files carry, we carry too.
        std::set<uint32_t> theirTags = tagsOf(theirs->storeProperties());
        // Leaves in theirTags only the tags the reference carries and ours lacks. The failure
        // message dereferences begin(), but gtest streams it only when the set is non-empty.
        for (uint32_t tag : tagsOf(ours->storeProperties())) theirTags.erase(tag);
        for (uint32_t tag : {0x34160102u, 0x35E20102u, 0x35E40102u, 0x35E50102u, 0x35E60102u}) {
            theirTags.erase(tag);  // entry IDs of the default folders of a full Outlook profile
        }
        EXPECT_TRUE(theirTags.empty()) << "missing store property " << tagText(*theirTags.begin());
        // The root folder is compared both ways: once the listed tags are removed from the
        // reference set, ours must hold exactly the rest. A fresh root therefore carries none of
        // the listed tags.
        std::set<uint32_t> rootTheirs = tagsOf(theirs->folderProperties(NID_ROOT_FOLDER));
        for (uint32_t t : {0x36D00102u, 0x36D10102u, 0x36D20102u, 0x36D30102u, 0x36D40102u, 0x36D50102u,
                           0x36D70102u, 0x36D80102u, 0x36D81102u, 0x36D90102u, 0x36DA0102u, 0x36DB0102u, 0x36E41102u,
                           0x36DF0102u, 0x36DE0003u, 0x36E0001Fu, 0x36E2001Fu, 0x36E3001Fu}) {
            rootTheirs.erase(t);  // entry IDs of default folders Outlook adds on first use
        }
        EXPECT_EQ(rootTheirs, tagsOf(ours->folderProperties(NID_ROOT_FOLDER)));
        // A new folder's tables have the template columns, as Outlook's empty folders do.
        Nid deleted = theirs->deletedItems();
        EXPECT_EQ(columnsOf(theirs->hierarchyTable(deleted)), columnsOf(ours->hierarchyTable(deleted)));
        EXPECT_EQ(columnsOf(theirs->associatedContentsTable(deleted)),
                  columnsOf(ours->associatedContentsTable(deleted)));
        EXPECT_EQ(theirs->folderInfo(deleted).name, ours->folderInfo(deleted).name);
        EXPECT_EQ(theirs->folderInfo(theirs->searchRoot()).name, ours->folderInfo(ours->searchRoot()).name);
    }
    // Outlook versions differ in a few template columns: ours has every column all three
    // files share, and none that none of them has.
    struct Template { Nid nid; const char* what; };
    // Each template table is read straight from its fixed NID through the NDB layer, with no store
    // opened on top.
    for (const Template& t : {Template{NID_HIERARCHY_TABLE_TEMPLATE, "hierarchy"},
                              Template{NID_CONTENTS_TABLE_TEMPLATE, "contents"},
                              Template{NID_ASSOC_CONTENTS_TABLE_TEMPLATE, "associated contents"},
                              Template{NID_SEARCH_CONTENTS_TABLE_TEMPLATE, "search contents"},
                              Template{NID_ATTACHMENT_TABLE, "attachment"},
                              Template{NID_RECIPIENT_TABLE, "recipient"},
                              Template{NID_RECEIVE_FOLDER_TABLE, "receive folder"},
                              Template{NID_OUTGOING_QUEUE_TABLE, "outgoing queue"}}) {
        SCOPED_TRACE(t.what);
        // shared becomes the intersection of the reference files' column sets, and any becomes
        // their union.
        std::set<uint32_t> shared, any;
        bool first = true;
        for (const char* name : test::kReferenceFiles) {
            auto theirs = NdbFile::open(test::referenceFile(name), false);
            std::set<uint32_t> cols = columnsOf(Table::read(theirs->readNode(t.nid)));
            any.insert(cols.begin(), cols.end());
            // The first file seeds the intersection; the erase_if after it then narrows shared to
            // columns in every file so far. Files with {A,B,C}, {A,B} and {A,D} give shared {A}
            // and any {A,B,C,D}.
            if (first) shared = cols;
            std::erase_if(shared, [&](uint32_t c) { return !cols.count(c); });
            first = false;
        }
        // ours is the store opened at the top of the test and is still open here.
        std::set<uint32_t> mine = columnsOf(Table::read(ours->ndb().readNode(t.nid)));
        for (uint32_t c : shared) EXPECT_TRUE(mine.count(c)) << "missing column " << tagText(c);
        for (uint32_t c : mine) EXPECT_TRUE(any.count(c)) << "column Outlook never writes " << tagText(c);
    }
    // The IPM subtree of a fresh store carries the standard display name.
    EXPECT_EQ("Top of Personal Folders", ours->folderInfo(ours->ipmSubtree()).name);
    // The root holds exactly three subfolders, in this order; vector equality checks both the
    // count and the order.
    EXPECT_EQ((std::vector<Nid>{ours->ipmSubtree(), ours->searchRoot(), NID_SPAM_SEARCH_FOLDER}),
              ours->subfolders(NID_ROOT_FOLDER));
}

// Structure read beside Outlook's own files: what Outlook relies on when it extends a store
// and what readers of the java-libpst family rely on when they read one.
TEST(PstStore, LaidOutAsOutlookLaysOutItsFiles) {
    // Builds a store with a nested folder tree and 1500 messages, then runs the same structural
    // checks over it and over each reference file.
    std::string ours = test::scratch("layout.pst");
    {
        auto s = PstStore::create(ours, "Layout");
        Nid bulk = s->createFolder(s->ipmSubtree(), "Bulk");
        s->createFolder(bulk, "Inner", "IPF.Contact");
        // 1500 rows are enough for this one contents table's row matrix to span more than one
        // block, and the check further down expects exactly one such table.
        for (int i = 0; i < 1500; ++i) {  // a contents table of several row-matrix blocks
            Message m = s->createMessage(bulk);
            // An empty subject: an empty string cell in the contents table.
            m.set(PidTagSubject, PropValue::unicode(i == 7 ? "" : "m" + std::to_string(i)));
            // Messages 0, 500 and 1000 get a small attachment, and message 3 gets a large one
            // below, so four messages have attachment tables.
            if (i % 500 == 0) m.addAttachment({"a.txt", base::Bytes(10, 'a'), "", {}});
            // Values too large for the heap, in the message's PC and an attachment's.
            if (i == 3) {
                m.set(PidTagBody, PropValue::unicode(std::string(5000, 'b')));
                m.addAttachment({"big.bin", base::Bytes(9000, 'c'), "", {}});
            }
            m.save();
        }
        // Committed inside the block so that the store is closed before the raw file is read
        // again.
        s->commit();
    }
    // Our file comes first; every check in the loop below applies to it and to each reference file
    // alike.
    std::vector<std::string> files = {ours};
    for (const char* name : test::kReferenceFiles) files.push_back(test::referenceFile(name));
    for (const std::string& path : files) {
        SCOPED_TRACE(path);
        // The header is read raw from the file's start, so that the per-type NID counters in rgnid
        // can be inspected.
        std::ifstream in(path, std::ios::binary);
        base::Bytes raw(kHeaderSize);
        in.read(reinterpret_cast<char*>(raw.data()), std::streamsize(raw.size()));
        Header h = parseHeader(raw);
        auto f = NdbFile::open(path, false);
        // A node's index must not exceed the header counter for its NID type. Numbering new nodes
        // from that counter relies on this.
        auto belowCounter = [&](Nid nid) {
            EXPECT_LE(nidIndex(nid), h.rgnid[nidType(nid)]) << "NID " << hex(nid);
        };
        size_t tables = 0, multiBlock = 0;
        // Outlook numbers the LTP subnodes of its property contexts from rgnid[0x1F] (0x403 to
        // 0x407 in its files); so do we.
        EXPECT_GT(h.rgnid[NID_TYPE_LTP], 0x400u);
        // Held in a std::function so that the lambda can call itself. It walks nested subnodes to
        // any depth and checks only those of LTP type.
        std::function<void(const NodeData&)> ltpBelowCounter = [&](const NodeData& d) {
            for (const auto& [sub, data] : d.subnodes) {
                if (nidType(sub) == NID_TYPE_LTP) belowCounter(sub);
                ltpBelowCounter(data);
            }
        };
        // Empty string and binary cells of tables are HNID 0 in Outlook's files, not empty
        // heap items; the checker says when they are.
        for (const Finding& finding : checkPst(path))
            EXPECT_EQ(std::string::npos, finding.message.find("empty heap item"))
                << finding.toString();
        // For each top-level node the NID itself, its attachment subnodes one level down and its
        // LTP subnodes at any depth must all stay below their counters.
        for (Nid nid : f->nodes()) {
            belowCounter(nid);
            NodeData d = f->readNode(nid);
            for (const auto& [sub, data] : d.subnodes)
                if (nidType(sub) == NID_TYPE_ATTACHMENT) belowCounter(sub);
            ltpBelowCounter(d);
            // Tables: the row index's BTH header is the heap's first allocation, TCINFO its
            // second; a row matrix in a subnode fills every block but the last.
            uint8_t t = nidType(nid);
            // Only the four folder-table node types go on to the table-layout checks.
            if (t != NID_TYPE_HIERARCHY_TABLE && t != NID_TYPE_CONTENTS_TABLE &&
                t != NID_TYPE_ASSOC_CONTENTS_TABLE && t != NID_TYPE_SEARCH_CONTENTS_TABLE)
                continue;
            Heap heap(d);
            // Heaps whose client signature is not bTypeTC are skipped rather than failed.
            if (heap.clientSig() != bTypeTC) continue;  // Outlook's search tables may be 0xAC
            // The user root, the TCINFO, must be the heap's second allocation, HID 0x40.
            EXPECT_EQ(0x40u, heap.userRoot()) << hex(nid);
            // TCINFO holds a type byte, a column count and four 2-byte offsets, so hidRowIndex
            // begins at byte 10; it must name the first allocation, 0x20.
            EXPECT_EQ(0x20u, base::le32(heap.get(heap.userRoot()).data() + 10)) << hex(nid);
            ++tables;
            // hnidRows follows at byte 14. A value of 0 means the table has no rows, and a HID
            // means the rows sit in the heap; only a subnode NID leads to the block checks.
            uint32_t hnidRows = base::le32(heap.get(heap.userRoot()).data() + 14);
            if (hnidRows == 0 || isHid(hnidRows)) continue;
            // at() throws if the named subnode is missing, and gtest reports that as a failure of
            // the test.
            const auto& blocks = d.subnodes.at(hnidRows).blocks;
            multiBlock += blocks.size() > 1;
            // Every block of the row matrix but the last must be filled to kMaxBlockData; the last
            // one may be shorter.
            for (size_t b = 0; b + 1 < blocks.size(); ++b)
                EXPECT_EQ(kMaxBlockData, blocks[b].size());
        }
        // Every file holds more than ten table-type nodes.
        EXPECT_GT(tables, 10u);
        if (path == ours) {
            // In our file only the 1500-row Bulk contents table spans more than one block.
            EXPECT_EQ(1u, multiBlock);
        }
        // Node 0xC01: a 4-byte user root at 0x20 holding the HID of its BTH header, 0x40.
        NodeData c01Node = f->readNode(0xC01);
        Heap c01(c01Node);
        EXPECT_EQ(0x20u, c01.userRoot());
        ASSERT_EQ(4u, c01.get(0x20).size());
        EXPECT_EQ(0x40u, base::le32(c01.get(0x20).data()));
        // These are the first two bytes of the BTH header: its type byte, then a key size of 16.
        EXPECT_EQ(0xB5, c01.get(0x40)[0]);
        EXPECT_EQ(16, c01.get(0x40)[1]);
        // Nodes every Outlook file has.
        for (Nid nid : {Nid(NID_SEARCH_GATHERER_DESCRIPTOR), Nid(0xE01), Nid(0xC01)})
            EXPECT_TRUE(f->hasNode(nid)) << hex(nid);
        // The name-to-ID map holds string names (java-libpst readers stop at an empty stream).
        NameToIdMap names = NameToIdMap::read(f->readNode(NID_NAME_TO_ID_MAP));
        bool strings = false;
        // Scans the whole named-ID range and stops at the first ID whose key is a string name. IDs
        // with no key are skipped.
        for (uint32_t id = kFirstNamedId; id <= kLastNamedId && !strings; ++id) {
            auto key = names.keyOf(uint16_t(id));
            strings = key && key->isString;
        }
        EXPECT_TRUE(strings);
    }
}

TEST(PstStore, AttachmentsCarryOutlooksColumnsAndShortNames) {
    struct Case {
        std::vector<std::string> names;
        std::vector<std::string> shortNames;
    };
    // Short names come from the test data: a long base is cut to six characters plus ~N, and the
    // extension to three ("Quarte~1.xls"). Names that already fit are kept ("README"). Repeated
    // names keep the first and number the rest ~2, ~3. A non-ASCII character becomes one
    // underscore, not one per byte ("r_sum_~1"), and an empty base gives "~1.pro".
    for (const Case& c : std::initializer_list<Case>{
             {{"leah_thumper.jpg"}, {"leah_t~1.jpg"}},
             {{"a.txt", "README"}, {"a.txt", "README"}},
             {{"Quarterly report 2024.xlsx"}, {"Quarte~1.xls"}},
             {{"report one.pdf", "report two.pdf"}, {"report~1.pdf", "report~2.pdf"}},
             {{"report.txt", "report.txt", "report.txt"},
              {"report.txt", "report~2.txt", "report~3.txt"}},
             {{"r\xC3\xA9sum\xC3\xA9.pdf", ".profile"}, {"r_sum_~1.pdf", "~1.pro"}},
         }) {
        SCOPED_TRACE(c.names.front());
        // Every case writes the same scratch path anew and reads it back after the store is
        // closed.
        std::string path = test::scratch("short-names.pst");
        Nid nid;
        {
            auto s = PstStore::create(path, "Names");
            Message m = s->createMessage(s->ipmSubtree());
            for (const std::string& name : c.names)
                m.addAttachment({name, base::Bytes(3, 'x'), "", {}});
            m.save();
            nid = m.nid();
            s->commit();
        }
        auto s = PstStore::open(path, false);
        Message m = s->openMessage(nid);
        NodeData node = s->ndb().readNode(nid);
        // The attachment table is read from the message's own subnode, apart from the Message API,
        // so the raw row cells can be checked.
        Table table = Table::read(node.subnodes.at(NID_ATTACHMENT_TABLE));
        ASSERT_EQ(c.names.size(), m.attachments().size());
        for (size_t i = 0; i < c.names.size(); ++i) {
            // PidTagAttachFilename carries the derived short name and PidTagAttachLongFilename the
            // name as given.
            EXPECT_EQ(c.shortNames[i], m.attachments()[i].at(PidTagAttachFilename).text());
            EXPECT_EQ(c.names[i], m.attachments()[i].at(PidTagAttachLongFilename).text());
            // The row has the columns Outlook gives an attachment table row.
            uint32_t row = table.rowIds().at(i);
            EXPECT_EQ(c.names[i], table.cell(row, PidTagDisplayName)->text());
            EXPECT_EQ(c.names[i], table.cell(row, PidTagAttachLongFilename)->text());
            // Each row carries the fixed values checked here: not hidden, attached by value, a
            // size present and a rendering position of -1.
            EXPECT_FALSE(table.cell(row, PidTagAttachmentHidden)->asBool());
            EXPECT_EQ(ATTACH_BY_VALUE, table.cell(row, PidTagAttachMethod)->asInt());
            EXPECT_TRUE(table.cell(row, PidTagAttachSize).has_value());
            EXPECT_EQ(-1, table.cell(row, PidTagRenderingPosition)->asInt());
        }
    }
}

// Designates four special folders, then reads their entry IDs back from the root and from the
// Inbox. A failed designation must leave nothing behind.
TEST(PstStore, DesignatedSpecialFoldersAreNamedOnTheRootAndTheInbox) {
    std::string path = test::scratch("special.pst");
    Nid inbox, calendar, contacts, junk;
    {
        auto s = PstStore::create(path, "Special");
        inbox = s->createFolder(s->ipmSubtree(), "Inbox");
        calendar = s->createFolder(s->ipmSubtree(), "Calendar", "IPF.Appointment");
        contacts = s->createFolder(s->ipmSubtree(), "My Contacts", "IPF.Contact");
        junk = s->createFolder(s->ipmSubtree(), "Junk", "IPF.Note");
        s->designateSpecialFolder(SpecialFolder::Calendar, calendar);
        s->designateSpecialFolder(SpecialFolder::Inbox, inbox);  // takes the calendar's too
        s->designateSpecialFolder(SpecialFolder::Contacts, contacts);
        s->designateSpecialFolder(SpecialFolder::JunkEmail, junk);
        // 0x7FFFE2 names no folder in this store, so designating it throws PstError; the checks
        // below show Tasks stays undesignated afterwards.
        EXPECT_THROW(s->designateSpecialFolder(SpecialFolder::Tasks, 0x7FFFE2), PstError);
        s->commit();
    }
    expectNoErrors(path);
    auto s = PstStore::open(path, false);
    EXPECT_EQ(calendar, s->specialFolder(SpecialFolder::Calendar));
    EXPECT_EQ(contacts, s->specialFolder(SpecialFolder::Contacts));
    EXPECT_EQ(junk, s->specialFolder(SpecialFolder::JunkEmail));
    // A special folder that was never designated resolves to NID 0.
    EXPECT_EQ(0u, s->specialFolder(SpecialFolder::Tasks));
    // The root and the Inbox carry identical entry IDs, including the calendar's, which was
    // designated before the Inbox existed as Inbox.
    for (Nid f : {NID_ROOT_FOLDER, inbox}) {
        SCOPED_TRACE(hex(f));
        const PropertyMap& p = s->folderProperties(f);
        // An expected entry ID is built from the store's record key and the folder NID, so the
        // bytes compare exactly.
        EXPECT_EQ(storeEntryId(s->recordKey(), calendar),
                  p.at(PidTagIpmAppointmentEntryId).asBytes());
        EXPECT_EQ(storeEntryId(s->recordKey(), contacts), p.at(PidTagIpmContactEntryId).asBytes());
        // Junk Email is the fifth of exactly five binaries in PidTagAdditionalRenEntryIds.
        const auto& ren = p.at(PidTagAdditionalRenEntryIds).asBinaries();
        ASSERT_EQ(5u, ren.size());
        EXPECT_EQ(storeEntryId(s->recordKey(), junk), ren[4]);
        EXPECT_FALSE(p.count(PidTagIpmTaskEntryId));
    }
}

// The receive folder table says where new mail goes. A store without an Inbox names the root
// folder for the default class "", as Outlook's near-empty stores do; with an Inbox it has the
// rows of Outlook's store with its default folders, and a store opened again finds its Inbox
// there.
TEST(PstStore, ReceiveFolderTableNamesTheInboxAsOutlooksDoes) {
    using Rows = std::vector<std::pair<std::string, Nid>>;
    // Reads the receive-folder table straight from the file as (message class, folder NID) pairs,
    // in row-ID order.
    auto rowsOf = [](const std::string& path) {
        auto f = NdbFile::open(path, false);
        Table t = Table::read(f->readNode(NID_RECEIVE_FOLDER_TABLE));
        Rows rows;
        for (uint32_t id : t.rowIds())
            rows.emplace_back(t.cell(id, PidTagMessageClass)->text(),
                              Nid(t.cell(id, PidTagReceiveFolderNid)->asInt()));
        return rows;
    };
    // The expected rows once an Inbox is designated: the default class "", "IPM" and "Report.IPM"
    // go to the Inbox, and "IPC" stays on the root.
    auto withInbox = [](Nid inbox) {
        return Rows{{"", inbox}, {"IPM", inbox}, {"Report.IPM", inbox}, {"IPC", NID_ROOT_FOLDER}};
    };
    for (const char* name : {"outlook-unicode-one-folder.pst", "outlook-sample-one-message.pst"})
        EXPECT_EQ(Rows({{"", NID_ROOT_FOLDER}}), rowsOf(test::referenceFile(name))) << name;
    const std::string outlook = test::referenceFile("outlook-contacts-calendar.pst");
    auto reference = PstStore::open(outlook, false);
    // The reference Inbox is found by name, and specialFolder must resolve to that same folder on
    // a file made by another writer.
    std::optional<Nid> outlookInbox = reference->findFolder(reference->ipmSubtree(), "Inbox");
    ASSERT_TRUE(outlookInbox.has_value());
    EXPECT_EQ(withInbox(*outlookInbox), rowsOf(outlook));
    EXPECT_EQ(*outlookInbox, reference->specialFolder(SpecialFolder::Inbox));

    std::string path = test::scratch("receive.pst");
    Nid inbox;
    {
        auto s = PstStore::create(path, "Receive");
        // This reads the file while the new store is still open and before any commit, so create
        // itself must write the one default row.
        EXPECT_EQ(Rows({{"", NID_ROOT_FOLDER}}), rowsOf(path));
        inbox = s->createFolder(s->ipmSubtree(), "Inbox");
        s->designateSpecialFolder(SpecialFolder::Inbox, inbox);
        s->commit();
    }
    // After the commit and the close, the table holds the full Inbox rows.
    EXPECT_EQ(withInbox(inbox), rowsOf(path));
    expectNoErrors(path);
    auto s = PstStore::open(path, false);
    EXPECT_EQ(inbox, s->specialFolder(SpecialFolder::Inbox));
}

TEST(PstStore, ReadsOutlookMadeFiles) {
    struct Case { const char* file; const char* folder; const char* subject; size_t messages; };
    // A null folder skips the folder lookup, and a null subject skips the subject check.
    for (const Case& c : std::initializer_list<Case>{
             {"outlook-unicode-one-folder.pst", "Folder", "Post", 1},
             {"outlook-sample-one-message.pst", nullptr, nullptr, 0},
             {"outlook-contacts-calendar.pst", "Calendar", nullptr, 1},
         }) {
        SCOPED_TRACE(c.file);
        auto s = PstStore::open(test::referenceFile(c.file), false);
        ASSERT_NE(0u, s->ipmSubtree());
        std::vector<Nid> folders = s->subfolders(s->ipmSubtree());
        EXPECT_FALSE(folders.empty());
        // Only first-level folders under the IPM subtree are walked; every message in them must
        // carry a message class.
        for (Nid f : folders) {
            for (Nid m : s->messages(f)) {
                Message msg = s->openMessage(m);
                EXPECT_TRUE(msg.get(PidTagMessageClass).has_value());
            }
        }
        if (!c.folder) continue;
        auto f = s->findFolder(s->ipmSubtree(), c.folder);
        ASSERT_TRUE(f.has_value());
        ASSERT_EQ(c.messages, s->messages(*f).size());
        if (c.subject) {
            // Outlook's subjects may start with a prefix marker (0x01 and the prefix length).
            std::string subject = s->openMessage(s->messages(*f)[0]).get(PidTagSubject)->text();
            // ends_with instead of equality, because the stored subject may begin with a prefix
            // marker.
            EXPECT_TRUE(subject.ends_with(c.subject)) << subject;
        }
    }
}

// Writes one message with both bodies, two recipients, two attachments and a named property, then
// reads every part back after the store is reopened.
TEST(PstStore, MessageRoundTrip) {
    std::string path = test::scratch("roundtrip.pst");
    Nid folder, nid;
    PropTag named;
    {
        auto s = PstStore::create(path, "Round trip");
        folder = s->createFolder(s->ipmSubtree(), "Inbox", "IPF.Note");
        Message m = s->createMessage(folder, "IPM.Note");
        m.set(PidTagSubject, PropValue::unicode("Grüße"));
        m.set(PidTagBody, PropValue::unicode("body"));
        m.setRtfBody("{\\rtf1 hi}");
        // Cc is added before To; the read-back keeps this order, so recipients()[0] is the Cc row.
        m.addRecipient({"Bob", "bob@example.com", "SMTP", RecipientType::Cc, {}});
        m.addRecipient({"Ann", "ann@example.com", "SMTP", RecipientType::To, {}});
        // 100000 bytes of pattern data, large enough to need more than one data block.
        m.addAttachment({"big.bin", pattern(100000, 3), "", {}});
        // An attachment with no data must read back as an empty binary, not as a missing property.
        m.addAttachment({"empty.txt", {}, "text/plain", {}});
        // Setting a named key returns the tag assigned to it, which the reads below use.
        named = m.set(NamedPropKey::string(PS_PUBLIC_STRINGS, "Keywords"), PropValue::mvUnicode({"a", "b"}));
        m.save();
        nid = m.nid();
        s->commit();
    }
    expectNoErrors(path);
    auto s = PstStore::open(path, false);
    EXPECT_EQ("Round trip", s->displayName());
    ASSERT_EQ(std::vector<Nid>{nid}, s->messages(folder));
    Message m = s->openMessage(nid);
    EXPECT_EQ("Grüße", m.get(PidTagSubject)->asString());
    EXPECT_EQ("{\\rtf1 hi}", m.rtfBody().value());
    ASSERT_EQ(2u, m.recipients().size());
    EXPECT_EQ(int(RecipientType::Cc), m.recipients()[0].at(PidTagRecipientType).asInt());
    // PidTagDisplayCc and PidTagDisplayTo are filled from the recipients when the message is
    // saved.
    EXPECT_EQ("Bob", m.get(PidTagDisplayCc)->asString());
    EXPECT_EQ("Ann", m.get(PidTagDisplayTo)->asString());
    ASSERT_EQ(2u, m.attachments().size());
    EXPECT_EQ(pattern(100000, 3), m.attachments()[0].at(PidTagAttachDataBinary).asBytes());
    EXPECT_TRUE(m.attachments()[1].at(PidTagAttachDataBinary).asBytes().empty());
    // The flags must be exactly read plus has-attachment; no other bit may be set.
    EXPECT_EQ(MSGFLAG_READ | MSGFLAG_HASATTACH, m.get(PidTagMessageFlags)->asInt());
    // The message size counts the 100000-byte attachment, so it must exceed it.
    EXPECT_GT(m.get(PidTagMessageSize)->asInt(), 100000);
    EXPECT_EQ(std::vector<std::string>({"a", "b"}), m.get(named)->asStrings());
    EXPECT_EQ(NamedPropKey::string(PS_PUBLIC_STRINGS, "Keywords"), s->namedPropertyKey(named.id()));
    // The contents table row mirrors the message.
    const Table& contents = s->contentsTable(folder);
    EXPECT_EQ("Grüße", contents.cell(nid, PidTagSubject)->asString());
    // Comparing the two optionals also requires that the cell is present.
    EXPECT_EQ(m.get(PidTagMessageSize), contents.cell(nid, PidTagMessageSize));
    FolderInfo info = s->folderInfo(folder);
    EXPECT_EQ(1, info.contentCount);
    EXPECT_EQ("IPF.Note", info.containerClass);
}

// A copy is the message again under a new NID in another folder, with a new search key and
// new times of writing (a creation time of the item's own stays). Its recipients, attachments
// and large values are the original's subnodes, shared in the file; a message whose context
// does not allow that in place (a search key of another size, a contents column too large for
// the heap) is read and written whole instead.
TEST(PstStore, CopiesAreTheMessageAgainSharingItsSubnodes) {
    // shared says whether the copy's subnode tree is the original's; sizeChange is the difference
    // expected in PidTagMessageSize.
    struct Case {
        const char* name;
        std::function<void(Message&)> change;
        bool shared;
        int sizeChange = 0;  // of PidTagMessageSize: a new search key of 16 bytes
    };
    const std::string longSubject(3000, 'x');  // 6,000 bytes in UTF-16: a subnode
    for (const Case& c : std::initializer_list<Case>{
             {"ordinary", [](Message&) {}, true},
             {"unread, with its own creation time",
              [](Message& m) {
                  // Flags 0 make the message unread, which tests that the unread count of the
                  // target folder follows.
                  m.set(PidTagMessageFlags, PropValue::longValue(0));
                  m.set(PidTagCreationTime, PropValue::sysTime(FileTime{130000000000000000}));
              },
              true},
             {"search key of 20 bytes",
              [](Message& m) { m.set(PidTagSearchKey, PropValue::binary(pattern(20, 1))); },
              false, -4},
             {"subject in a subnode",
              [&](Message& m) { m.set(PidTagSubject, PropValue::unicode(longSubject)); }, false},
         }) {
        SCOPED_TRACE(c.name);
        std::string path = test::scratch("copy.pst");
        Nid inbox, all, original, copy;
        {
            auto s = PstStore::create(path, "Copies");
            inbox = s->createFolder(s->ipmSubtree(), "Inbox", "IPF.Note");
            all = s->createFolder(s->ipmSubtree(), "All", "IPF.Note");
            Message m = s->createMessage(inbox, "IPM.Note");
            m.set(PidTagSubject, PropValue::unicode("Figures"));
            m.set(PidTagBody, PropValue::unicode(std::string(9000, 'b')));
            m.addRecipient({"Ann", "ann@example.com", "SMTP", RecipientType::To, {}});
            m.addAttachment({"big.bin", pattern(20000, 3), "", {}});
            m.addAttachment({"small.txt", pattern(10, 4), "text/plain", {}});
            c.change(m);
            m.save();
            original = m.nid();
            copy = s->copyMessage(original, all);
            // Equal subnode block IDs mean the copy refers to the original's subnode tree instead
            // of writing its own.
            EXPECT_EQ(c.shared,
                      s->ndb().nodeInfo(original)->bidSub == s->ndb().nodeInfo(copy)->bidSub);
            // Both an unknown message and an unknown target folder throw PstError.
            EXPECT_THROW(s->copyMessage(0x12345, all), PstError);
            EXPECT_THROW(s->copyMessage(original, 0x12342), PstError);
            s->commit();
        }
        expectNoErrors(path);
        auto s = PstStore::open(path, false);
        ASSERT_EQ(std::vector<Nid>{copy}, s->messages(all));
        Message a = s->openMessage(original), b = s->openMessage(copy);
        EXPECT_EQ(all, b.folder());
        // Drops the properties a copy is expected to change, so that everything left must match
        // exactly.
        auto lasting = [](PropertyMap m) {
            for (PropTag t : {PidTagSearchKey, PidTagCreationTime, PidTagLastModificationTime,
                              PidTagMessageSize})
                m.erase(t);
            return m;
        };
        EXPECT_EQ(lasting(a.properties()), lasting(b.properties()));
        // In the shared cases, and for the long subject, the size is unchanged: both search keys
        // are 16 bytes.
        EXPECT_EQ(a.get(PidTagMessageSize)->asInt() + c.sizeChange,
                  b.get(PidTagMessageSize)->asInt());
        EXPECT_NE(a.get(PidTagSearchKey), b.get(PidTagSearchKey));
        EXPECT_EQ(16u, b.get(PidTagSearchKey)->asBytes().size());
        EXPECT_GE(b.get(PidTagLastModificationTime)->asTime(),
                  a.get(PidTagLastModificationTime)->asTime());
        // Only the case that sets its own creation time keeps it; in every other case the copy's
        // creation time equals its modification time.
        if (std::string(c.name).find("creation") != std::string::npos)
            EXPECT_EQ(a.get(PidTagCreationTime), b.get(PidTagCreationTime));
        else
            EXPECT_EQ(b.get(PidTagLastModificationTime), b.get(PidTagCreationTime));
        EXPECT_EQ(a.recipients(), b.recipients());
        ASSERT_EQ(2u, b.attachments().size());
        for (size_t i = 0; i < 2; ++i)
            EXPECT_EQ(lasting(a.attachments()[i]), lasting(b.attachments()[i]));
        // The contents row and counts of the copy's folder are those of a message saved there.
        auto row = [&](Nid folder, Nid nid) {
            // Row ID and row version differ per row by nature, so they are removed before the rows
            // are compared.
            PropertyMap r = *s->contentsTable(folder).row(nid);
            for (PropTag t : {PidTagLtpRowId, PidTagLtpRowVer}) r.erase(t);
            return lasting(r);
        };
        EXPECT_EQ(row(inbox, original), row(all, copy));
        // The unread count follows the copied flags: 1 in the unread case and 0 in the others.
        EXPECT_EQ(s->folderInfo(inbox).unreadCount, s->folderInfo(all).unreadCount);
        EXPECT_EQ(1, s->folderInfo(all).contentCount);
    }
}

TEST(EntryId, OneOffEntryIdHoldsTerminatedUtf16Strings) {
    // MS-OXCDATA 2.2.5.1: flags 0, the one-off UID, version 0, MAPI_UNICODE, then the display
    // name, address type and address as terminated UTF-16LE.
    const base::Bytes head = {0, 0, 0, 0, 0x81, 0x2B, 0x1F, 0xA4, 0xBE, 0xA3, 0x10, 0x19,
                              0x9D, 0x6E, 0x00, 0xDD, 0x01, 0x0F, 0x54, 0x02, 0, 0, 0, 0x80};
    struct Case {
        std::string name, type, address;
        std::vector<uint16_t> units;
    };
    // units lists the expected UTF-16 code units with a 0 after each string. A character beyond
    // the BMP becomes two surrogate units, and three empty strings give three 0 units.
    for (const Case& c : std::initializer_list<Case>{
             {"Bo", "SMTP", "b@x", {'B', 'o', 0, 'S', 'M', 'T', 'P', 0, 'b', '@', 'x', 0}},
             {"J\xC3\xBCrgen \xF0\x9F\x98\x80", "EX", "",
              {'J', 0xFC, 'r', 'g', 'e', 'n', ' ', 0xD83D, 0xDE00, 0, 'E', 'X', 0, 0}},
             {"", "", "", {0, 0, 0}},
         }) {
        SCOPED_TRACE(c.name);
        base::Bytes want = head;
        // Each unit is appended low byte first, so 'B' (0x42) adds 42 00.
        for (uint16_t u : c.units) {
            want.push_back(uint8_t(u));
            want.push_back(uint8_t(u >> 8));
        }
        EXPECT_EQ(want, oneOffEntryId(c.name, c.type, c.address));
    }
}

// Named-property IDs are assigned in sequence, survive a commit and a reopen, and are never
// assigned twice for one key.
TEST(PstStore, NamedPropertiesGetStableIdsAcrossSessions) {
    std::string path = test::scratch("named.pst");
    NamedPropKey location = NamedPropKey::number(PSETID_Appointment, 0x8208);
    NamedPropKey custom = NamedPropKey::string(PS_PUBLIC_STRINGS, "X-Ostrim-Ünïcode");
    PropTag a, b;
    {
        auto s = PstStore::create(path, "Named");
        a = s->namedPropertyTag(location, PT_UNICODE);
        b = s->namedPropertyTag(custom, PT_LONG);
        EXPECT_GE(a.id(), kFirstNamedId);
        // The second new key takes the very next ID after the first.
        EXPECT_EQ(a.id() + 1, b.id());
        // Asking again for a key that is already mapped returns the same tag and takes no new ID.
        EXPECT_EQ(a, s->namedPropertyTag(location, PT_UNICODE));
        s->commit();
    }
    auto s = PstStore::open(path, true);
    EXPECT_EQ(a, s->findNamedProperty(location, PT_UNICODE));
    EXPECT_EQ(b, s->findNamedProperty(custom, PT_LONG));
    // A new key after the reopen continues right after b, so the next free ID was kept in the
    // file.
    EXPECT_EQ(b.id() + 1, s->namedPropertyTag(NamedPropKey::number(PSETID_Address, 0x8083), PT_UNICODE).id());
    // Looking up an unknown key yields an empty result rather than assigning an ID.
    EXPECT_FALSE(s->findNamedProperty(NamedPropKey::number(PSETID_Task, 1), PT_LONG));
}

TEST(PstStore, FoldersKeepTablesAndCountsInStep) {
    std::string path = test::scratch("folders.pst");
    auto s = PstStore::create(path, "Folders");
    Nid a = s->createFolder(s->ipmSubtree(), "A", "IPF.Note");
    Nid b = s->createFolder(a, "B", "IPF.Task");
    // Adding B under A sets A's has-subfolders flag; B, which has none, reports false.
    EXPECT_TRUE(s->folderInfo(a).hasSubfolders);
    EXPECT_FALSE(s->folderInfo(b).hasSubfolders);
    EXPECT_EQ(b, s->findFolder(a, "B"));
    // The name lookup is case-sensitive: "b" does not find "B".
    EXPECT_FALSE(s->findFolder(a, "b"));
    EXPECT_TRUE(s->hierarchyTable(s->ipmSubtree()).cell(a, PidTagSubfolders)->asBool());

    Message unread = s->createMessage(b, "IPM.Task");
    // Flags 0 make this message unread; the second message keeps its default flags and counts as
    // read.
    unread.set(PidTagMessageFlags, PropValue::longValue(0));
    unread.save();
    Message read = s->createMessage(b, "IPM.Task");
    read.save();
    EXPECT_EQ(2, s->folderInfo(b).contentCount);
    EXPECT_EQ(1, s->folderInfo(b).unreadCount);
    // Saving again updates the row and the counts instead of adding to them.
    unread.set(PidTagMessageFlags, PropValue::longValue(MSGFLAG_READ));
    unread.set(PidTagSubject, PropValue::unicode("done"));
    unread.save();
    EXPECT_EQ(2, s->folderInfo(b).contentCount);
    EXPECT_EQ(0, s->folderInfo(b).unreadCount);
    EXPECT_EQ(2u, s->contentsTable(b).rowCount());
    EXPECT_EQ("done", s->contentsTable(b).cell(unread.nid(), PidTagSubject)->asString());
    // The parent's hierarchy-table row for B carries the same content count as B itself.
    EXPECT_EQ(2, s->hierarchyTable(a).cell(b, PidTagContentCount)->asInt());
    s->commit();
    expectNoErrors(path);

    auto r = PstStore::open(path, false);
    EXPECT_EQ(2, r->folderInfo(b).contentCount);
    EXPECT_EQ("IPF.Task", r->folderInfo(b).containerClass);
    // A store opened with false rejects createFolder by throwing PstError.
    EXPECT_THROW(r->createFolder(a, "C"), PstError);
    // An unknown folder NID throws PstError instead of returning empty information.
    EXPECT_THROW(r->folderInfo(0x12345602), PstError);
}

TEST(PstStore, OnlyCommitsReachTheFile) {
    std::string path = test::scratch("autocommit.pst");
    Nid folder;
    {
        StoreOptions o;
        o.autoCommitInterval = 10;
        auto s = PstStore::create(path, "Auto", o);
        folder = s->createFolder(s->ipmSubtree(), "F");
        s->commit();
        // With an interval of 10, the 10th and 20th saves commit on their own; the last five saves
        // are never committed.
        for (int i = 0; i < 25; ++i) s->createMessage(folder).save();
        // Destroyed without a commit: the automatic commits after 10 and 20 messages stand.
    }
    expectNoErrors(path);
    auto s = PstStore::open(path, false);
    // The five uncommitted messages are gone, and the folder count agrees with the 20 that remain.
    EXPECT_EQ(20u, s->messages(folder).size());
    EXPECT_EQ(20, s->folderInfo(folder).contentCount);
}

// A large folder's contents table is written at each commit by reference to its blocks already
// in the file, and lets go of their rows; a message saved again after that reads its old row
// back from the file, and the table written then holds every row.
TEST(PstStore, LargeFolderTakesChangesToOldMessagesAfterCommits) {
    std::string path = test::scratch("large-folder.pst");
    Nid folder;
    std::vector<Nid> ids;
    {
        StoreOptions o;
        // An interval of 500 makes the 3000 saves commit six times along the way.
        o.autoCommitInterval = 500;
        auto s = PstStore::create(path, "Large", o);
        folder = s->createFolder(s->ipmSubtree(), "F", "IPF.Note");
        for (int i = 0; i < 3000; ++i) {
            Message m = s->createMessage(folder);
            m.set(PidTagSubject, PropValue::unicode("Bulk " + std::to_string(i)));
            m.set(PidTagMessageFlags, PropValue::longValue(MSGFLAG_READ));
            m.save();
            ids.push_back(m.nid());
        }
        s->commit();
        // After the commit the row can still be read through the in-memory table.
        EXPECT_EQ("Bulk 100", s->contentsTable(folder).cell(ids[100], PidTagSubject)->asString());
        // Changing an old message after the commit must update its row, which has to be read back
        // from the file first.
        Message old = s->openMessage(ids[100]);
        old.set(PidTagSubject, PropValue::unicode("changed"));
        old.set(PidTagMessageFlags, PropValue::longValue(0));
        old.save();
        // Ten more messages after the change make the final table hold old, changed and new rows
        // together.
        for (int i = 3000; i < 3010; ++i) {
            Message m = s->createMessage(folder);
            m.set(PidTagSubject, PropValue::unicode("Bulk " + std::to_string(i)));
            m.save();
            ids.push_back(m.nid());
        }
        s->commit();
    }
    expectNoErrors(path);
    auto s = PstStore::open(path, false);
    // The message list keeps the order of creation, both batches included.
    EXPECT_EQ(ids, s->messages(folder));
    EXPECT_EQ(3010, s->folderInfo(folder).contentCount);
    const Table& t = s->contentsTable(folder);
    // Spot checks either side of the changed row and at the ends of both batches.
    for (size_t i : {0u, 99u, 101u, 2999u, 3009u})
        EXPECT_EQ("Bulk " + std::to_string(i), t.cell(ids[i], PidTagSubject)->asString()) << i;
    EXPECT_EQ("changed", t.cell(ids[100], PidTagSubject)->asString());
}

TEST(PstStore, RejectsBadInputWithoutChangingTheMessage) {
    auto s = PstStore::create(test::scratch("bad.pst"), "Bad");
    Message m = s->createMessage(s->ipmSubtree());
    // A long value for a string property throws invalid_argument, and the next line shows the
    // message was left unchanged.
    EXPECT_THROW(m.set(PidTagSubject, PropValue::longValue(1)), std::invalid_argument);
    EXPECT_FALSE(m.get(PidTagSubject));
    // 0x4242 names no folder and no message, so both calls throw PstError.
    EXPECT_THROW(s->createMessage(0x4242), PstError);
    EXPECT_THROW(s->openMessage(0x4242), PstError);
    // Opening a file that does not exist throws PstError rather than creating one.
    EXPECT_THROW(PstStore::open(test::scratch("missing.pst"), false), PstError);
}

}  // namespace
}  // namespace pst
