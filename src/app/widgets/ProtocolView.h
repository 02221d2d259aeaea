#pragma once

#include <QTableView>

namespace app {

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

signals:
    void headerClicked(int col, bool rightButton);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int pressedSection_ = -1;
};

} // namespace app
