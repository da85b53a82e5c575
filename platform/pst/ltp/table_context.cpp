#include "platform/pst/ltp/table_context.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "platform/pst/ltp/bth.h"
#include "platform/pst/ltp/heap.h"

namespace pst {

using base::ByteView;
using base::FormatError;

namespace {

constexpr size_t kTcInfoSize = 22;  // before rgTCOLDESC
constexpr size_t kColDescSize = 8;
constexpr size_t kMaxColumns = 255;
constexpr size_t kCompactAfter = 1024;  // removed slots tolerated before compacting

// Cells of up to 8 bytes are stored in the row; the rest as an HNID. MS-PST 2.3.4.4.1
bool isVariableCell(PropType t) {
    size_t n = fixedSize(t);
    return n == 0 || n > 8;
}
uint8_t cellSize(PropType t) {
    return isVariableCell(t) ? 4 : uint8_t(fixedSize(t));
}

thread_local base::Bytes scratch;

std::string hnidText(uint32_t hnid) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%X", hnid);
    return b;
}

// A slot's variable cells live in one string, each as a LEB128 length and its bytes, in
// variable-column order: one allocation a row instead of one a cell.
void appendVarCell(std::string& blob, const uint8_t* data, size_t size) {
    size_t n = size;
    do {
        blob.push_back(char((n & 0x7F) | (n > 0x7F ? 0x80 : 0)));
        n >>= 7;
    } while (n);
    blob.append(reinterpret_cast<const char*>(data), size);
}

// Start and size of cell `k` within `blob`.
std::pair<size_t, size_t> locateVarCell(const std::string& blob, size_t k) {
    size_t at = 0;
    for (size_t i = 0;; ++i) {
        size_t size = 0;
        for (int shift = 0;; shift += 7) {
            uint8_t b = uint8_t(blob[at++]);
            size |= size_t(b & 0x7F) << shift;
            if (!(b & 0x80)) break;
        }
        if (i == k) return {at, size};
        at += size;
    }
}

// The cell at `at` in `blob`; moves `at` to the next one.
ByteView nextVarCell(const std::string& blob, size_t& at) {
    size_t size = 0;
    for (int shift = 0;; shift += 7) {
        uint8_t b = uint8_t(blob[at++]);
        size |= size_t(b & 0x7F) << shift;
        if (!(b & 0x80)) break;
    }
    ByteView cell(reinterpret_cast<const uint8_t*>(blob.data()) + at, size);
    at += size;
    return cell;
}

ByteView varCell(const std::string& blob, size_t k) {
    auto [at, size] = locateVarCell(blob, k);
    return ByteView(reinterpret_cast<const uint8_t*>(blob.data()) + at, size);
}

void replaceVarCell(std::string& blob, size_t varCount, size_t k, const uint8_t* data,
                    size_t size) {
    std::string out;
    for (size_t i = 0; i < varCount; ++i) {
        if (i == k) {
            appendVarCell(out, data, size);
        } else {
            ByteView cell = varCell(blob, i);
            appendVarCell(out, cell.data(), cell.size());
        }
    }
    blob.swap(out);
}

std::string emptyVarCells(size_t varCount) {
    return std::string(varCount, '\0');
}

}  // namespace

Table::Table(const std::vector<PropTag>& tags) {
    std::vector<PropTag> all = {PidTagLtpRowId, PidTagLtpRowVer};
    for (PropTag t : tags) {
        if (t == PidTagLtpRowId || t == PidTagLtpRowVer) continue;
        if (std::find(all.begin(), all.end(), t) != all.end()) {
            throw std::invalid_argument("column " + tagText(t) + " appears twice");
        }
        all.push_back(t);
    }
    if (all.size() > kMaxColumns) throw std::invalid_argument("a table holds at most 255 columns");
    // Row ID and version first, then the 8-, 4-, 2- and 1-byte cells, then the CEB.
    // MS-PST 2.3.4.4.1
    uint16_t offset = 0;
    uint8_t bit = 0;
    auto place = [&](PropTag t) {
        columns_.push_back({t, offset, cellSize(t.type()), bit++});
        offset = uint16_t(offset + cellSize(t.type()));
    };
    place(all[0]);
    place(all[1]);
    for (uint8_t size : {8, 4, 2, 1}) {
        for (size_t i = 2; i < all.size(); ++i) {
            if (cellSize(all[i].type()) == size) place(all[i]);
        }
        if (size == 4) rgib_[0] = offset;
        if (size == 2) rgib_[1] = offset;
        if (size == 1) rgib_[2] = offset;
    }
    rgib_[3] = uint16_t(offset + (all.size() + 7) / 8);
    std::sort(columns_.begin(), columns_.end(),
              [](const TableColumn& a, const TableColumn& b) { return a.tag < b.tag; });
    initLayout();
}

void Table::initLayout() {
    columnIndex_.clear();
    columnIndex_.reserve(columns_.size());
    varIndex_.assign(columns_.size(), -1);
    varCount_ = 0;
    rowVerCol_ = columns_.size();
    rowIdCol_ = columns_.size();
    for (size_t i = 0; i < columns_.size(); ++i) {
        const TableColumn& c = columns_[i];
        columnIndex_.emplace_back(c.tag.value, uint16_t(i));
        if (isVariableCell(c.tag.type())) varIndex_[i] = int(varCount_++);
        if (c.tag == PidTagLtpRowId) rowIdCol_ = i;
        if (c.tag == PidTagLtpRowVer) rowVerCol_ = i;
    }
    std::sort(columnIndex_.begin(), columnIndex_.end());
    for (size_t i = 1; i < columnIndex_.size(); ++i) {
        if (columnIndex_[i].first == columnIndex_[i - 1].first) {
            throw FormatError("column " + tagText(PropTag(columnIndex_[i].first)) +
                              " appears twice");
        }
    }
    if (rowIdCol_ == columns_.size() || columns_[rowIdCol_].cbData != 4) {
        throw FormatError("the table has no row ID column");
    }
    chunkRows_ = kMaxBlockData / rowSize();
}

uint32_t Table::appendSlot() {
    const size_t k = slots_ / chunkRows_;
    if (k == chunks_.size()) {
        Chunk& c = chunks_.emplace_back();
        // Tables of one chunk (most of them) grow as they fill; a large table's chunks are
        // allocated at their size once.
        if (chunks_.size() > 1) {
            c.fixed.reserve(chunkRows_ * rowSize());
            c.var.reserve(chunkRows_);
        }
    }
    Chunk& c = chunks_[k];
    c.fixed.resize(c.fixed.size() + rowSize(), 0);
    c.var.push_back(emptyVarCells(varCount_));
    live_.push_back(1);
    ++rows_;
    return uint32_t(slots_++);
}

long Table::slotOf(uint32_t rowId) const {
    if (!others_.empty()) {
        auto it = others_.find(rowId);
        if (it != others_.end()) return long(it->second);
    }
    const size_t at = ordered_.lowerBound(std::pair<uint32_t, uint32_t>(rowId, 0));
    if (at == ordered_.size()) return -1;
    auto [id, slot] = ordered_[at];
    if (id != rowId || !live_[slot]) return -1;
    return long(slot);
}

void Table::indexRow(uint32_t rowId, uint32_t slot) {
    if (ordered_.empty() || rowId > ordered_.back().first) {
        ordered_.push_back({rowId, slot});
    } else {
        others_.emplace(rowId, slot);
    }
}

void Table::unindexRow(uint32_t rowId) {
    others_.erase(rowId);  // an entry in ordered_ goes with its dead slot
}

std::vector<std::pair<uint32_t, uint32_t>> Table::rowsBySlot() const {
    std::vector<std::pair<uint32_t, uint32_t>> out;
    out.reserve(rows_);
    for (size_t i = 0; i < ordered_.size(); ++i)
        if (auto [id, slot] = ordered_[i]; live_[slot]) out.emplace_back(id, slot);
    if (!others_.empty()) {
        out.insert(out.end(), others_.begin(), others_.end());
        std::sort(out.begin(), out.end(),
                  [](const auto& a, const auto& b) { return a.second < b.second; });
    }
    return out;
}

void Table::loadChunk(size_t k) const {
    const Written& w = *written_;
    // A complete block, padded to the full block size.
    const size_t size = kMaxBlockData;
    base::Bytes b = w.source->readBlock(w.matrixBlocks.at(k));
    if (b.size() != size) {
        throw FormatError("row matrix block " + std::to_string(k) + " read back: " +
                          std::to_string(b.size()) + " bytes instead of " + std::to_string(size));
    }
    // Every row must be the one the index holds there, its variable cells in the kept heap or
    // its subnodes: nothing damaged is taken in.
    for (size_t r = 0; r < chunkRows_; ++r) {
        const size_t slot = k * chunkRows_ + r;
        if (!live_[slot]) continue;
        const uint8_t* row = b.data() + r * rowSize();
        auto bad = [&](const std::string& what) {
            return FormatError("row matrix block " + std::to_string(k) + " read back: row " +
                               std::to_string(r) + " " + what);
        };
        if (slotOf(base::le32(row + columns_[rowIdCol_].ibData)) != long(slot))
            throw bad("is not the row kept there");
        for (size_t col = 0; col < columns_.size(); ++col) {
            if (varIndex_[col] < 0 || !cellSet(row, columns_[col])) continue;
            uint32_t hnid = base::le32(row + columns_[col].ibData);
            bool known =
                hnid == 0 || (isHid(hnid) ? (hnid >> 16) < w.heap.blockCount() && (hnid & 0xFFE0)
                                          : w.bigCells.count(hnid) != 0);
            if (!known) throw bad("has a cell outside the table: " + hnidText(hnid));
        }
    }
    Chunk& c = chunks_[k];
    c.fixed.assign(b.begin(), b.end());
    c.var.assign(chunkRows_, std::string());
}

void Table::writeCell(uint32_t slot, size_t col, const PropValue& value) {
    const TableColumn& c = columns_[col];
    uint8_t* row = rowData(slot);
    if (varIndex_[col] >= 0) {
        scratch.clear();
        value.encodeTo(scratch);
        replaceVarCell(varOf(slot), varCount_, size_t(varIndex_[col]), scratch.data(),
                       scratch.size());
    } else {
        // A fixed cell's value has the column's type (the callers check it): no buffer needed.
        uint8_t cell[16];
        size_t n = value.encodeFixedTo(cell);
        std::memset(row + c.ibData, 0, c.cbData);
        std::memcpy(row + c.ibData, cell, std::min<size_t>(n, c.cbData));
    }
    row[rgib_[2] + c.iBit / 8] |= uint8_t(0x80 >> (c.iBit % 8));
}

void Table::setRow(uint32_t rowId, const PropertyMap& cells) {
    storeRow(rowId, cells, [this](PropTag tag) {
        int col = columnOf(tag);
        if (col < 0) throw std::invalid_argument("the table has no column " + tagText(tag));
        return col;
    });
}

void Table::setRowFromProperties(uint32_t rowId, const PropertyMap& props) {
    storeRow(rowId, props,
             [this](PropTag tag) { return tag == PidTagLtpRowVer ? -1 : columnOf(tag); });
}

// Stores the cells of `cells` for which `column` gives a column (-1 skips a cell). Everything is
// checked before the row changes.
template <class Column>
void Table::storeRow(uint32_t rowId, const PropertyMap& cells, Column column) {
    thread_local std::vector<std::pair<size_t, const PropValue*>> picked;
    picked.clear();
    bool hasVersion = false;
    for (const auto& [tag, value] : cells) {
        int col = column(tag);
        if (col < 0) continue;
        if (value.type() != tag.type()) {
            throw std::invalid_argument("column " + tagText(tag) + " given a value of type " +
                                        typeName(value.type()));
        }
        hasVersion |= tag == PidTagLtpRowVer;
        if (tag != PidTagLtpRowId) picked.emplace_back(size_t(col), &value);
    }
    uint32_t slot;
    if (long found = slotOf(rowId); found >= 0) {
        slot = uint32_t(found);
        changedSlot(slot);
        std::memset(rowData(slot), 0, rowSize());
    } else {
        slot = appendSlot();
        indexRow(rowId, slot);
    }
    uint8_t* row = rowData(slot);
    auto putCount = [&](size_t col, uint32_t v) {
        base::putLe32(row + columns_[col].ibData, v);
        row[rgib_[2] + columns_[col].iBit / 8] |= uint8_t(0x80 >> (columns_[col].iBit % 8));
    };
    putCount(rowIdCol_, rowId);
    if (rowVerCol_ < columns_.size() && !hasVersion) putCount(rowVerCol_, ++version_);
    // Fixed cells in place; the variable ones gathered and stored in one go.
    thread_local std::vector<const PropValue*> variable;
    variable.assign(varCount_, nullptr);
    for (auto [col, value] : picked) {
        if (int k = varIndex_[col]; k >= 0) {
            variable[size_t(k)] = value;
            row[rgib_[2] + columns_[col].iBit / 8] |= uint8_t(0x80 >> (columns_[col].iBit % 8));
        } else {
            writeCell(slot, col, *value);
        }
    }
    // Built aside and copied in, so that the slot's string is allocated at its size once.
    thread_local std::string blob;
    blob.clear();
    for (const PropValue* v : variable) {
        if (v && (v->type() == PT_BINARY || v->type() == PT_STRING8)) {
            appendVarCell(blob, v->asBytes().data(), v->asBytes().size());
            continue;
        }
        scratch.clear();
        if (v) v->encodeTo(scratch);
        appendVarCell(blob, scratch.data(), scratch.size());
    }
    varOf(slot).assign(blob);
}

bool Table::setCell(uint32_t rowId, PropTag tag, const PropValue& value) {
    int col = columnOf(tag);
    if (col < 0) throw std::invalid_argument("the table has no column " + tagText(tag));
    if (value.type() != tag.type() || tag == PidTagLtpRowId) {
        throw std::invalid_argument("column " + tagText(tag) + " cannot take this value");
    }
    long slot = slotOf(rowId);
    if (slot < 0) return false;
    changedSlot(size_t(slot));
    writeCell(uint32_t(slot), size_t(col), value);
    return true;
}

bool Table::clearCell(uint32_t rowId, PropTag tag) {
    int col = columnOf(tag);
    if (col < 0 || tag == PidTagLtpRowId) {
        throw std::invalid_argument("column " + tagText(tag) + " cannot be cleared");
    }
    long slot = slotOf(rowId);
    if (slot < 0) return false;
    changedSlot(size_t(slot));
    const TableColumn& c = columns_[size_t(col)];
    uint8_t* row = rowData(size_t(slot));
    std::memset(row + c.ibData, 0, c.cbData);
    row[rgib_[2] + c.iBit / 8] &= uint8_t(~(0x80 >> (c.iBit % 8)));
    if (int k = varIndex_[size_t(col)]; k >= 0) {
        replaceVarCell(varOf(size_t(slot)), varCount_, size_t(k), nullptr, 0);
    }
    return true;
}

bool Table::removeRow(uint32_t rowId) {
    long found = slotOf(rowId);
    if (found < 0) return false;
    uint32_t slot = uint32_t(found);
    changedSlot(slot);
    unindexRow(rowId);
    std::string().swap(varOf(slot));
    live_[slot] = 0;
    --rows_;
    size_t dead = slots_ - rows_;
    if (dead > kCompactAfter && dead > slots_ / 2) compact();
    return true;
}

void Table::clear() {
    // The first chunk keeps its room, for the next rows.
    chunks_.resize(std::min<size_t>(chunks_.size(), 1));
    if (!chunks_.empty()) {
        chunks_[0].fixed.clear();
        chunks_[0].var.clear();
    }
    live_.clear();
    slots_ = rows_ = 0;
    ordered_.clear();
    others_.clear();
    version_ = 0;
    written_.reset();
}

void Table::compact() {
    dropKept();
    size_t to = 0;
    for (size_t from = 0; from < slots_; ++from) {
        if (!live_[from]) continue;
        if (to != from) {
            std::memcpy(rowData(to), rowData(from), rowSize());
            varOf(to) = std::move(varOf(from));
        }
        ++to;
    }
    slots_ = to;
    chunks_.resize((to + chunkRows_ - 1) / chunkRows_);
    if (!chunks_.empty()) {
        size_t last = to - (chunks_.size() - 1) * chunkRows_;
        chunks_.back().fixed.resize(last * rowSize());
        chunks_.back().var.resize(last);
    }
    live_.clear();
    for (size_t s = 0; s < to; ++s) live_.push_back(1);
    ordered_.clear();
    others_.clear();
    for (size_t s = 0; s < to; ++s)
        indexRow(base::le32(rowData(s) + columns_[rowIdCol_].ibData), uint32_t(s));
}

std::vector<uint32_t> Table::rowIds() const {
    std::vector<uint32_t> ids;
    ids.reserve(rows_);
    for (auto [id, slot] : rowsBySlot()) ids.push_back(id);
    return ids;
}

base::Bytes Table::keptCell(size_t slot, size_t col) const {
    const uint8_t* row = rowData(slot);
    if (!cellSet(row, columns_[col])) return {};
    uint32_t hnid = base::le32(row + columns_[col].ibData);
    if (hnid == 0) return {};  // an empty value
    Written& w = *written_;
    // A row read back from the file is checked like the file's heap.
    auto missing = [&] {
        return FormatError("row " + std::to_string(slot) + ": cell " + hnidText(hnid) +
                           " is not in the table's heap");
    };
    if (isHid(hnid)) {
        if ((hnid >> 16) >= w.heap.blockCount()) throw missing();
        if (w.heap.released(hnid >> 16)) return readBackCell(hnid);
        try {
            std::span<uint8_t> cell = w.heap.data(hnid);
            return base::Bytes(cell.begin(), cell.end());
        } catch (const std::out_of_range&) {
            throw missing();
        }
    }
    auto it = w.bigCells.find(hnid);
    if (it == w.bigCells.end()) throw missing();
    base::Bytes out;
    for (const auto& b : it->second.blocks) out.insert(out.end(), b.begin(), b.end());
    return out;
}

base::Bytes Table::readBackCell(Hid hid) const {
    Written& w = *written_;
    const size_t block = hid >> 16;
    const size_t index = (hid >> 5) & 0x7FF;
    if (w.readBid != w.heapBlocks.at(block)) {
        w.readBid = 0;
        w.readBytes = w.source->readBlock(w.heapBlocks[block]);
        w.readBid = w.heapBlocks[block];
    }
    const base::Bytes& b = w.readBytes;
    const std::string where = "heap block " + std::to_string(block) + " read back";
    std::vector<uint16_t> offsets;
    try {
        offsets = heapBlockOffsets(b, block, where);
    } catch (const FormatError&) {
        w.readBid = 0;  // not kept for the next cell
        throw;
    }
    if (index == 0 || index >= offsets.size())
        throw FormatError(where + ": the cell's allocation is not in the page map");
    return base::Bytes(b.begin() + offsets[index - 1], b.begin() + offsets[index]);
}

void Table::wrote(const BlockSource& source, const std::vector<Bid>& heapBlocks,
                  const std::vector<Bid>& matrixBlocks) {
    if (!written_ || !written_->awaitingBlocks) return;
    Written& w = *written_;
    const size_t rowsPerBlock = kMaxBlockData / rowSize();
    const size_t kept = w.heap.blockCount();
    if (heapBlocks.size() < kept ||
        matrixBlocks.size() != (w.writtenRows + rowsPerBlock - 1) / rowsPerBlock)
        throw std::invalid_argument("the block lists do not fit the table's last write");
    w.awaitingBlocks = false;
    w.source = &source;
    w.heapBlocks.assign(heapBlocks.begin(), heapBlocks.begin() + long(kept));
    w.matrixBlocks.assign(matrixBlocks.begin(),
                          matrixBlocks.begin() + long(w.writtenRows / rowsPerBlock));
    w.readBid = 0;
    w.heap.releaseFinalBlocks(kept);
    // Chunk k holds matrix block k's rows when every slot written is a row.
    if (w.writtenRows == w.slots) {
        for (size_t k = 0; k < w.matrixBlocks.size(); ++k) {
            std::vector<uint8_t>().swap(chunks_[k].fixed);
            std::vector<std::string>().swap(chunks_[k].var);
        }
    }
}

void Table::cutKept(size_t slot) const {
    Written& w = *written_;
    // Everything is read before anything changes.
    for (size_t k = slot / chunkRows_; k < chunks_.size(); ++k)
        if (chunks_[k].fixed.empty()) loadChunk(k);
    std::vector<std::string> restored;
    restored.reserve(w.slots - slot);
    uint32_t firstHid = 0, firstSubnode = 0;  // in the order write() placed them
    for (size_t s = slot; s < w.slots; ++s) {
        std::string& blob = restored.emplace_back();
        if (!live_[s]) continue;
        const uint8_t* row = rowData(s);
        for (size_t col = 0; col < columns_.size(); ++col) {
            if (varIndex_[col] < 0) continue;
            if (cellSet(row, columns_[col])) {
                uint32_t hnid = base::le32(row + columns_[col].ibData);
                uint32_t& first = isHid(hnid) ? firstHid : firstSubnode;
                if (!first) first = hnid;  // stays 0 for an empty value, which has no item
            }
            base::Bytes cell = keptCell(s, col);
            appendVarCell(blob, cell.data(), cell.size());
        }
    }
    if (firstHid) {
        w.heap.rewindTo(firstHid,
                        [&](size_t block) { return w.source->readBlock(w.heapBlocks.at(block)); });
    }
    for (size_t s = slot; s < w.slots; ++s) varOf(s) = std::move(restored[s - slot]);
    if (firstSubnode) {
        w.bigCells.erase(w.bigCells.lower_bound(firstSubnode), w.bigCells.end());
        w.nextSubnode = firstSubnode >> 5;
    }
    w.slots = slot;
    // The matrix blocks before the changed row's stay as they are.
    size_t row = 0;
    for (size_t s = 0; s < slot; ++s) row += live_[s];
    w.matrixBlocks.resize(std::min(w.matrixBlocks.size(), row / chunkRows_));
    w.readBid = 0;
    w.awaitingBlocks = false;  // the last write no longer matches what the table keeps
}

void Table::dropKept() const {
    if (!written_) return;
    for (size_t k = 0; k < chunks_.size(); ++k)
        if (chunks_[k].fixed.empty()) loadChunk(k);
    for (size_t s = 0; s < written_->slots; ++s) {
        if (!live_[s]) continue;
        std::string blob;
        for (size_t col = 0; col < columns_.size(); ++col) {
            if (varIndex_[col] < 0) continue;
            base::Bytes cell = keptCell(s, col);
            appendVarCell(blob, cell.data(), cell.size());
        }
        varOf(s) = std::move(blob);
    }
    written_.reset();
}

PropValue Table::decodeCell(uint32_t slot, size_t col) const {
    const TableColumn& c = columns_[col];
    if (int k = varIndex_[col]; k >= 0) {
        if (released(slot)) {
            base::Bytes cell = keptCell(slot, col);
            return PropValue::decode(c.tag.type(), ByteView(cell.data(), cell.size()));
        }
        return PropValue::decode(c.tag.type(), varCell(varOf(slot), size_t(k)));
    }
    const uint8_t* row = rowData(slot);
    return PropValue::decode(c.tag.type(), ByteView(row + c.ibData, fixedSize(c.tag.type())));
}

std::optional<PropertyMap> Table::row(uint32_t rowId) const {
    long slot = slotOf(rowId);
    if (slot < 0) return std::nullopt;
    const uint8_t* row = rowData(size_t(slot));
    PropertyMap cells;
    for (size_t col = 0; col < columns_.size(); ++col) {
        if (cellSet(row, columns_[col]))
            cells.emplace(columns_[col].tag, decodeCell(uint32_t(slot), col));
    }
    return cells;
}

std::optional<PropValue> Table::cell(uint32_t rowId, PropTag tag) const {
    long slot = slotOf(rowId);
    int col = columnOf(tag);
    if (slot < 0 || col < 0) return std::nullopt;
    const uint8_t* row = rowData(size_t(slot));
    if (!cellSet(row, columns_[size_t(col)])) return std::nullopt;
    return decodeCell(uint32_t(slot), size_t(col));
}

NodeData Table::write() const {
    const size_t rows = rows_;
    const size_t rowBytes = rowSize();
    const bool matrixInSubnode = rows * rowBytes > kMaxHeapAlloc;

    // Heap order: the row index's header (0x20) and TCINFO (0x40) as Outlook places them
    // (java-libpst readers look for them there), the variable cells row by row, then the
    // row index and a small row matrix. A table that only grows at its end keeps the bytes of
    // its earlier heap blocks and matrix blocks, which the NDB can then reuse at a commit.
    // The part up to the variable cells is kept for a table whose matrix is in a subnode (the
    // subnode takes the first LTP NID, so the cells' subnode NIDs depend on where it is).
    if (!matrixInSubnode) dropKept();
    if (!written_) {
        Written& w = written_.emplace(bTypeTC);
        w.rowIndexHeader = w.heap.allocate(size_t(8));
        w.info = w.heap.allocate(kTcInfoSize + kColDescSize * columns_.size());
        w.nextSubnode = matrixInSubnode ? 2 : 1;
    }
    Written& w = *written_;
    for (size_t s = w.slots; s < slots_; ++s) {
        if (!live_[s]) continue;
        uint8_t* row = rowData(s);
        // The slot's variable cells in column order, read front to back.
        const std::string& blob = varOf(s);
        size_t cursor = 0;
        for (size_t col = 0; col < columns_.size(); ++col) {
            if (varIndex_[col] < 0) continue;
            ByteView bytes = nextVarCell(blob, cursor);
            if (!cellSet(row, columns_[col])) continue;
            uint32_t hnid;
            if (bytes.empty()) {
                // An empty string or binary has no heap item: HNID 0, as Outlook writes it.
                hnid = 0;
            } else if (bytes.size() <= kMaxHeapAlloc) {
                hnid = w.heap.allocate(bytes);
            } else {
                hnid = ltpSubnodeNid(w.nextSubnode++);
                w.bigCells.emplace(hnid, dataNode(bytes));
            }
            base::putLe32(row + columns_[col].ibData, hnid);
        }
    }
    // The kept heap now holds the new slots' variable cells; their own copy goes. Only after
    // every cell is placed, so that a write that fails leaves no slot without its cells.
    if (matrixInSubnode) {
        for (size_t s = w.slots; s < slots_; ++s) std::string().swap(varOf(s));
    }
    w.slots = slots_;

    const Hid info = w.info, rowIndexHeader = w.rowIndexHeader;
    // A kept heap is copied (all but the blocks wrote() let go); a small table's is used up.
    HeapWriter heap = matrixInSubnode ? w.heap : std::move(w.heap);
    NodeData node;
    node.subnodes = matrixInSubnode ? w.bigCells : std::move(w.bigCells);
    if (!matrixInSubnode) written_.reset();

    // Row matrix: whole rows per block, never straddling one, blocks padded. MS-PST 2.3.4.4
    const size_t rowsPerBlock = kMaxBlockData / rowBytes;
    NodeData matrix;
    base::Bytes heapMatrix;
    if (matrixInSubnode) {
        matrix.blocks.reserve((rows + rowsPerBlock - 1) / rowsPerBlock);
    } else {
        heapMatrix.reserve(rows * rowBytes);
    }
    // Complete blocks recorded by wrote() hold rows that have not changed since (a change to
    // one drops the kept layout): they are referred to.
    const size_t sameBlocks =
        matrixInSubnode ? std::min(w.matrixBlocks.size(), rows / rowsPerBlock) : 0;
    size_t written = 0;
    for (size_t s = 0; s < slots_; ++s) {
        if (!live_[s]) continue;
        if (written < sameBlocks * rowsPerBlock) {
            if (written % rowsPerBlock == 0) {
                matrix.blocks.emplace_back();
                matrix.sameAs.resize(matrix.blocks.size());
                matrix.sameAs.back() = w.matrixBlocks[written / rowsPerBlock];
            }
            ++written;
            continue;
        }
        base::Bytes* out = &heapMatrix;
        if (matrixInSubnode) {
            if (written % rowsPerBlock == 0) {
                matrix.blocks.emplace_back();
                matrix.blocks.back().reserve(
                    rows - written >= rowsPerBlock ? kMaxBlockData : (rows - written) * rowBytes);
            }
            out = &matrix.blocks.back();
        }
        const uint8_t* src = rowData(s);
        out->insert(out->end(), src, src + rowBytes);
        ++written;
        // A block full of rows is padded to the full block size, as Outlook writes every block
        // but the last: readers that address rows as one stream (java-libpst's) count on it.
        if (matrixInSubnode && written % rowsPerBlock == 0) out->resize(kMaxBlockData, 0);
    }
    // Row index: TCROWID records (dwRowID, dwRowIndex) sorted by row ID, written straight into
    // the heap's nodes. MS-PST 2.3.4.3
    if (others_.empty()) {
        // Rows that arrived in row ID order (a folder's messages): the live entries of ordered_
        // are sorted by row ID and by slot, so the n-th of them is row n.
        size_t next = 0;
        writeBth(
            heap, 4, 4, rows,
            [&](size_t first, size_t n, uint8_t* out) {
                for (size_t i = 0; i < n; ++i, ++next) {
                    while (next < ordered_.size() && !live_[ordered_[next].second]) ++next;
                    if (next == ordered_.size())
                        throw std::logic_error("the row index holds fewer rows than the table");
                    base::putLe32(out + 8 * i, ordered_[next].first);
                    base::putLe32(out + 8 * i + 4, uint32_t(first + i));
                }
            },
            rowIndexHeader);
    } else {
        std::vector<std::pair<uint32_t, uint32_t>> ids = rowsBySlot();
        for (size_t i = 0; i < ids.size(); ++i) ids[i].second = uint32_t(i);
        std::sort(ids.begin(), ids.end());
        writeBth(
            heap, 4, 4, ids.size(),
            [&](size_t first, size_t n, uint8_t* out) {
                for (size_t i = 0; i < n; ++i) {
                    base::putLe32(out + 8 * i, ids[first + i].first);
                    base::putLe32(out + 8 * i + 4, ids[first + i].second);
                }
            },
            rowIndexHeader);
    }

    uint32_t hnidRows = 0;
    if (matrixInSubnode) {
        hnidRows = ltpSubnodeNid(1);
        if (!matrix.sameAs.empty()) matrix.sameAs.resize(matrix.blocks.size());
        node.subnodes.emplace(hnidRows, std::move(matrix));
    } else if (rows > 0) {
        hnidRows = heap.allocate(heapMatrix);
    }

    // TCINFO. MS-PST 2.3.4.1
    auto p = heap.data(info);
    p[0] = bTypeTC;
    p[1] = uint8_t(columns_.size());
    for (size_t i = 0; i < 4; ++i) base::putLe16(p.data() + 2 + 2 * i, rgib_[i]);
    base::putLe32(p.data() + 10, rowIndexHeader);
    base::putLe32(p.data() + 14, hnidRows);
    base::putLe32(p.data() + 18, 0);  // hidIndex, deprecated
    for (size_t i = 0; i < columns_.size(); ++i) {
        uint8_t* d = p.data() + kTcInfoSize + kColDescSize * i;
        base::putLe32(d, columns_[i].tag.value);
        base::putLe16(d + 4, columns_[i].ibData);
        d[6] = columns_[i].cbData;
        d[7] = columns_[i].iBit;
    }
    heap.setUserRoot(info);
    node.blocks = heap.finish();
    if (matrixInSubnode) {
        // The heap blocks wrote() let go come back empty from finish().
        for (size_t i = 0; i < node.blocks.size(); ++i) {
            if (!node.blocks[i].empty()) continue;
            node.sameAs.resize(node.blocks.size());
            node.sameAs[i] = w.heapBlocks.at(i);
        }
        w.writtenRows = rows;
        w.awaitingBlocks = true;
    }
    return node;
}

Table Table::read(const NodeData& node) {
    Heap heap(node);
    if (heap.clientSig() != bTypeTC) throw FormatError("the node is not a table context");
    ByteView info = heap.get(heap.userRoot());
    if (info.size() < kTcInfoSize || info[0] != bTypeTC) {
        throw FormatError("the table's TCINFO is missing or has the wrong signature");
    }
    size_t cols = info[1];
    if (info.size() < kTcInfoSize + kColDescSize * cols) {
        throw FormatError("TCINFO is shorter than its " + std::to_string(cols) + " columns");
    }
    Table t;
    for (size_t i = 0; i < 4; ++i) t.rgib_[i] = base::le16(info.data() + 2 + 2 * i);
    const auto& rgib = t.rgib_;
    if (rgib[0] > rgib[1] || rgib[1] > rgib[2] || rgib[2] > rgib[3] ||
        size_t(rgib[3] - rgib[2]) < (cols + 7) / 8 || rgib[3] == 0 || rgib[3] > kMaxBlockData) {
        throw FormatError("TCINFO's row layout offsets are inconsistent");
    }
    for (size_t i = 0; i < cols; ++i) {
        const uint8_t* d = info.data() + kTcInfoSize + kColDescSize * i;
        TableColumn c{PropTag(base::le32(d)), base::le16(d + 4), d[6], d[7]};
        PropType type = c.tag.type();
        bool sizeOk = isVariableCell(type) ? c.cbData == 4 : c.cbData >= fixedSize(type);
        if (!sizeOk || c.ibData + c.cbData > rgib[2] || c.iBit / 8 >= rgib[3] - rgib[2]) {
            throw FormatError("column " + tagText(c.tag) + " does not fit the row layout");
        }
        t.columns_.push_back(c);
    }
    t.initLayout();

    Bth rowIndex(heap, base::le32(info.data() + 10));
    if (rowIndex.header().cbKey != 4 || rowIndex.header().cbEnt > 4) {
        throw FormatError("the table's row index has the wrong record sizes");
    }
    std::vector<std::pair<uint32_t, uint32_t>> byIndex;  // (row index, row ID)
    rowIndex.forEach([&](ByteView key, ByteView data) {
        uint32_t index = data.size() == 4 ? base::le32(data.data()) : base::le16(data.data());
        byIndex.emplace_back(index, base::le32(key.data()));
    });
    std::sort(byIndex.begin(), byIndex.end());

    // Locate rows in the matrix, in the heap or block by block in a subnode.
    const size_t rowBytes = t.rowSize();
    const size_t rowsPerBlock = kMaxBlockData / rowBytes;
    uint32_t hnidRows = base::le32(info.data() + 14);
    const NodeData* sub = nullptr;
    ByteView inHeap;
    if (hnidRows != 0 && isHid(hnidRows)) {
        inHeap = heap.get(hnidRows);
    } else if (hnidRows != 0) {
        auto it = node.subnodes.find(hnidRows);
        if (it == node.subnodes.end())
            throw FormatError("the table's row matrix subnode is missing");
        sub = &it->second;
    }
    auto rowAt = [&](uint32_t r) -> const uint8_t* {
        if (sub) {
            size_t block = r / rowsPerBlock, at = (r % rowsPerBlock) * rowBytes;
            if (block < sub->blocks.size() && at + rowBytes <= sub->blocks[block].size()) {
                return sub->blocks[block].data() + at;
            }
        } else if ((size_t(r) + 1) * rowBytes <= inHeap.size()) {
            return inHeap.data() + size_t(r) * rowBytes;
        }
        throw FormatError("row index " + std::to_string(r) + " lies outside the row matrix");
    };

    for (size_t i = 0; i < byIndex.size(); ++i) {
        auto [r, rowId] = byIndex[i];
        if (i > 0 && byIndex[i - 1].first == r) throw FormatError("two row IDs share one row");
        const uint8_t* src = rowAt(r);
        if (t.slotOf(rowId) >= 0) throw FormatError("a row ID appears twice");
        uint32_t slot = t.appendSlot();
        t.indexRow(rowId, slot);
        uint8_t* dst = t.rowData(slot);
        std::memcpy(dst, src, rowBytes);
        base::putLe32(dst + t.columns_[t.rowIdCol_].ibData, rowId);
        // Variable cells are numbered in column order, so the blob is built front to back.
        std::string& blob = t.varOf(slot);
        blob.clear();
        for (size_t col = 0; col < t.columns_.size(); ++col) {
            if (t.varIndex_[col] < 0) continue;
            base::Bytes v;
            if (t.cellSet(dst, t.columns_[col])) {
                v = heap.read(base::le32(dst + t.columns_[col].ibData));
            }
            appendVarCell(blob, v.data(), v.size());
        }
        if (t.rowVerCol_ < t.columns_.size()) {
            t.version_ = std::max(t.version_, base::le32(dst + t.columns_[t.rowVerCol_].ibData));
        }
    }
    return t;
}

}  // namespace pst
