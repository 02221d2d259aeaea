#pragma once

#include "core/Tick.h"

#include <QList>
#include <QString>
#include <cstdint>

namespace app {

// Everything the scoreboard shows, already formatted by whoever knows the race. The
// board keeps a copy and never reaches back into the race. Texts are shown as given;
// an empty list or an empty "Nr." leaves that part of the board blank.
struct ScoreboardData {
    // The car the operator has selected: its clock runs from startTick while running,
    // otherwise the board shows elapsedMs (a finished or stopped time).
    struct SelectedCar {
        QString nr;
        QString crew;
        QString car;
        bool running = false;
        core::Tick startTick = 0;
        std::int32_t elapsedMs = 0;
        bool operator==(const SelectedCar&) const = default;
    };
    struct Finisher {
        QString nr;
        QString crew;
        QString car;
        QString timeText;
        int place = 0; // 0: without a place (out of the ranking)
        QString gapText;
        bool operator==(const Finisher&) const = default;
    };
    struct RankRow {
        int place = 0;
        QString nr;
        QString crew;
        QString car;
        QString carClass;
        QString timeText;
        QString gapText;
        bool operator==(const RankRow&) const = default;
    };
    struct Starter {
        QString nr;
        QString crew;
        QString car;
        bool operator==(const Starter&) const = default;
    };
    struct OverallRow {
        int place = 0;
        QString nr;
        QString crew;
        QString carClass;
        QString totalText;
        bool operator==(const OverallRow&) const = default;
    };

    QString title;   // the event or race
    QString runName; // the run or class the ranking belongs to
    // 2 hundredths, 1 tenths, 0 whole seconds, as the main display.
    int accuracy = 2;
    SelectedCar selected;
    Finisher lastFinisher;
    QList<RankRow> top10;
    QList<Starter> nextStarters;
    // Only with an event: the standing over all runs. Empty leaves the section out.
    QList<OverallRow> overall;

    bool operator==(const ScoreboardData&) const = default;
};

} // namespace app
