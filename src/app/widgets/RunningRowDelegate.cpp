/*
 * Decides how a grid cell is drawn: rows the protocol model reports running get a highlight
 * background, and once SetClock has set a tick, their "Zeit" cell shows the time elapsed since the
 * start tick kept in the row's Hidden column.
 */
#include "RunningRowDelegate.h"

#include "core/TextRules.h"
#include "core/TimeText.h"
#include "protocol/ProtocolModel.h"

namespace app {

RunningRowDelegate::RunningRowDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

void RunningRowDelegate::SetClock(core::Tick now, int accuracy) {
    now_ = now;
    accuracy_ = accuracy;
    haveClock_ = true;
}

QString RunningRowDelegate::RunningText(core::Tick startTick) const {
    // Within the start delay the run has not begun yet.
    const std::int32_t ms = core::TickDiff(now_, startTick);
    // A negative difference shows as zero; e.g. 1234 ms at accuracy 2 reads "1,23".
    return core::FormatElapsed(ms < 0 ? 0 : ms, accuracy_);
}

QStyleOptionViewItem RunningRowDelegate::StyleFor(const QModelIndex& index) const {
    QStyleOptionViewItem option;
    initStyleOption(&option, index);
    return option;
}

void RunningRowDelegate::initStyleOption(QStyleOptionViewItem* option,
                                         const QModelIndex& index) const {
    QStyledItemDelegate::initStyleOption(option, index);
    const auto* model = qobject_cast<const protocol::ProtocolModel*>(index.model());
    const int row = index.row() + 1;
    if (!model || !model->RowRunning(row)) {
        return;
    }
    option->backgroundBrush = kRunningBackground;
    // Before the first SetClock, or with no number in the Hidden cell, the model's own text stays.
    if (index.column() == protocol::Zeit && haveClock_) {
        const auto started = core::ParseInt32(model->Cell(protocol::Hidden, row));
        if (started) {
            option->text = RunningText(*started);
            // Needed so the text is drawn even where the model's cell is empty.
            option->features |= QStyleOptionViewItem::HasDisplay;
            option->font.setItalic(true);
        }
    }
}

} // namespace app
