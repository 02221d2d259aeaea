/*
 * Splits the protocol's rows, from row 1 on, into the three lists of a Standing by which cells
 * hold something. A non-blank Zeit makes a row finished. A blank Zeit with a Hidden that parses as
 * an integer puts it on course, and a Hidden that does not parse drops it. Only a row with both
 * blank that has a Nr, crew or car waits.
 */
#include "Standing.h"

#include "core/TextRules.h"

#include <algorithm>

namespace race {

Standing ReadStanding(const protocol::ProtocolModel& model) {
    using namespace protocol;
    Standing s;
    for (int r = 1; r < model.RowCount(); ++r) {
        StandingRow row;
        row.row = r;
        row.nr = core::TrimCell(model.Cell(Nr, r));
        row.crew = core::TrimCell(model.Cell(Fahrer, r));
        row.car = core::TrimCell(model.Cell(Auto, r));
        const QString hidden = model.Cell(Hidden, r);
        const QString zeit = model.Cell(Zeit, r);
        if (!core::IsBlank(zeit)) {
            row.timeText = core::TrimCell(zeit);
            row.place = core::TrimCell(model.Cell(Platz, r));
            row.gapText = core::TrimCell(model.Cell(Split, r));
            row.ms = core::ParseInt32(hidden).value_or(-1);
            s.finished.push_back(row);
        } else if (!core::IsBlank(hidden)) {
            // A start tick that is no number is not a car the clock can follow.
            if (const auto tick = core::ParseInt32(hidden)) {
                row.startTick = *tick;
                s.onCourse.push_back(row);
            }
        } else if (!row.nr.isEmpty() || !row.crew.isEmpty() || !row.car.isEmpty()) {
            s.waiting.push_back(row);
        }
    }
    // Ticks wrap: the earliest start is the one the longest time ago.
    if (!s.onCourse.empty()) {
        // newest is the start that no other start comes after. Sorting by the wrapped distance
        // back from it, largest first, orders starts 90 and 40 with newest 100 as 40, 90
        // (distances 60 and 10).
        const core::Tick newest =
            std::max_element(s.onCourse.begin(), s.onCourse.end(),
                             [](const auto& a, const auto& b) {
                                 return core::TickDiff(a.startTick, b.startTick) < 0;
                             })
                ->startTick;
        std::stable_sort(
            s.onCourse.begin(), s.onCourse.end(), [newest](const auto& a, const auto& b) {
                return core::TickDiff(newest, a.startTick) > core::TickDiff(newest, b.startTick);
            });
    }
    return s;
}

} // namespace race
