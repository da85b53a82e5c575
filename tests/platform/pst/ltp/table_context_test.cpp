#include "platform/pst/ltp/table_context.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "hex.h"
#include "platform/base/tempdir.h"
#include "platform/pst/ltp/heap.h"
#include "platform/pst/ndb/ndb_check.h"
#include "platform/pst/ndb/ndb_file.h"

namespace pst {
namespace {

using base::Bytes;
using base::FormatError;

constexpr PropTag kSubject{0x0037001F};
constexpr PropTag kSize{0x0E080003};
constexpr PropTag kDelivery{0x0E060040};
constexpr PropTag kRead{0x0E69000B};
constexpr PropTag kImportance{0x00170003};
constexpr PropTag kIcon{0x10800002};
constexpr PropTag kEntryId{0x0FFF0102};

// A TC laid out by hand, its columns in an order of their own: TCINFO (0x20) with four
// columns and a 17-byte row, the row index (0x40, leaf 0x60), a two-row matrix (0x80) and one
// subject "A" (0xA0). The second row has no subject (its CEB bit is clear).
const char* kHandBuiltTc =
    "7E 00 EC 7C 20 00 00 00 00 00 00 00"
    "7C 04 10 00 10 00 10 00 11 00 40 00 00 00 80 00 00 00 00 00 00 00"
    "1F 00 37 00 08 00 04 03"
    "03 00 08 0E 0C 00 04 02"
    "03 00 F2 67 00 00 04 00"
    "03 00 F3 67 04 00 04 01"
    "B5 04 04 00 60 00 00 00"
    "05 00 00 00 01 00 00 00 10 00 00 00 00 00 00 00"
    "10 00 00 00 01 00 00 00 A0 00 00 00 64 00 00 00 F0"
    "05 00 00 00 02 00 00 00 00 00 00 00 07 00 00 00 E0"
    "41 00"
    "05 00 00 00 0C 00 42 00 4A 00 5A 00 7C 00 7E 00";

// Writes a table as the store writes a folder's contents table: into a node of a real file,
// telling the table where its blocks went, so that its next write refers to them. Blocks read
// back go through `damage` when it is set and they are among `damagedBlocks`.
class TableFile : public BlockSource {
public:
    static constexpr Nid kNid = 0x200E;

    explicit TableFile(const std::string& name) : path_(base::privateTempPath(name)) {
        ::unlink(path_.c_str());
        ndb_ = NdbFile::create(path_);
    }
    void write(Table& t) {
        ndb_->writeNode(kNid, 0, t.write());
        if (t.awaitsBlocks())
            t.wrote(*this, ndb_->dataBlocks(kNid), ndb_->dataBlocks(kNid, ltpSubnodeNid(1)));
        ndb_->commit();
    }
    NodeData stored() const { return ndb_->readNode(kNid); }
    bool clean() const { return !hasErrors(checkNdb(path_)); }
    Bytes readBlock(Bid bid) const override {
        Bytes b = ndb_->readBlock(bid);
        if (damage && std::count(damagedBlocks.begin(), damagedBlocks.end(), bid)) damage(b);
        return b;
    }
    const NdbFile& ndb() const { return *ndb_; }

    std::function<void(Bytes&)> damage;  // for the blocks in damagedBlocks
    std::vector<Bid> damagedBlocks;

private:
    std::string path_;
    std::unique_ptr<NdbFile> ndb_;
};

NodeData handBuiltTc() {
    NodeData node;
    node.blocks.push_back(fromHex(kHandBuiltTc));
    return node;
}

TEST(TableContext, ReadsAHandBuiltTable) {
    Table t = Table::read(handBuiltTc());
    EXPECT_EQ(17, t.rowSize());
    EXPECT_EQ((std::vector<uint32_t>{0x10, 0x05}), t.rowIds());
    PropertyMap first = {{PidTagLtpRowId, PropValue::longValue(0x10)},
                         {PidTagLtpRowVer, PropValue::longValue(1)},
                         {kSubject, PropValue::unicode("A")},
                         {kSize, PropValue::longValue(100)}};
    PropertyMap second = {{PidTagLtpRowId, PropValue::longValue(5)},
                          {PidTagLtpRowVer, PropValue::longValue(2)},
                          {kSize, PropValue::longValue(7)}};
    EXPECT_EQ(first, t.row(0x10));
    EXPECT_EQ(second, t.row(5));
    EXPECT_FALSE(t.cell(5, kSubject).has_value());
    // Edited and written back in the layout it was read with.
    t.setRow(0x20, {{kSubject, PropValue::unicode("B")}, {kSize, PropValue::longValue(1)}});
    EXPECT_TRUE(t.clearCell(0x10, kSize));
    Table again = Table::read(t.write());
    EXPECT_EQ(t.columns(), again.columns());
    EXPECT_EQ(t.groupEnds(), again.groupEnds());
    EXPECT_EQ((std::vector<uint32_t>{0x10, 0x05, 0x20}), again.rowIds());
    first.erase(kSize);
    EXPECT_EQ(first, again.row(0x10));
    EXPECT_EQ(second, again.row(5));
    EXPECT_EQ(PropValue::unicode("B"), again.cell(0x20, kSubject));
    EXPECT_EQ(PropValue::longValue(1), again.cell(0x20, kSize));
    // The next row version follows the highest one read.
    EXPECT_EQ(PropValue::longValue(3), again.cell(0x20, PidTagLtpRowVer));
}

TEST(TableContext, LaysOutCellsBySize) {
    Table t({kSubject, kSize, kDelivery, kRead, kIcon});
    // Row ID, row version, 8-byte, 4-byte (the subject's HNID, the size), 2-byte, 1-byte, CEB.
    EXPECT_EQ((std::array<uint16_t, 4>{24, 26, 27, 28}), t.groupEnds());
    struct Case {
        PropTag tag;
        uint16_t ibData;
        uint8_t cbData, iBit;
    };
    for (const Case& c : std::initializer_list<Case>{
             {PidTagLtpRowId, 0, 4, 0},
             {PidTagLtpRowVer, 4, 4, 1},
             {kDelivery, 8, 8, 2},
             {kSubject, 16, 4, 3},
             {kSize, 20, 4, 4},
             {kIcon, 24, 2, 5},
             {kRead, 26, 1, 6},
         }) {
        SCOPED_TRACE(tagText(c.tag));
        auto it = std::find_if(t.columns().begin(), t.columns().end(),
                               [&](const TableColumn& col) { return col.tag == c.tag; });
        ASSERT_NE(t.columns().end(), it);
        EXPECT_EQ((TableColumn{c.tag, c.ibData, c.cbData, c.iBit}), *it);
    }
    EXPECT_TRUE(std::is_sorted(t.columns().begin(), t.columns().end(),
                               [](const auto& a, const auto& b) { return a.tag < b.tag; }));
}

TEST(TableContext, RoundTripsEveryCellType) {
    Guid g;
    g.bytes[3] = 9;
    std::vector<PropValue> values = {
        PropValue::unicode("Subject \xE2\x82\xAC"),
        PropValue::longValue(-3),
        PropValue::sysTime(FileTime{0x01D2000000000000}),
        PropValue::boolean(true),
        PropValue::shortValue(-2),
        PropValue::binary(Bytes{1, 2, 3}),
        PropValue::i8(1ll << 50),
        PropValue::doubleValue(0.5),
        PropValue::clsid(g),
        PropValue::mvUnicode({"x", "y"}),
        PropValue::mvLong({4, 5}),
        PropValue::string8(Bytes{'s'}),
        PropValue::unicode(""),
        PropValue::binary(Bytes(5000, 7)),  // over 3580 bytes: a subnode
    };
    std::vector<PropTag> tags;
    PropertyMap cells;
    for (size_t i = 0; i < values.size(); ++i) {
        PropTag tag(uint16_t(0x7000 + i), values[i].type());
        tags.push_back(tag);
        cells.emplace(tag, values[i]);
    }
    Table t(tags);
    t.setRow(42, cells);
    PropertyMap sparse = {{tags[1], PropValue::longValue(8)}};
    t.setRow(7, sparse);
    // Variable cells between others: the binary grows, the multi-valued string goes.
    cells[tags[5]] = PropValue::binary(Bytes(300, 0xAB));
    EXPECT_TRUE(t.setCell(42, tags[5], cells[tags[5]]));
    cells.erase(tags[9]);
    EXPECT_TRUE(t.clearCell(42, tags[9]));
    EXPECT_TRUE(t.setCell(7, tags[12], PropValue::unicode("late")));
    NodeData node = t.write();
    Table back = Table::read(node);
    cells.emplace(PidTagLtpRowId, PropValue::longValue(42));
    cells.emplace(PidTagLtpRowVer, *t.cell(42, PidTagLtpRowVer));
    EXPECT_EQ(cells, back.row(42));
    EXPECT_EQ(PropValue::longValue(8), back.cell(7, tags[1]));
    EXPECT_FALSE(back.cell(7, tags[0]).has_value());
    EXPECT_EQ(PropValue::unicode("late"), back.cell(7, tags[12]));
    EXPECT_EQ(t.rowIds(), back.rowIds());
}

TEST(TableContext, RowMatrixMovesToASubnodeAbove3580Bytes) {
    // Rows of 9 bytes (row ID, row version, CEB): 397 rows fill 3573 bytes, 398 need 3582.
    // In the subnode each block holds 908 whole rows (8172 of 8176 bytes); a block full of rows
    // is padded with zeros to 8176 bytes as Outlook pads all but its last.
    struct Case {
        uint32_t rows;
        size_t blocks;  // 0: in the heap
    };
    for (const Case& c : std::initializer_list<Case>{
             {0, 0}, {1, 0}, {397, 0}, {398, 1}, {908, 1}, {909, 2}, {10000, 12}}) {
        SCOPED_TRACE(c.rows);
        Table t(std::vector<PropTag>{});
        for (uint32_t r = 0; r < c.rows; ++r) t.setRow(r * 2 + 1, {});
        NodeData node = t.write();
        EXPECT_EQ(c.blocks ? 1u : 0u, node.subnodes.size());
        if (c.blocks) {
            const NodeData& matrix = node.subnodes.begin()->second;
            ASSERT_EQ(c.blocks, matrix.blocks.size());
            for (size_t b = 0; b < matrix.blocks.size(); ++b) {
                size_t rows = std::min<size_t>(908, c.rows - b * 908);
                const base::Bytes& block = matrix.blocks[b];
                ASSERT_EQ(rows == 908 ? 8176 : rows * 9, block.size());
                EXPECT_TRUE(std::all_of(block.begin() + long(rows * 9), block.end(),
                                        [](uint8_t x) { return x == 0; }));
            }
        }
        Table back = Table::read(node);
        ASSERT_EQ(c.rows, back.rowCount());
        EXPECT_EQ(t.rowIds(), back.rowIds());
    }
}

TEST(TableContext, AppendsUpdatesAndRemovesRowsById) {
    Table t({kSubject, kSize});
    for (uint32_t id = 1; id <= 3000; ++id) {
        t.setRow(id, {{kSubject, PropValue::unicode("m" + std::to_string(id))},
                      {kSize, PropValue::longValue(int32_t(id))}});
    }
    for (uint32_t id = 1; id <= 3000; id += 2) EXPECT_TRUE(t.removeRow(id));  // compacts
    EXPECT_FALSE(t.removeRow(1));
    EXPECT_TRUE(t.setCell(10, kSubject, PropValue::unicode("changed")));
    EXPECT_TRUE(t.clearCell(12, kSize));
    EXPECT_FALSE(t.setCell(11, kSize, PropValue::longValue(0)));
    t.setRow(20, {{kSize, PropValue::longValue(-20)}});  // replaces: the subject goes
    t.setRow(5000, {{kSubject, PropValue::unicode("new")}});

    Table back = Table::read(t.write());
    ASSERT_EQ(1501u, back.rowCount());
    std::vector<uint32_t> ids = back.rowIds();
    EXPECT_EQ(2u, ids.front());
    EXPECT_EQ(5000u, ids.back());
    EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
    EXPECT_EQ(PropValue::unicode("changed"), back.cell(10, kSubject));
    EXPECT_FALSE(back.cell(12, kSize).has_value());
    EXPECT_EQ(PropValue::unicode("m12"), back.cell(12, kSubject));
    EXPECT_FALSE(back.cell(20, kSubject).has_value());
    EXPECT_EQ(PropValue::longValue(-20), back.cell(20, kSize));
    EXPECT_EQ(PropValue::unicode("m2998"), back.cell(2998, kSubject));
    EXPECT_FALSE(back.contains(2999));
}

// The row ID index of rows that arrive in ID order is kept in chunks of 4096 entries (and the
// slots' live flags in chunks of 65536): lookups at and between the chunk edges, of removed
// rows, of an ID removed and set again, and after clear(), in memory and written.
TEST(TableContext, FindsRowsAcrossTheIndexChunks) {
    auto id = [](uint32_t i) { return 0x200024 + 32 * i; };
    Table t({kSubject, kSize});
    const uint32_t n = 70000;
    for (uint32_t i = 0; i < n; ++i) t.setRow(id(i), {{kSize, PropValue::longValue(int32_t(i))}});
    for (uint32_t i : {4095u, 8192u, 65535u}) ASSERT_TRUE(t.removeRow(id(i)));
    t.setRow(id(8192), {{kSize, PropValue::longValue(-1)}});  // out of order now
    Table back = Table::read(t.write());
    for (const Table* table : {&t, &back}) {
        SCOPED_TRACE(table == &t ? "in memory" : "written");
        struct Case {
            uint32_t rowId;
            std::optional<int32_t> size;
        };
        for (const Case& c : std::initializer_list<Case>{
                 {id(0), 0},
                 {id(0) - 32, std::nullopt},  // before the first
                 {id(4094), 4094},
                 {id(4095), std::nullopt},  // removed, the last of a chunk
                 {id(4096), 4096},
                 {id(4096) - 1, std::nullopt},  // between two chunks
                 {id(8191), 8191},
                 {id(8192), -1},  // removed and set again
                 {id(8193), 8193},
                 {id(65535), std::nullopt},
                 {id(65536), 65536},
                 {id(n - 1), int32_t(n - 1)},
                 {id(n), std::nullopt},  // past the last
             }) {
            SCOPED_TRACE(c.rowId);
            auto cell = table->cell(c.rowId, kSize);
            ASSERT_EQ(c.size.has_value(), cell.has_value());
            if (c.size) {
                EXPECT_EQ(PropValue::longValue(*c.size), *cell);
            }
        }
        EXPECT_EQ(size_t(n - 2), table->rowCount());
    }
    EXPECT_EQ(t.rowIds(), back.rowIds());

    t.clear();
    EXPECT_FALSE(t.contains(id(0)));
    t.setRow(id(5), {{kSize, PropValue::longValue(5)}});
    t.setRow(id(3), {{kSize, PropValue::longValue(3)}});
    EXPECT_TRUE(t.contains(id(5)));
    EXPECT_TRUE(t.contains(id(3)));
    EXPECT_FALSE(t.contains(id(4)));
    EXPECT_EQ((std::vector<uint32_t>{id(5), id(3)}), Table::read(t.write()).rowIds());
}

TEST(TableContext, AppendingRowsKeepsEarlierBlocks) {
    // The NDB reuses blocks whose bytes did not change when a table is rewritten at a commit:
    // appending rows must leave the front of the heap and the row matrix as they were.
    Table t({kSubject, kSize, kEntryId});
    auto add = [&](uint32_t i) {
        t.setRow(0x200024 + 32 * i, {{kSubject, PropValue::unicode("Subject " + std::to_string(i))},
                                     {kSize, PropValue::longValue(int32_t(i))},
                                     {kEntryId, PropValue::binary(Bytes(24, uint8_t(i)))}});
    };
    for (uint32_t i = 0; i < 10000; ++i) add(i);
    NodeData before = t.write();
    for (uint32_t i = 10000; i < 10010; ++i) add(i);
    NodeData after = t.write();

    auto changed = [](const std::vector<Bytes>& a, const std::vector<Bytes>& b) {
        size_t n = 0;
        for (size_t i = 0; i < a.size(); ++i) n += i >= b.size() || a[i] != b[i];
        return n;
    };
    ASSERT_GT(before.blocks.size(), 70u);
    // Block 0 (TCINFO, fill levels), the bitmap block over the tail, and the tail that holds
    // the new cells and the row index (10,010 records, about 10 blocks).
    EXPECT_LE(changed(before.blocks, after.blocks), 14u);
    const auto& m0 = before.subnodes.at(ltpSubnodeNid(1)).blocks;
    const auto& m1 = after.subnodes.at(ltpSubnodeNid(1)).blocks;
    EXPECT_EQ(1u, changed(m0, m1));  // the last matrix block gains the rows
}

TEST(TableContext, WritingBetweenChangesGivesTheBytesOfOneWrite) {
    // A large table keeps its heap between writes; whatever happened in between, the next
    // write must hold the bytes of a table written once at the end.
    using Step = std::function<void(Table&)>;
    const Step write;  // an empty step: write the table
    auto add = [](uint32_t from, uint32_t to, size_t entrySize = 24) {
        return [=](Table& t) {
            for (uint32_t i = from; i < to; ++i) {
                t.setRow(0x200024 + 32 * i,
                         {{kSubject, PropValue::unicode("Subject " + std::to_string(i))},
                          {kSize, PropValue::longValue(int32_t(i))},
                          {kEntryId, PropValue::binary(Bytes(entrySize, uint8_t(i)))}});
            }
        };
    };
    auto id = [](uint32_t i) { return 0x200024 + 32 * i; };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"rows appended", {add(0, 500), write, add(500, 1000), write, add(1000, 1001)}},
             {"an early row replaced",
              {add(0, 1000), write, [&](Table& t) { t.setRow(id(3), {{kSize, PropValue::longValue(7)}}); },
               add(1000, 1010)}},
             {"cells set and cleared",
              {add(0, 1000), write,
               [&](Table& t) { t.setCell(id(5), kSubject, PropValue::unicode("changed")); }, write,
               [&](Table& t) { t.clearCell(id(7), kEntryId); }, add(1000, 1005)}},
             {"rows removed and compacted",
              {add(0, 3000), write,
               [&](Table& t) {
                   for (uint32_t i = 1; i < 3000; i += 2) t.removeRow(id(i));
               },
               add(3000, 3010)}},
             {"a cell too large for the heap",
              {add(0, 300), write, add(300, 301, 5000), write, add(301, 600), write,
               add(600, 601, 9000)}},
             {"an old row changed after a cell went to a subnode",
              {add(0, 300), add(300, 301, 5000), write,
               [&](Table& t) { t.setCell(id(10), kSubject, PropValue::unicode("changed")); },
               add(301, 310), write,
               [&](Table& t) { t.setRow(id(300), {{kSize, PropValue::longValue(1)}}); }}},
             {"the row matrix into a subnode and back",
              {add(0, 100), write, add(100, 300), write,
               [&](Table& t) {
                   for (uint32_t i = 0; i < 250; ++i) t.removeRow(id(i));
               },
               write, add(300, 310)}},
             {"rows appended past the heap's bitmap blocks",
              {add(0, 5000, 200), write, add(5000, 5500, 200), write, add(5500, 6500, 200), write,
               add(6500, 6510)}},
             {"an old row removed past a bitmap block",
              {add(0, 5000, 200), write, add(5000, 5010), write,
               [&](Table& t) { t.removeRow(id(4000)); }, add(5010, 5020)}},
             {"rows out of ID order, a removed ID back",
              {add(2000, 3000), add(0, 1000), write,
               [&](Table& t) {
                   t.removeRow(id(2500));
                   t.setRow(id(2500), {{kSubject, PropValue::unicode("back")}});
               },
               add(1000, 1010), write, add(3000, 3010)}},
             {"a new row replaced before the next write",
              {add(0, 300), write, add(300, 310),
               [&](Table& t) { t.setRow(id(305), {{kSubject, PropValue::unicode("again")}}); }}},
         }) {
        SCOPED_TRACE(c.name);
        // Written on its own, and through a file whose blocks the table then refers to and
        // reads back.
        for (bool throughFile : {false, true}) {
            SCOPED_TRACE(throughFile ? "through a file" : "on its own");
            Table kept({kSubject, kSize, kEntryId}), once({kSubject, kSize, kEntryId});
            std::optional<TableFile> file;
            if (throughFile) file.emplace("between-changes.pst");
            for (const Step& step : c.steps) {
                if (!step) {
                    file ? file->write(kept) : void(kept.write());
                    continue;
                }
                step(kept);
                step(once);
            }
            // Rows written before give up their own copy of their variable cells: they must
            // read back from what the table kept of its last write, or from the file.
            for (uint32_t r : once.rowIds()) ASSERT_EQ(once.row(r), kept.row(r)) << r;
            NodeData b = once.write();
            NodeData a;
            if (file) {
                file->write(kept);
                a = file->stored();
                EXPECT_TRUE(file->clean());
            } else {
                a = kept.write();
            }
            EXPECT_TRUE(a == b);
            Table back = Table::read(a);
            EXPECT_EQ(once.rowIds(), back.rowIds());
        }
    }
}

// A change to an old row brings the kept heap back to before that row's cells. The hard places:
// a row whose subject opened a heap block (a shorter one now fits the block before, which may
// have been let go, as may the bitmap block over it), and rows past the bitmap blocks.
TEST(TableContext, OldRowsChangedAtBlockStartsWriteTheBytesOfOneWrite) {
    auto id = [](uint32_t i) { return 0x200024 + 32 * i; };
    auto fill = [&](Table& t, uint32_t from, uint32_t to) {
        for (uint32_t i = from; i < to; ++i) {
            t.setRow(id(i), {{kSubject, PropValue::unicode(std::string(100 + i % 50, 's'))},
                             {kSize, PropValue::longValue(int32_t(i))},
                             {kEntryId, PropValue::binary(Bytes(24, uint8_t(i)))}});
        }
    };
    // The rows whose subject (their first variable cell) is the first allocation of a block,
    // by block.
    std::map<uint32_t, uint32_t> starts;
    {
        Table t({kSubject, kSize, kEntryId});
        fill(t, 0, 6000);
        NodeData node = t.write();
        const auto& matrix = node.subnodes.at(ltpSubnodeNid(1)).blocks;
        uint16_t at = 0;
        for (const TableColumn& c : t.columns())
            if (c.tag == kSubject) at = c.ibData;
        const size_t perBlock = kMaxBlockData / t.rowSize();
        for (uint32_t r = 0; r < 6000; ++r) {
            uint32_t hid = base::le32(matrix[r / perBlock].data() + r % perBlock * t.rowSize() + at);
            if ((hid >> 5 & 0x7FF) == 1) starts.emplace(hid >> 16, r);
        }
        ASSERT_GT(starts.rbegin()->first, 140u);
    }
    auto startFrom = [&](uint32_t block) { return starts.lower_bound(block)->second; };
    using Change = std::function<void(Table&, uint32_t)>;
    struct Case {
        const char* name;
        Change change;
    };
    // Blocks 2, 9 (block 8 is a bitmap block, let go), 137 (136 is one, still open), the last,
    // and a row inside a block.
    for (uint32_t r : {startFrom(2), startFrom(9), startFrom(137), starts.rbegin()->second,
                       startFrom(60) - 1}) {
        for (const Case& c : std::initializer_list<Case>{
                 {"a shorter subject",
                  [&](Table& t, uint32_t i) { t.setCell(id(i), kSubject, PropValue::unicode("s")); }},
                 {"a longer subject",
                  [&](Table& t, uint32_t i) {
                      t.setCell(id(i), kSubject, PropValue::unicode(std::string(1700, 'l')));
                  }},
                 {"no subject", [&](Table& t, uint32_t i) { t.clearCell(id(i), kSubject); }},
                 {"the row removed", [&](Table& t, uint32_t i) { t.removeRow(id(i)); }},
             }) {
            SCOPED_TRACE(std::string(c.name) + ", row " + std::to_string(r));
            TableFile file("old-row-changed.pst");
            Table kept({kSubject, kSize, kEntryId}), once({kSubject, kSize, kEntryId});
            fill(kept, 0, 6000);
            file.write(kept);
            fill(kept, 6000, 6050);
            file.write(kept);
            fill(once, 0, 6050);
            for (Table* t : {&kept, &once}) c.change(*t, r);
            ASSERT_EQ(once.row(id(r + 1)), kept.row(id(r + 1)));
            file.write(kept);
            for (Table* t : {&kept, &once}) fill(*t, 6050, 6060);
            file.write(kept);
            EXPECT_TRUE(file.stored() == once.write());
            for (uint32_t i : {0u, r, r + 1, 5999u, 6059u}) EXPECT_EQ(once.row(id(i)), kept.row(id(i))) << i;
        }
    }
}

// Cells and rows a table no longer holds are read back from its file; blocks that come back
// damaged fail the read or the change with FormatError and leave the table as it was.
TEST(TableContext, DamagedBlocksReadBackFailCleanly) {
    auto id = [](uint32_t i) { return 0x200024 + 32 * i; };
    // Rows of 17 bytes: row ID, version, subject HNID at 8, size, CEB.
    constexpr size_t kRow = 17, kSubjectAt = 8;
    struct Case {
        const char* name;
        bool matrix;  // damage the row matrix blocks, else the heap blocks
        std::function<void(Bytes&)> damage;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"an empty heap block", false, [](Bytes& b) { b.clear(); }},
             {"the page map outside the block", false,
              [](Bytes& b) { base::putLe16(b.data(), 0xFFF0); }},
             {"too many allocations", false,
              [](Bytes& b) { base::putLe16(b.data() + base::le16(b.data()), 0x7FF); }},
             {"an allocation past the page map", false,
              [](Bytes& b) {
                  size_t map = base::le16(b.data());
                  for (size_t k = 0; k <= base::le16(b.data() + map); ++k)
                      base::putLe16(b.data() + map + 4 + 2 * k, uint16_t(0xFFF0 - k));
              }},
             {"a short matrix block", true, [](Bytes& b) { b.pop_back(); }},
             {"matrix rows moved", true,
              [](Bytes& b) { std::rotate(b.begin(), b.begin() + kRow, b.end()); }},
             {"cells outside the heap", true,
              [](Bytes& b) {
                  for (size_t at = 0; at + kRow <= b.size(); at += kRow)
                      base::putLe32(b.data() + at + kSubjectAt, 0x7FFF0020);
              }},
         }) {
        SCOPED_TRACE(c.name);
        TableFile file("damaged-read-back.pst");
        Table t({kSubject, kSize});
        ASSERT_EQ(kRow, t.rowSize());
        for (uint32_t i = 0; i < 2000; ++i)
            t.setRow(id(i), {{kSubject, PropValue::unicode("Subject " + std::to_string(i))}});
        file.write(t);  // row 1000 and its subject are in middle blocks, let go
        file.damagedBlocks = c.matrix ? file.ndb().dataBlocks(TableFile::kNid, ltpSubnodeNid(1))
                                      : file.ndb().dataBlocks(TableFile::kNid);
        file.damage = c.damage;
        EXPECT_THROW(t.row(id(1000)), FormatError);
        EXPECT_THROW(t.cell(id(1000), kSubject), FormatError);
        EXPECT_THROW(t.setCell(id(1000), kSize, PropValue::longValue(1)), FormatError);
        EXPECT_THROW(t.removeRow(id(1000)), FormatError);
        file.damage = nullptr;
        EXPECT_EQ(PropValue::unicode("Subject 1000"), t.cell(id(1000), kSubject));
        EXPECT_TRUE(t.contains(id(1000)));
        EXPECT_TRUE(t.setCell(id(1000), kSize, PropValue::longValue(1)));
        file.write(t);
        EXPECT_EQ(PropValue::longValue(1), Table::read(file.stored()).cell(id(1000), kSize));
    }
}

// wrote() takes only the block lists of the table's last write.
TEST(TableContext, WroteRejectsListsOfAnotherWrite) {
    TableFile file("wrote-lists.pst");
    Table t({kSubject});
    for (uint32_t i = 0; i < 2000; ++i)
        t.setRow(100 + i, {{kSubject, PropValue::unicode("Subject " + std::to_string(i))}});
    NodeData first = t.write();
    EXPECT_TRUE(t.awaitsBlocks());
    EXPECT_THROW(t.wrote(file, {}, {}), std::invalid_argument);
    EXPECT_THROW(t.wrote(file, std::vector<Bid>(first.blocks.size(), 4), {}),
                 std::invalid_argument);
    EXPECT_TRUE(t.awaitsBlocks());
    Table small({kSubject});
    small.setRow(1, {{kSubject, PropValue::unicode("one")}});
    small.write();
    EXPECT_FALSE(small.awaitsBlocks());
    small.wrote(file, {}, {});  // keeps nothing between writes: ignored
}

TEST(TableContext, ClearedTableWritesLikeANewOne) {
    for (uint32_t before : {3u, 500u}) {  // a matrix in the heap, and one in a subnode
        SCOPED_TRACE(before);
        Table used({kSubject, kSize}), fresh({kSubject, kSize});
        for (uint32_t i = 0; i < before; ++i) {
            used.setRow(100 + i, {{kSubject, PropValue::unicode("old " + std::to_string(i))}});
        }
        used.write();
        used.clear();
        EXPECT_EQ(0u, used.rowCount());
        for (Table* t : {&used, &fresh}) {
            t->setRow(7, {{kSize, PropValue::longValue(7)}});
            t->setRow(8, {{kSubject, PropValue::unicode("new")}});
        }
        EXPECT_TRUE(fresh.write() == used.write());
        EXPECT_FALSE(used.contains(100));
    }
}

TEST(TableContext, HundredThousandRowContentsTable) {
    Table t({kSubject, kSize, kDelivery, kRead, kImportance, kEntryId});
    for (uint32_t i = 0; i < 100000; ++i) {
        uint32_t id = 0x200024 + 32 * i;
        Bytes entry(24, uint8_t(i));
        t.setRow(id, {{kSubject, PropValue::unicode("Message number " + std::to_string(i))},
                      {kSize, PropValue::longValue(int32_t(2048 + i))},
                      {kDelivery, PropValue::sysTime(FileTime{0x01D0000000000000ull + i})},
                      {kRead, PropValue::boolean(i % 2)},
                      {kImportance, PropValue::longValue(1)},
                      {kEntryId, PropValue::binary(entry)}});
    }
    NodeData node = t.write();
    // The variable cells take hundreds of heap blocks, past the bitmap blocks 8, 136 and 264.
    EXPECT_GT(node.blocks.size(), 264u);
    Table back = Table::read(node);
    ASSERT_EQ(100000u, back.rowCount());
    for (uint32_t i : {0u, 1u, 54321u, 99999u}) {
        SCOPED_TRACE(i);
        uint32_t id = 0x200024 + 32 * i;
        EXPECT_EQ(t.row(id), back.row(id));
        EXPECT_EQ("Message number " + std::to_string(i), back.cell(id, kSubject)->asString());
    }
    EXPECT_EQ(t.rowIds(), back.rowIds());
}

TEST(TableContext, RejectsBadCellsWithoutChangingTheRow) {
    Table t({kSubject});
    t.setRow(1, {{kSubject, PropValue::unicode("keep")}});
    EXPECT_THROW(
        t.setRow(1, {{kSubject, PropValue::unicode("x")}, {kSize, PropValue::longValue(1)}}),
        std::invalid_argument);
    EXPECT_THROW(t.setRow(1, {{kSubject, PropValue::longValue(1)}}), std::invalid_argument);
    EXPECT_THROW(t.setCell(1, kSize, PropValue::longValue(1)), std::invalid_argument);
    EXPECT_EQ(PropValue::unicode("keep"), t.cell(1, kSubject));
    EXPECT_THROW(Table({kSubject, kSubject}), std::invalid_argument);
}

// A message's or folder's properties become its row: the columns' values are taken, the rest
// ignored, the row ID and version stay the table's own, and a column value of the wrong type
// still fails without changing the row.
TEST(TableContext, RowFromPropertiesTakesOnlyTheColumns) {
    Table t({kSubject, kSize, kEntryId});
    PropertyMap props = {
        {kSubject, PropValue::unicode("Hello")},
        {kEntryId, PropValue::binary(Bytes{1, 2, 3})},
        {kImportance, PropValue::longValue(2)},  // not a column
        {PropTag(0x1000001F), PropValue::unicode("a body that stays out of the table")},
        {PidTagLtpRowId, PropValue::longValue(99)},
        {PidTagLtpRowVer, PropValue::longValue(1234)},
    };
    t.setRowFromProperties(7, props);
    t.setRowFromProperties(8, props);
    auto row = t.row(7);
    ASSERT_TRUE(row);
    EXPECT_EQ(4u, row->size());
    EXPECT_EQ(PropValue::unicode("Hello"), row->at(kSubject));
    EXPECT_EQ(PropValue::binary(Bytes{1, 2, 3}), row->at(kEntryId));
    EXPECT_EQ(PropValue::longValue(7), row->at(PidTagLtpRowId));
    EXPECT_NE(t.cell(7, PidTagLtpRowVer), t.cell(8, PidTagLtpRowVer));
    EXPECT_FALSE(t.cell(7, kSize));

    props[kSize] = PropValue::unicode("not a number");
    EXPECT_THROW(t.setRowFromProperties(7, props), std::invalid_argument);
    EXPECT_EQ(row, t.row(7));
    EXPECT_EQ(row, Table::read(t.write()).row(7));
}

TEST(TableContext, ReaderRejectsCorruptTables) {
    struct Case {
        const char* name;
        std::function<void(NodeData&)> corrupt;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"not a table", [](NodeData& n) { n.blocks[0][3] = bTypePC; }},
             {"TCINFO signature", [](NodeData& n) { n.blocks[0][12] = 0x7D; }},
             {"more columns than TCINFO holds", [](NodeData& n) { n.blocks[0][13] = 9; }},
             {"group ends out of order", [](NodeData& n) { n.blocks[0][14] = 0x20; }},
             {"CEB too small", [](NodeData& n) { n.blocks[0][20] = 0x10; }},
             {"column past the row data", [](NodeData& n) { n.blocks[0][38] = 0x0E; }},
             {"column bit outside the CEB", [](NodeData& n) { n.blocks[0][41] = 0x08; }},
             {"variable column not 4 bytes", [](NodeData& n) { n.blocks[0][40] = 2; }},
             {"no row ID column", [](NodeData& n) { n.blocks[0][52] = 0xF4; }},
             {"row index beyond the matrix", [](NodeData& n) { n.blocks[0][78] = 2; }},
             {"two IDs on one row", [](NodeData& n) { n.blocks[0][78] = 0; }},
             {"subject HID outside the heap", [](NodeData& n) { n.blocks[0][98] = 0xC0; }},
             {"matrix subnode missing", [](NodeData& n) { n.blocks[0][26] = 0x3F; }},
         }) {
        SCOPED_TRACE(c.name);
        NodeData node = handBuiltTc();
        c.corrupt(node);
        EXPECT_THROW(
            {
                Table t = Table::read(node);
                for (uint32_t id : t.rowIds()) t.row(id);
            },
            FormatError);
    }
}

}  // namespace
}  // namespace pst
