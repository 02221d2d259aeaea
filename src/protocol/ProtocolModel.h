#pragma once

#include <QAbstractTableModel>
#include <QList>
#include <QStringList>
#include <array>
#include <vector>

namespace protocol {

// Column indexes of a protocol row; every feature addresses cells by these.
enum Column : int { Nr = 0, Fahrer = 1, Auto = 2, Zeit = 3, Split = 4, Platz = 5, Hidden = 6 };
inline constexpr int kColumnCount = 7;

const std::array<QString, kColumnCount>& ProtocolColumnTitles();

// The protocol: a table of strings, row 0 the header, data rows from 1, seven columns
// with the hidden "*" last. The grid view shows the data rows through the Qt model
// interface (its row i is protocol row i + 1); the rest of the program uses the
// protocol indexes below.
class ProtocolModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit ProtocolModel(QObject* parent = nullptr);

    // Row count including the header; never below 2.
    int RowCount() const { return static_cast<int>(rows_.size()); }
    int LastRow() const { return RowCount() - 1; }
    QString Cell(int col, int row) const;
    void SetCell(int col, int row, const QString& text);
    QStringList Row(int row) const { return rows_.value(row); }
    // Every row, the header first; a copy shares the cells until either side changes.
    const QList<QStringList>& Rows() const { return rows_; }
    // Puts back rows taken with Rows() (the header included), as one change.
    void ReplaceRows(const QList<QStringList>& rows);

    // Growing appends empty rows, shrinking drops rows at the end.
    void SetRowCount(int count);
    // Deletes a data row; the only data row is emptied instead.
    void DeleteRow(int row);
    // Empties every data row and leaves one; the header gets the standard titles.
    void ClearData();
    void WriteHeader();
    // A car on the course: started (its "*" holds the start tick) and without a time.
    bool RowRunning(int row) const;
    // First data row whose cell equals text exactly, or -1.
    int FindRow(int col, const QString& text) const;
    // Reorders the data rows by a permutation: the new row i+1 is the old row order[i].
    void ReorderDataRows(const std::vector<int>& order);

    // Cell writes between BeginUpdate and EndUpdate are announced once, at the end.
    void BeginUpdate();
    void EndUpdate();

    bool Modified() const { return modified_; }
    void SetModified(bool on) { modified_ = on; }

    // Header sorting state: off until the first ranking.
    bool canSort = false;
    int sortCol = Zeit;
    bool sortDescending = false;

    // QAbstractTableModel
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

signals:
    // Any change of a cell, of the row count or of the row order.
    void protocolChanged();
    // A cell changed by the operator's in-place editing.
    void cellEdited(int col, int row);
    // The operator's in-place editing is about to change a cell.
    void cellAboutToBeEdited(int col, int row);

private:
    static QStringList EmptyRow();
    QList<QStringList> rows_;
    bool modified_ = false;
    int updateDepth_ = 0;
    bool changedInUpdate_ = false;
};

} // namespace protocol
