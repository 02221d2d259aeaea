/*
 * Renders the time cells again at a new accuracy from the values in the hidden column.
 * RewriteTimeTexts walks the rows inside one update and hands each candidate cell to Rewrite.
 * Rewrite writes only when MadeFrom finds the current text to be the value formatted at accuracy
 * 0, 1 or 2, and the new text differs.
 */
#include "TimeRewrite.h"

#include "core/TextRules.h"
#include "core/TimeText.h"

namespace protocol {

namespace {

// The text the value gives at one of the three accuracies.
bool MadeFrom(const QString& text, std::int32_t value) {
    for (int acc = 0; acc <= 2; ++acc) {
        if (text == core::FormatElapsed(value, acc)) {
            return true;
        }
    }
    return false;
}

bool Rewrite(ProtocolModel& model, int col, int row, std::int32_t value, int accuracy) {
    const QString text = model.Cell(col, row);
    if (!MadeFrom(text, value)) {
        return false;
    }
    const QString now = core::FormatElapsed(value, accuracy);
    if (now == text) {
        return false;
    }
    model.SetCell(col, row, now);
    return true;
}

} // namespace

int RewriteTimeTexts(ProtocolModel& model, int accuracy, std::optional<core::Tick> raceStartTick) {
    // The fastest run's value, as the ranking takes it for the gaps.
    const std::optional<std::int32_t> fastest = core::ParseInt32(model.Cell(Hidden, 1));
    int written = 0;
    model.BeginUpdate();
    for (int r = 1; r < model.RowCount(); ++r) {
        const std::optional<std::int32_t> value = core::ParseInt32(model.Cell(Hidden, r));
        // A row without a number in its hidden cell is left alone.
        if (!value) {
            continue;
        }
        if (!core::IsBlank(model.Cell(Zeit, r))) {
            // Gaps are written only when row 1's value is not negative, the same condition
            // RankProtocol uses.
            if (fastest && *fastest >= 0) {
                written +=
                    Rewrite(model, Split, r, core::TickDiff(*value, *fastest), accuracy) ? 1 : 0;
            }
            written += Rewrite(model, Zeit, r, *value, accuracy) ? 1 : 0;
        } else if (raceStartTick) {
            written +=
                Rewrite(model, Split, r, core::TickDiff(*value, *raceStartTick), accuracy) ? 1 : 0;
        }
    }
    model.EndUpdate();
    return written;
}

} // namespace protocol
