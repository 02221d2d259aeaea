/*
 * Table for the protocol: a read-only grid that selects whole rows and can switch to editing
 * single cells. It keeps the header's sort mark in step with the model's own sort state and, on
 * each clock tick, repaints only the time cells of running rows. Header clicks become a
 * headerClicked signal decided here. The RunningRowDelegate draws the cells and gets its clock
 * from ShowRunningTimes.
 */
#include "ProtocolView.h"

#include "RunningRowDelegate.h"
#include "protocol/ProtocolModel.h"

#include <QHeaderView>
#include <QMouseEvent>

using namespace Qt::Literals::StringLiterals;

namespace app {

ProtocolView::ProtocolView(QWidget* parent)
    : QTableView(parent), delegate_(new RunningRowDelegate(this)) {
    setObjectName(u"SortGrid1"_s);
    setItemDelegate(delegate_);
    QFont f(u"Courier New"_s);
    f.setPixelSize(16);
    setFont(f);
    verticalHeader()->hide();
    verticalHeader()->setMinimumSectionSize(20);
    verticalHeader()->setDefaultSectionSize(20);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setShowGrid(true);
    setWordWrap(false);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setContextMenuPolicy(Qt::CustomContextMenu);
    setTabKeyNavigation(true);

    QHeaderView* header = horizontalHeader();
    QFont hf(u"Arial"_s);
    hf.setPixelSize(16);
    hf.setBold(true);
    header->setFont(hf);
    header->setDefaultAlignment(Qt::AlignCenter);
    header->setHighlightSections(false);
    // The header's own click handling would flip the mark by itself; sorting follows
    // the program's rules instead, so clicks are watched here.
    header->setSectionsClickable(false);
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setStretchLastSection(false);
    header->setMinimumSectionSize(0);
    // This filter is what lets eventFilter see presses and releases on the header; without it no
    // headerClicked would be emitted.
    header->viewport()->installEventFilter(this);
}

// Editing selects single cells and opens an editor on double click, the edit key, any typed key or
// a click on a selected cell; otherwise rows are selected whole and nothing opens an editor.
void ProtocolView::SetCellMode(bool editing) {
    if (editing) {
        setSelectionBehavior(QAbstractItemView::SelectItems);
        setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                        QAbstractItemView::AnyKeyPressed | QAbstractItemView::SelectedClicked);
    } else {
        setSelectionBehavior(QAbstractItemView::SelectRows);
        setEditTriggers(QAbstractItemView::NoEditTriggers);
    }
}

void ProtocolView::ShowSortMark(int col, bool descending) {
    horizontalHeader()->setSortIndicatorShown(true);
    horizontalHeader()->setSortIndicator(col,
                                         descending ? Qt::DescendingOrder : Qt::AscendingOrder);
}

void ProtocolView::setModel(QAbstractItemModel* model) {
    // The old model is disconnected first, so a replaced model no longer moves this header's mark.
    if (auto* old = qobject_cast<protocol::ProtocolModel*>(this->model())) {
        disconnect(old, &protocol::ProtocolModel::protocolChanged, this,
                   &ProtocolView::SyncSortMark);
    }
    QTableView::setModel(model);
    if (auto* p = qobject_cast<protocol::ProtocolModel*>(model)) {
        // Every sort and ranking reorders the rows, and that is announced as a change.
        connect(p, &protocol::ProtocolModel::protocolChanged, this, &ProtocolView::SyncSortMark);
    }
    // Called for any model, so a model that is not a ProtocolModel, or cannot sort, hides the
    // mark.
    SyncSortMark();
}

void ProtocolView::CommitEdit() {
    if (!Editing()) {
        return;
    }
    // A cell's editor is a child of the viewport, shown while it is open.
    const QList<QWidget*> children =
        viewport()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    for (QWidget* editor : children) {
        if (editor->isVisible()) {
            // Data is committed before the editor is closed, so the typed value reaches the model;
            // only the first visible editor is handled.
            commitData(editor);
            closeEditor(editor, QAbstractItemDelegate::NoHint);
            return;
        }
    }
}

void ProtocolView::SyncSortMark() {
    const auto* p = qobject_cast<const protocol::ProtocolModel*>(model());
    QHeaderView* header = horizontalHeader();
    if (!p || !p->canSort) {
        header->setSortIndicatorShown(false);
        return;
    }
    const Qt::SortOrder order = p->sortDescending ? Qt::DescendingOrder : Qt::AscendingOrder;
    // The indicator is set only when its visibility, column or order differs from the model's.
    if (!header->isSortIndicatorShown() || header->sortIndicatorSection() != p->sortCol ||
        header->sortIndicatorOrder() != order) {
        ShowSortMark(p->sortCol, p->sortDescending);
    }
}

void ProtocolView::ShowRunningTimes(core::Tick now, int accuracy) {
    delegate_->SetClock(now, accuracy);
    // runningRepainted_ counts the cells queued in this call; it is reset before every early
    // return, so it reads 0 when nothing was queued.
    runningRepainted_ = 0;
    const auto* p = qobject_cast<const protocol::ProtocolModel*>(model());
    if (!p || !isVisible()) {
        return;
    }
    // Only the rows in view are looked at, however long the list.
    const int first = rowAt(0);
    if (first < 0) {
        return;
    }
    // When the viewport's bottom lies below the last row, rowAt gives -1, so the range runs to the
    // model's last row.
    int last = rowAt(viewport()->height() - 1);
    if (last < 0) {
        last = p->rowCount() - 1;
    }
    for (int i = first; i <= last; ++i) {
        // RowRunning is asked with i + 1: view row 0 asks about row 1.
        if (p->RowRunning(i + 1)) {
            viewport()->update(visualRect(p->index(i, protocol::Zeit)));
            ++runningRepainted_;
        }
    }
}

void ProtocolView::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                               const QList<int>& roles) {
    QTableView::dataChanged(topLeft, bottomRight, roles);
    // A start or a stop changes "*" or "Zeit"; the whole row changes its colour.
    if (topLeft.isValid() && bottomRight.isValid() && bottomRight.column() >= protocol::Zeit &&
        topLeft.column() <= protocol::Hidden) {
        const QRect top = visualRect(model()->index(topLeft.row(), 0));
        const QRect bottom = visualRect(model()->index(bottomRight.row(), 0));
        viewport()->update(
            QRect(0, top.top(), viewport()->width(), bottom.bottom() - top.top() + 1));
    }
}

void ProtocolView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton) {
        // The context menu acts on the current row, so a right click leaves it alone.
        event->accept();
        return;
    }
    QTableView::mousePressEvent(event);
}

bool ProtocolView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == horizontalHeader()->viewport()) {
        QHeaderView* header = horizontalHeader();
        if (event->type() == QEvent::MouseButtonPress) {
            auto* me = static_cast<QMouseEvent*>(event);
            pressedSection_ = header->logicalIndexAt(me->position().toPoint());
        } else if (event->type() == QEvent::MouseButtonRelease) {
            auto* me = static_cast<QMouseEvent*>(event);
            const int x = me->position().toPoint().x();
            const int section = header->logicalIndexAt(me->position().toPoint());
            // A click counts only when press and release land on the same section, so a drag from
            // one section to another emits nothing.
            const bool same = section >= 0 && section == pressedSection_;
            pressedSection_ = -1;
            if (same) {
                const int left = header->sectionViewportPosition(section);
                const int right = left + header->sectionSize(section);
                // A release near a border ends a resize, not a sort.
                if (x - left > 5 && right - x > 5) {
                    // The second argument tells a right-button click from any other.
                    emit headerClicked(section, me->button() == Qt::RightButton);
                }
            }
        }
    }
    // The event is never consumed here, so the header still gets every press and release and
    // border dragging keeps resizing.
    return QTableView::eventFilter(watched, event);
}

} // namespace app
