#pragma once

#include "core/Tick.h"

#include <QTableView>

namespace app {

class RunningRowDelegate;

// The grid "SortGrid1": shows the protocol model. A right click opens the context
// menu without moving the current row; a click on a header cell (not on a border)
// is reported for sorting.
class ProtocolView : public QTableView {
    Q_OBJECT
public:
    explicit ProtocolView(QWidget* parent = nullptr);

    // In-place editing on for the name columns, whole-row selection for the others.
    void SetCellMode(bool editing);
    void ShowSortMark(int col, bool descending);
    // A cell editor is open.
    bool Editing() const { return state() == QAbstractItemView::EditingState; }
    // Writes what the open cell editor holds into the protocol and closes it.
    void CommitEdit();
    // The sort mark follows the protocol: none before the first ranking, then the
    // column and direction the rows are sorted by.
    void SyncSortMark();
    // One tick of the running times: repaints only the "Zeit" cells of the cars on the
    // course that are in view.
    void ShowRunningTimes(core::Tick now, int accuracy);
    // How many cells the last tick repainted.
    int RunningCellsRepainted() const { return runningRepainted_; }
    RunningRowDelegate* RunningRows() const { return delegate_; }

    void setModel(QAbstractItemModel* model) override;

signals:
    void headerClicked(int col, bool rightButton);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                     const QList<int>& roles = QList<int>()) override;

private:
    int pressedSection_ = -1;
    RunningRowDelegate* delegate_;
    int runningRepainted_ = 0;
};

} // namespace app
