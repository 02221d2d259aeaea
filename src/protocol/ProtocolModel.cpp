/*
 * Holds the protocol as a list of string rows, row 0 being the header and every later row a data
 * row, and shows only the data rows to views, so view row r is stored row r+1. Every mutator emits
 * the matching Qt model signals and then protocolChanged. BeginUpdate and EndUpdate gather SetCell
 * changes into one notification for the whole table. The sizing methods keep at least the header
 * and one data row.
 */
#include "ProtocolModel.h"

#include "core/TextRules.h"

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace protocol {

// Built once, on the first call, and shared by ClearData and WriteHeader.
const std::array<QString, kColumnCount>& ProtocolColumnTitles() {
    static const std::array<QString, kColumnCount> titles = {
        u"Nr."_s, u"Fahrer/Beifahrer"_s, u"Auto"_s, u"Zeit"_s, u"Split"_s, u"Platz"_s, u"*"_s};
    return titles;
}

ProtocolModel::ProtocolModel(QObject* parent) : QAbstractTableModel(parent) {
    rows_ = {EmptyRow(), EmptyRow()};
    // Building the grid sets the modified flag, as any change of its size does.
    modified_ = true;
}

// Gives every row a cell for each column index that Cell and SetCell accept.
QStringList ProtocolModel::EmptyRow() {
    QStringList row;
    row.reserve(kColumnCount);
    for (int i = 0; i < kColumnCount; ++i) {
        row.append(QString());
    }
    return row;
}

QString ProtocolModel::Cell(int col, int row) const {
    // An out-of-range position yields an empty string rather than failing.
    if (row < 0 || row >= rows_.size() || col < 0 || col >= kColumnCount) {
        return {};
    }
    return rows_[row][col];
}

void ProtocolModel::SetCell(int col, int row, const QString& text) {
    if (row < 0 || row >= rows_.size() || col < 0 || col >= kColumnCount) {
        return;
    }
    // Writing a cell's own text again sends no signal and leaves modified_ alone.
    if (rows_[row][col] == text) {
        return;
    }
    rows_[row][col] = text;
    // Inside an update the change is only recorded; the outermost EndUpdate announces the whole
    // table at once.
    if (updateDepth_ > 0) {
        changedInUpdate_ = true;
        return;
    }
    // The header row is announced as header data; a data row is announced at its view row, one
    // lower.
    if (row == 0) {
        emit headerDataChanged(Qt::Horizontal, col, col);
    } else {
        const QModelIndex i = index(row - 1, col);
        emit dataChanged(i, i);
    }
    emit protocolChanged();
}

void ProtocolModel::SetRowCount(int count) {
    // The count includes the header. Growing from 5 to 8 inserts view rows 4 to 6; shrinking from
    // 5 to 3 removes view rows 2 and 3.
    count = std::max(count, 2);
    const int old = RowCount();
    if (count == old) {
        return;
    }
    if (count > old) {
        beginInsertRows({}, old - 1, count - 2);
        while (rows_.size() < count) {
            rows_.append(EmptyRow());
        }
        endInsertRows();
    } else {
        beginRemoveRows({}, count - 1, old - 2);
        rows_.resize(count);
        endRemoveRows();
    }
    modified_ = true;
    emit protocolChanged();
}

void ProtocolModel::DeleteRow(int row) {
    if (row < 1 || row >= RowCount()) {
        return;
    }
    // The last data row is blanked cell by cell through SetCell instead of removed, so the grid
    // keeps one data row.
    if (RowCount() == 2) {
        for (int c = 0; c < kColumnCount; ++c) {
            SetCell(c, 1, QString());
        }
    } else {
        beginRemoveRows({}, row - 1, row - 1);
        rows_.removeAt(row);
        endRemoveRows();
        emit protocolChanged();
    }
    modified_ = true;
}

// The model is reset rather than edited, so views drop every index. The result is the standard
// titles plus one empty row.
void ProtocolModel::ClearData() {
    beginResetModel();
    // Titles a workbook brought belong to that list; a cleared protocol has the standard
    // ones again.
    const auto& titles = ProtocolColumnTitles();
    const QStringList header(titles.begin(), titles.end());
    rows_ = {header, EmptyRow()};
    endResetModel();
    // Clearing resets the flag and sets it again when the grid takes its new size.
    modified_ = true;
    emit protocolChanged();
}

void ProtocolModel::ReplaceRows(const QList<QStringList>& rows) {
    // Fewer than two rows, or rows equal to the current ones, change nothing and send no signal.
    if (rows.size() < 2 || rows == rows_) {
        return;
    }
    const int old = RowCount();
    const int count = static_cast<int>(rows.size());
    // Only the change in size is announced as inserted or removed rows; the rows already there may
    // also differ, so the whole table is then reported as changed.
    if (count > old) {
        beginInsertRows({}, old - 1, count - 2);
        rows_ = rows;
        endInsertRows();
    } else if (count < old) {
        beginRemoveRows({}, count - 1, old - 2);
        rows_ = rows;
        endRemoveRows();
    } else {
        rows_ = rows;
    }
    modified_ = true;
    emit headerDataChanged(Qt::Horizontal, 0, kColumnCount - 1);
    emit dataChanged(index(0, 0), index(RowCount() - 2, kColumnCount - 1));
    emit protocolChanged();
}

// Going through SetCell means that titles already in place emit nothing, and inside an update the
// change is batched.
void ProtocolModel::WriteHeader() {
    const auto& titles = ProtocolColumnTitles();
    for (int c = 0; c < kColumnCount; ++c) {
        SetCell(c, 0, titles[c]);
    }
}

bool ProtocolModel::RowRunning(int row) const {
    if (row < 1 || row >= RowCount()) {
        return false;
    }
    // A row counts as running when its hidden cell has content and its Zeit cell is still blank.
    return !core::IsBlank(rows_[row][Hidden]) && core::IsBlank(rows_[row][Zeit]);
}

// Searches the data rows in order and returns the first match, or -1.
int ProtocolModel::FindRow(int col, const QString& text) const {
    for (int r = 1; r < RowCount(); ++r) {
        if (rows_[r][col] == text) {
            return r;
        }
    }
    return -1;
}

// Each entry of order is the stored index of the row to put at that position; for example, {3, 1,
// 2} moves stored row 3 to the top. The header stays first, and modified_ is not touched.
void ProtocolModel::ReorderDataRows(const std::vector<int>& order) {
    emit layoutAboutToBeChanged();
    QList<QStringList> sorted;
    sorted.reserve(rows_.size());
    sorted.append(rows_[0]);
    for (const int from : order) {
        sorted.append(std::move(rows_[from]));
    }
    rows_ = std::move(sorted);
    emit layoutChanged();
    emit protocolChanged();
}

void ProtocolModel::BeginUpdate() {
    ++updateDepth_;
}

void ProtocolModel::EndUpdate() {
    // Only the outermost EndUpdate signals, and only if a SetCell changed something. For example,
    // Begin, Begin, SetCell, End does nothing; the final End sends the signals. An EndUpdate
    // without a BeginUpdate is ignored.
    if (updateDepth_ == 0 || --updateDepth_ > 0 || !changedInUpdate_) {
        return;
    }
    changedInUpdate_ = false;
    emit headerDataChanged(Qt::Horizontal, 0, kColumnCount - 1);
    emit dataChanged(index(0, 0), index(RowCount() - 2, kColumnCount - 1));
    emit protocolChanged();
}

int ProtocolModel::rowCount(const QModelIndex& parent) const {
    // The header is not a view row.
    return parent.isValid() ? 0 : RowCount() - 1;
}

int ProtocolModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumnCount;
}

QVariant ProtocolModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) {
        return {};
    }
    const int row = index.row() + 1;
    if (role == Qt::DisplayRole || role == Qt::EditRole) {
        return Cell(index.column(), row);
    }
    if (role == Qt::TextAlignmentRole) {
        const bool left = index.column() == Fahrer || index.column() == Auto;
        return QVariant::fromValue(
            Qt::Alignment((left ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter));
    }
    return {};
}

bool ProtocolModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    // Columns after Auto are read-only here, as flags reports.
    if (!index.isValid() || role != Qt::EditRole || index.column() > Auto) {
        return false;
    }
    const int row = index.row() + 1;
    const QString text = value.toString();
    // Setting the same text returns true quietly. A real edit is bracketed by cellAboutToBeEdited
    // and cellEdited, and it sets modified_, which SetCell alone does not do.
    if (Cell(index.column(), row) != text) {
        emit cellAboutToBeEdited(index.column(), row);
        SetCell(index.column(), row, text);
        modified_ = true;
        emit cellEdited(index.column(), row);
    }
    return true;
}

Qt::ItemFlags ProtocolModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    if (index.isValid() && index.column() <= Auto) {
        f |= Qt::ItemIsEditable;
    }
    return f;
}

QVariant ProtocolModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // The vertical header keeps the base class's numbering; horizontal titles come from row 0.
    if (orientation != Qt::Horizontal) {
        return QAbstractTableModel::headerData(section, orientation, role);
    }
    if (role == Qt::DisplayRole) {
        return Cell(section, 0);
    }
    if (role == Qt::TextAlignmentRole) {
        return QVariant::fromValue(Qt::Alignment(Qt::AlignCenter));
    }
    return {};
}

} // namespace protocol
