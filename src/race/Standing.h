#pragma once

#include "core/Tick.h"
#include "protocol/ProtocolModel.h"

#include <QString>
#include <cstdint>
#include <vector>

namespace race {

// One crew's row of the protocol as the scoreboard and the live page read it.
struct StandingRow {
    int row = 0;
    QString nr;
    QString crew;
    QString car;
    // A finished run's time value; -1 while waiting or running, or for a time typed in
    // without a value.
    std::int32_t ms = -1;
    core::Tick startTick = 0;
    QString timeText;
    QString place;
    QString gapText;
    bool operator==(const StandingRow&) const = default;
};

// The race as the list holds it right now.
struct Standing {
    // Cars on the course, the earliest start first.
    std::vector<StandingRow> onCourse;
    // Rows with a time, in the list's order (ranked after every finish).
    std::vector<StandingRow> finished;
    // Crews still to start, in list order.
    std::vector<StandingRow> waiting;
};

Standing ReadStanding(const protocol::ProtocolModel& model);

} // namespace race
