#pragma once

#include "core/Tick.h"

#include <QColor>
#include <QStyledItemDelegate>

namespace app {

// Paints the grid's cells. A car on the course stands out by its background, and its
// "Zeit" cell shows the time it has been running, which the protocol itself keeps
// empty until the stop.
class RunningRowDelegate : public QStyledItemDelegate {
public:
    static inline const QColor kRunningBackground{255, 236, 140};

    explicit RunningRowDelegate(QObject* parent = nullptr);

    // The tick the running times are drawn at, and the accuracy of their text.
    void SetClock(core::Tick now, int accuracy);
    bool HasClock() const { return haveClock_; }
    // The text drawn into the "Zeit" cell of a row started at `startTick`.
    QString RunningText(core::Tick startTick) const;
    // How a cell is drawn: its text, font and background.
    QStyleOptionViewItem StyleFor(const QModelIndex& index) const;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;

private:
    core::Tick now_ = 0;
    int accuracy_ = 2;
    bool haveClock_ = false;
};

} // namespace app
