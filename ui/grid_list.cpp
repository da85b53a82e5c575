/*
 * GridModel keeps its rows in a vector and hands them to views by role. Every change goes through
 * a reset, an insert or remove bracket, a layout change or dataChanged, so views and persistent
 * indexes stay in step. CGridList is a QTableView set up for read-only, full-row, multiple
 * selection over its own GridModel. It passes row operations to the model and reads the selection
 * back as row numbers.
 */
#include "ui/grid_list.h"

#include <QHeaderView>
#include <algorithm>

namespace ui {

void GridModel::setHeadings(const QStringList& headings) {
    beginResetModel();
    headings_ = headings;
    endResetModel();
}

int GridModel::rowCount(const QModelIndex& parent) const {
    // A flat table: a valid parent has no children.
    return parent.isValid() ? 0 : int(rows_.size());
}

int GridModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(headings_.size());
}

QVariant GridModel::data(const QModelIndex& index, int role) const {
    // Rows may hold fewer cells than there are headings; missing cells and rows past the end give
    // an empty value.
    if (!index.isValid() || size_t(index.row()) >= rows_.size()) return {};
    const Row& r = rows_[size_t(index.row())];
    switch (role) {
        case Qt::DisplayRole:
        case Qt::ToolTipRole:  // the title tip of a cell too narrow for its text
            return index.column() < r.cells.size() ? r.cells[index.column()] : QString();
        case Qt::DecorationRole:
            return index.column() == 0 && !r.icon.isNull() ? QVariant(r.icon) : QVariant();
        case Qt::CheckStateRole:
            // The check box appears only in column 0, and only when the model is checkable.
            if (checkable_ && index.column() == 0) return r.checked ? Qt::Checked : Qt::Unchecked;
            return {};
        default:
            return {};
    }
}

bool GridModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    // Only check-box changes are taken; the value carries a Qt::CheckState as an int.
    if (role != Qt::CheckStateRole || !checkable_ || !index.isValid()) return false;
    setChecked(index.row(), value.toInt() == Qt::Checked);
    return true;
}

QVariant GridModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section < headings_.size())
        return headings_[section];
    return {};
}

Qt::ItemFlags GridModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (checkable_ && index.column() == 0) f |= Qt::ItemIsUserCheckable;
    return f;
}

void GridModel::insertRow(int at, Row row) {
    // Out-of-range positions are pulled to the ends: with 10 rows, at -1 inserts first and at 15
    // appends.
    at = std::clamp(at, 0, rowCount());
    beginInsertRows({}, at, at);
    rows_.insert(rows_.begin() + at, std::move(row));
    endInsertRows();
}

void GridModel::appendRows(std::vector<Row> rows) {
    if (rows.empty()) return;
    const int first = rowCount();
    // With 4 rows and 3 new ones, rows 4 to 6 are announced. The early return avoids a range whose
    // last row is before its first.
    beginInsertRows({}, first, first + int(rows.size()) - 1);
    rows_.insert(rows_.end(), std::make_move_iterator(rows.begin()),
                 std::make_move_iterator(rows.end()));
    endInsertRows();
}

void GridModel::sort(int column, Qt::SortOrder order) {
    // A column of -1, as asked when no heading carries the sort mark, leaves the rows as they are.
    if (column < 0 || column >= columnCount()) return;
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Persistent indexes are taken before any row moves, so the selection and current index can
    // follow their rows.
    const QModelIndexList before = persistentIndexList();
    // The sort permutes row numbers rather than rows; afterwards order_[i] is the old number of
    // the row placed at i.
    std::vector<size_t> order_(rows_.size());
    for (size_t i = 0; i < order_.size(); ++i) order_[i] = i;
    auto cell = [&](size_t r) -> const QString& {
        // Static, because the lambda returns a reference.
        static const QString empty;
        const QStringList& cells = rows_[r].cells;
        return column < cells.size() ? cells[column] : empty;
    };
    const bool numeric = numericColumns_.contains(column);
    auto less = [&](size_t a, size_t b) {
        // Text that is not a number reads as 0 and sorts with zero.
        if (numeric) return cell(a).toLongLong() < cell(b).toLongLong();
        return QString::compare(cell(a), cell(b), Qt::CaseInsensitive) < 0;
    };
    if (order == Qt::AscendingOrder)
        std::stable_sort(order_.begin(), order_.end(), less);
    else
        std::stable_sort(order_.begin(), order_.end(), [&](size_t a, size_t b) { return less(b, a); });
    std::vector<Row> sorted;
    sorted.reserve(rows_.size());
    std::vector<int> newPlace(rows_.size());
    for (size_t i = 0; i < order_.size(); ++i) {
        // newPlace is the inverse: for order_ {2,0,1}, newPlace becomes {1,2,0}.
        newPlace[order_[i]] = int(i);
        sorted.push_back(std::move(rows_[order_[i]]));
    }
    rows_ = std::move(sorted);
    QModelIndexList after;
    for (const QModelIndex& index : before)
        after.append(index.isValid() ? this->index(newPlace[size_t(index.row())], index.column())
                                     : QModelIndex());
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void GridModel::removeRowAt(int at) {
    if (at < 0 || at >= rowCount()) return;
    beginRemoveRows({}, at, at);
    rows_.erase(rows_.begin() + at);
    endRemoveRows();
}

void GridModel::clear() {
    beginResetModel();
    rows_.clear();
    endResetModel();
}

void GridModel::setCell(int row, int column, const QString& text) {
    // Short rows are padded: with 2 cells, column 4 first appends three empty cells.
    if (row < 0 || row >= rowCount() || column < 0) return;
    QStringList& cells = rows_[size_t(row)].cells;
    while (cells.size() <= column) cells.append(QString());
    cells[column] = text;
    emit dataChanged(index(row, column), index(row, column));
}

void GridModel::setChecked(int row, bool checked) {
    if (row < 0 || row >= rowCount()) return;
    rows_[size_t(row)].checked = checked;
    // Only the check state of column 0 is reported as changed.
    emit dataChanged(index(row, 0), index(row, 0), {Qt::CheckStateRole});
}

// The model is parented to the view and is deleted with it.
CGridList::CGridList(QWidget* parent) : QTableView(parent), model_(new GridModel(this)) {
    setModel(model_);
    setShowGrid(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    verticalHeader()->hide();
    // Rows are the font's height plus 6 pixels.
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setStretchLastSection(true);
    setWordWrap(false);
}

void CGridList::setColumns(const QStringList& headings, const QList<int>& widths) {
    model_->setHeadings(headings);
    // Widths apply from the first column onwards.
    for (int i = 0; i < widths.size(); ++i) setColumnWidth(i, widths[i]);
}

void CGridList::insertRow(int at, const QStringList& cells, const QIcon& icon, qint64 data) {
    // New rows start unchecked.
    model_->insertRow(at, {cells, icon, data, false});
}

void CGridList::setSortable(bool sortable) {
    // Rows stay in the order they came until a heading is clicked.
    if (sortable) horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    // Enabling sorting asks the model to sort by the marked heading; with -1 that sort does
    // nothing.
    setSortingEnabled(sortable);
}

void CGridList::setBackground(const QColor& colour) {
    QPalette p = palette();
    p.setColor(QPalette::Base, colour);
    setPalette(p);
}

QString CGridList::cell(int row, int column) const {
    if (row < 0 || row >= rowCount()) return {};
    const QStringList& cells = model_->row(row).cells;
    return column < cells.size() ? cells[column] : QString();
}

QList<int> CGridList::selectedRowNumbers() const {
    QList<int> rows;
    // selectedRows gives one index per fully selected row, in selection order rather than row
    // order.
    for (const QModelIndex& index : selectionModel()->selectedRows()) rows.append(index.row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

int CGridList::markedRow() const {
    QList<int> rows = selectedRowNumbers();
    if (rows.isEmpty()) return -1;
    int current = currentIndex().row();
    // The current row wins when it is selected, or else the lowest selected row: with {2,5}
    // selected and row 7 current, the result is 2.
    return rows.contains(current) ? current : rows.first();
}

}  // namespace ui
