#pragma once
// Table context (TC): TCINFO with its column descriptions, a row index BTH (row ID -> row
// index) and the row matrix, in the heap or, when larger than one allocation, in a subnode whose
// blocks each hold whole rows. MS-PST 2.3.4
#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/pst/ltp/heap.h"
#include "platform/pst/ltp/prop_value.h"
#include "platform/pst/ltp/property_context.h"
#include "platform/pst/ndb/node_data.h"

namespace pst {

// TCOLDESC, MS-PST 2.3.4.2: where a column's cell sits in a row and which bit of the cell
// existence bitmap (CEB) says that it is set.
struct TableColumn {
    PropTag tag;
    uint16_t ibData = 0;
    uint8_t cbData = 0;
    uint8_t iBit = 0;
    bool operator==(const TableColumn&) const = default;
};

// Where a table reads back the blocks of its last write that it no longer holds: the file the
// table was written to (the store implements it over NdbFile::readBlock).
class BlockSource {
public:
    virtual ~BlockSource() = default;
    // The decoded data of block `bid`; throws when it cannot be read.
    virtual base::Bytes readBlock(Bid bid) const = 0;
};

// A sequence that grows in chunks of N elements (N a power of two): appending never moves what
// is there, and the room taken is at most one chunk more than the elements, where a vector's
// doubling holds up to twice them and three times while it moves them. The first chunk grows as
// it fills, so that a small table stays small; the later ones are allocated at their size.
template <class T, size_t N>
class ChunkedVector {
    static_assert(N > 0 && (N & (N - 1)) == 0);

public:
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    T& operator[](size_t i) { return chunks_[i / N][i % N]; }
    const T& operator[](size_t i) const { return chunks_[i / N][i % N]; }
    const T& back() const { return (*this)[size_ - 1]; }
    void push_back(const T& value) {
        if (size_ / N == chunks_.size()) {
            chunks_.emplace_back();
            if (chunks_.size() > 1) chunks_.back().reserve(N);
        }
        std::vector<T>& c = chunks_.back();
        if (c.size() == c.capacity()) c.reserve(std::min(N, std::max<size_t>(16, 2 * c.size())));
        c.push_back(value);
        ++size_;
    }
    // Empties the sequence; the first chunk keeps its room for the next elements.
    void clear() {
        chunks_.resize(std::min<size_t>(chunks_.size(), 1));
        if (!chunks_.empty()) chunks_[0].clear();
        size_ = 0;
    }
    // The position of the first element not less than `value` in a sorted sequence.
    size_t lowerBound(const T& value) const {
        if (size_ == 0) return 0;  // a cleared sequence keeps one empty chunk
        auto chunk = std::partition_point(chunks_.begin(), chunks_.end(),
                                          [&](const std::vector<T>& c) { return c.back() < value; });
        if (chunk == chunks_.end()) return size_;
        return size_t(chunk - chunks_.begin()) * N +
               size_t(std::lower_bound(chunk->begin(), chunk->end(), value) - chunk->begin());
    }

private:
    std::vector<std::vector<T>> chunks_;
    size_t size_ = 0;
};

// A table held in memory in its row-matrix form, so that writing it is one linear pass. Rows keep
// their order; set, update and remove by row ID are O(1) on average.
class Table {
public:
    // A table with `columns`; PidTagLtpRowId and PidTagLtpRowVer are added when missing.
    // Cells of up to 8 bytes sit in the row; strings, binaries, GUIDs and multi-valued cells
    // are 4-byte HNIDs. Throws std::invalid_argument for a repeated tag or over 255 columns.
    explicit Table(const std::vector<PropTag>& columns);

    // Reads a TC node; structural faults throw base::FormatError.
    static Table read(const NodeData& node);
    // The TC node. Variable cells over kMaxHeapAlloc bytes and a row matrix over one allocation
    // go to subnodes (NID_TYPE_LTP). A table whose row matrix is in a subnode keeps the heap
    // with its rows' variable cells between writes, so that a table that grows at its end
    // (a folder's contents table from commit to commit) places only its new rows' cells; the
    // bytes are those of a write from scratch. Not safe to call from two threads at once.
    // After wrote(), the blocks of the last write that no later write can change come as
    // references (NodeData::sameAs) instead of bytes.
    NodeData write() const;
    // Tells the table where the node write() returned last was stored: the BIDs of its data
    // blocks and of its row matrix subnode's (NdbFile::dataBlocks), and the file to read them
    // back from, which must outlive the table's use of them. The table then lets go of the
    // heap blocks that no later write can change (reading a cell in them goes to `source`), and
    // its next write() refers to them and to the complete matrix blocks whose rows did not
    // change. Call it right after the write succeeded and before the table changes; a table
    // that keeps nothing between writes ignores it. Throws std::invalid_argument when the lists
    // cannot be those of the last write; the table is then unchanged.
    void wrote(const BlockSource& source, const std::vector<Bid>& heapBlocks,
               const std::vector<Bid>& matrixBlocks);
    // Whether wrote() would use the BIDs of the last write (so that a caller can skip finding
    // them).
    bool awaitsBlocks() const { return written_ && written_->awaitingBlocks; }

    // In TCOLDESC order (by tag).
    const std::vector<TableColumn>& columns() const { return columns_; }
    bool hasColumn(PropTag tag) const { return columnOf(tag) >= 0; }
    // TCINFO.rgib: ends of the 8/4-byte, 2-byte and 1-byte groups, and of the CEB (row size).
    const std::array<uint16_t, 4>& groupEnds() const { return rgib_; }
    uint16_t rowSize() const { return rgib_[3]; }
    size_t rowCount() const { return rows_; }

    // Replaces the row `rowId` with `cells`, or appends it. Cells are validated before anything
    // changes: a tag that is not a column, or a value whose type differs from its column's,
    // throws std::invalid_argument. PidTagLtpRowId is always the row ID; PidTagLtpRowVer is
    // taken from `cells` when given.
    void setRow(uint32_t rowId, const PropertyMap& cells);
    // setRow with those of `props` whose tags are columns (PidTagLtpRowId and PidTagLtpRowVer
    // excepted); the others are ignored. Spares the caller a copy of the matching values.
    void setRowFromProperties(uint32_t rowId, const PropertyMap& props);
    // Sets or clears one cell of an existing row; false when the row does not exist.
    bool setCell(uint32_t rowId, PropTag tag, const PropValue& value);
    bool clearCell(uint32_t rowId, PropTag tag);
    bool removeRow(uint32_t rowId);
    // Removes every row and restarts the row versions; the layout and the memory stay, for a
    // table that is filled and written again and again (a message's recipient table).
    void clear();

    bool contains(uint32_t rowId) const { return slotOf(rowId) >= 0; }
    // The row's set cells, PidTagLtpRowId and PidTagLtpRowVer included. A row that the table
    // let go after wrote() is read back from the file (a damaged block there throws
    // base::FormatError, errors of the BlockSource pass through); so are the rows a change of
    // an earlier row (setRow, setCell, clearCell, removeRow) needs. Reading is therefore not
    // safe from two threads at once either.
    std::optional<PropertyMap> row(uint32_t rowId) const;
    std::optional<PropValue> cell(uint32_t rowId, PropTag tag) const;
    // Row IDs in row order.
    std::vector<uint32_t> rowIds() const;

private:
    Table() = default;
    // The columns_ index of `tag`, or -1.
    int columnOf(PropTag tag) const {
        auto it = std::lower_bound(columnIndex_.begin(), columnIndex_.end(),
                                   std::pair<uint32_t, uint16_t>(tag.value, 0));
        return it != columnIndex_.end() && it->first == tag.value ? int(it->second) : -1;
    }
    void initLayout();
    uint32_t appendSlot();
    // The slot of a live row, or -1.
    long slotOf(uint32_t rowId) const;
    void indexRow(uint32_t rowId, uint32_t slot);
    void unindexRow(uint32_t rowId);
    // (row ID, slot) of the live rows, by slot.
    std::vector<std::pair<uint32_t, uint32_t>> rowsBySlot() const;
    // A slot's row as the row matrix stores it, and its variable cells (see var below); a
    // chunk let go after wrote() is read back first.
    uint8_t* rowData(size_t slot) const {
        Chunk& c = chunks_[slot / chunkRows_];
        if (c.fixed.empty()) loadChunk(slot / chunkRows_);
        return c.fixed.data() + slot % chunkRows_ * rowSize();
    }
    std::string& varOf(size_t slot) const {
        Chunk& c = chunks_[slot / chunkRows_];
        if (c.fixed.empty()) loadChunk(slot / chunkRows_);
        return c.var[slot % chunkRows_];
    }
    void loadChunk(size_t k) const;
    void writeCell(uint32_t slot, size_t col, const PropValue& value);
    void compact();
    // Brings the kept layout back to before `slot`'s cells when `slot`, whose cells it holds,
    // changes.
    void changedSlot(size_t slot) {
        if (released(slot)) cutKept(slot);
    }
    // The kept layout as it was before the cells of `slot` were placed: the slots from it on
    // get their variable cells back and the next write places them again.
    void cutKept(size_t slot) const;
    // A slot whose variable cells the kept heap holds: its own copy of them (Chunk::var) is given up.
    bool released(size_t slot) const { return written_ && slot < written_->slots; }
    // A variable cell of a released slot, from the kept heap or its subnode; empty when unset.
    base::Bytes keptCell(size_t slot, size_t col) const;
    // An allocation of a kept heap block that was let go after wrote(), read back from the file.
    base::Bytes readBackCell(Hid hid) const;
    // Gives the released slots their variable cells back, then forgets the kept heap.
    void dropKept() const;
    bool cellSet(const uint8_t* row, const TableColumn& c) const {
        return row[rgib_[2] + c.iBit / 8] & (0x80 >> (c.iBit % 8));
    }
    PropValue decodeCell(uint32_t slot, size_t col) const;
    template <class Column>
    void storeRow(uint32_t rowId, const PropertyMap& cells, Column column);

    std::vector<TableColumn> columns_;
    std::array<uint16_t, 4> rgib_{};
    // (tag, columns_ index) sorted by tag: a table is copied per message (recipients), and a
    // flat index copies in one allocation where a hash map takes one per column.
    std::vector<std::pair<uint32_t, uint16_t>> columnIndex_;
    std::vector<int> varIndex_;                         // per column: variable cell number or -1
    size_t varCount_ = 0;
    size_t rowIdCol_ = 0, rowVerCol_ = 0;

    // Slot storage in chunks of chunkRows_ slots, the rows of one row matrix block: `fixed`
    // holds each slot's row as the row matrix stores it (variable cells' HNIDs are filled in by
    // write()), `var` each slot's encoded variable cells in one string, empty for the slots
    // whose cells the kept heap holds (see released()). After wrote(), the chunks of complete
    // matrix blocks are let go (both empty) and read back from the file when needed.
    struct Chunk {
        std::vector<uint8_t> fixed;
        std::vector<std::string> var;
    };
    mutable std::vector<Chunk> chunks_;
    size_t chunkRows_ = 1;
    ChunkedVector<uint8_t, 65536> live_;
    size_t slots_ = 0, rows_ = 0;
    // Row ID -> slot. While rows arrive in row ID order (a folder's messages), a vector sorted
    // by both row ID and slot: 8 bytes a row. Rows that come out of order go to the hash map.
    // A removed row's entry stays in the vector (its slot is dead) until compact().
    ChunkedVector<std::pair<uint32_t, uint32_t>, 4096> ordered_;
    std::unordered_map<uint32_t, uint32_t> others_;
    uint32_t version_ = 0;

    // What write() keeps of a large table: the heap up to the variable cells of the first
    // `slots` slots (their HNIDs are in those rows), and the cells it put in subnodes.
    struct Written {
        explicit Written(uint8_t clientSig) : heap(clientSig) {}
        HeapWriter heap;
        Hid info = 0, rowIndexHeader = 0;
        size_t slots = 0;
        uint32_t nextSubnode = 1;
        std::map<Nid, NodeData> bigCells;
        // Filled by wrote(): the file, the BIDs of the heap blocks the writer let go (by block
        // index) and of the complete row matrix blocks whose rows have not changed since
        // (chunk k is matrix block k when every slot written is a row).
        const BlockSource* source = nullptr;
        std::vector<Bid> heapBlocks, matrixBlocks;
        size_t writtenRows = 0;  // rows of the last write()
        bool awaitingBlocks = false;
        // The heap block read back last: a table's cells are read in heap order.
        Bid readBid = 0;
        base::Bytes readBytes;
    };
    mutable std::optional<Written> written_;
};

}  // namespace pst
