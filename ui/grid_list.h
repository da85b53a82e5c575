#pragma once
// The grid list: a report-style list of text rows with headings, grid lines, full-row
// selection, optional check boxes and per-row data. A table model over plain rows, shown by a
// QTableView; the source page's file list, the save page's status list and the item list use it.
#include <QAbstractTableModel>
#include <QIcon>
#include <QTableView>
#include <vector>

namespace ui {

class GridModel : public QAbstractTableModel {
public:
    struct Row {
        QStringList cells;
        QIcon icon;
        qint64 data = 0;
        bool checked = false;
    };

    explicit GridModel(QObject* parent = nullptr) : QAbstractTableModel(parent) {}
    void setHeadings(const QStringList& headings);
    void setCheckable(bool checkable) { checkable_ = checkable; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    void insertRow(int at, Row row);
    // Appends many rows with one notification: a long list fills in batches, not row by row.
    void appendRows(std::vector<Row> rows);
    void removeRowAt(int at);
    void clear();
    void setCell(int row, int column, const QString& text);
    const Row& row(int at) const { return rows_[size_t(at)]; }
    void setChecked(int row, bool checked);
    // Columns whose cells sort as numbers ("Size in Bytes"); the others sort as text, ignoring
    // case. The sort is stable, so rows of equal cells keep their order.
    void setNumericColumns(QList<int> columns) { numericColumns_ = std::move(columns); }
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

private:
    QList<int> numericColumns_;
    QStringList headings_;
    std::vector<Row> rows_;
    bool checkable_ = false;
};

class CGridList : public QTableView {
public:
    explicit CGridList(QWidget* parent = nullptr);
    // Headings and their widths in pixels.
    void setColumns(const QStringList& headings, const QList<int>& widths);
    void setCheckable(bool checkable) { model_->setCheckable(checkable); }

    int rowCount() const { return model_->rowCount(); }
    void insertRow(int at, const QStringList& cells, const QIcon& icon = {}, qint64 data = 0);
    void appendRow(const QStringList& cells, const QIcon& icon = {}, qint64 data = 0) {
        insertRow(rowCount(), cells, icon, data);
    }
    void appendRows(std::vector<GridModel::Row> rows) { model_->appendRows(std::move(rows)); }
    // A click on a column heading sorts by that column; a second click reverses the order.
    void setSortable(bool sortable);
    void setBackground(const QColor& colour);
    void removeRow(int at) { model_->removeRowAt(at); }
    void clearRows() { model_->clear(); }
    QString cell(int row, int column) const;
    void setCell(int row, int column, const QString& text) { model_->setCell(row, column, text); }
    qint64 rowData(int row) const { return model_->row(row).data; }
    bool isChecked(int row) const { return model_->row(row).checked; }
    void setChecked(int row, bool checked) { model_->setChecked(row, checked); }
    // Selected rows, in ascending order.
    QList<int> selectedRowNumbers() const;
    // The row with the current-row mark, or -1.
    int markedRow() const;
    GridModel* gridModel() const { return model_; }

private:
    GridModel* model_;
};

}  // namespace ui
