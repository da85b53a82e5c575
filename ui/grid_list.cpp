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
    return parent.isValid() ? 0 : int(rows_.size());
}

int GridModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(headings_.size());
}

QVariant GridModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || size_t(index.row()) >= rows_.size()) return {};
    const Row& r = rows_[size_t(index.row())];
    switch (role) {
        case Qt::DisplayRole:
        case Qt::ToolTipRole:  // the title tip of a cell too narrow for its text
            return index.column() < r.cells.size() ? r.cells[index.column()] : QString();
        case Qt::DecorationRole:
            return index.column() == 0 && !r.icon.isNull() ? QVariant(r.icon) : QVariant();
        case Qt::CheckStateRole:
            if (checkable_ && index.column() == 0) return r.checked ? Qt::Checked : Qt::Unchecked;
            return {};
        default:
            return {};
    }
}

bool GridModel::setData(const QModelIndex& index, const QVariant& value, int role) {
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
    at = std::clamp(at, 0, rowCount());
    beginInsertRows({}, at, at);
    rows_.insert(rows_.begin() + at, std::move(row));
    endInsertRows();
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
    if (row < 0 || row >= rowCount() || column < 0) return;
    QStringList& cells = rows_[size_t(row)].cells;
    while (cells.size() <= column) cells.append(QString());
    cells[column] = text;
    emit dataChanged(index(row, column), index(row, column));
}

void GridModel::setChecked(int row, bool checked) {
    if (row < 0 || row >= rowCount()) return;
    rows_[size_t(row)].checked = checked;
    emit dataChanged(index(row, 0), index(row, 0), {Qt::CheckStateRole});
}

CGridList::CGridList(QWidget* parent) : QTableView(parent), model_(new GridModel(this)) {
    setModel(model_);
    setShowGrid(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    verticalHeader()->hide();
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setStretchLastSection(true);
    setWordWrap(false);
}

void CGridList::setColumns(const QStringList& headings, const QList<int>& widths) {
    model_->setHeadings(headings);
    for (int i = 0; i < widths.size(); ++i) setColumnWidth(i, widths[i]);
}

void CGridList::insertRow(int at, const QStringList& cells, const QIcon& icon, qint64 data) {
    model_->insertRow(at, {cells, icon, data, false});
}

QString CGridList::cell(int row, int column) const {
    if (row < 0 || row >= rowCount()) return {};
    const QStringList& cells = model_->row(row).cells;
    return column < cells.size() ? cells[column] : QString();
}

QList<int> CGridList::selectedRowNumbers() const {
    QList<int> rows;
    for (const QModelIndex& index : selectionModel()->selectedRows()) rows.append(index.row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

int CGridList::markedRow() const {
    QList<int> rows = selectedRowNumbers();
    if (rows.isEmpty()) return -1;
    int current = currentIndex().row();
    return rows.contains(current) ? current : rows.first();
}

}  // namespace ui
