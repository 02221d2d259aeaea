#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

namespace web {

// What the live page shows: one snapshot of the race, filled by the publisher and sent
// as it is to every browser. Times come twice, as the text the operator sees ("1:23,45")
// and as milliseconds for sorting and counting; a missing time is -1 in the struct and
// null in the JSON, a missing place 0 in the struct and null in the JSON.
//
// JSON keys (stable; the page and other readers rely on them):
//   version, serverTime, title, run, state, classes[], runNames[]
//   onCourse[]      {nr, crew, car, class, startedWallMs, runningMs}
//   lastFinishers[] {nr, crew, car, class, time, timeMs, place, gap}
//   ranked[]        {place, nr, crew, car, class, time, timeMs, penalty, status, gapLeader,
//                    gapAhead}
//   startList[]     {nr, crew, car, class}
//   overall[]       {class, rows[]: the keys of ranked[] plus runs[] (one text per entry
//                    of runNames) and total, totalMs}

struct CrewRef {
    QString nr;
    QString crew;
    QString car;
    QString className;
};

struct OnCourseRow {
    CrewRef who;
    // Wall-clock milliseconds since the epoch of the start: the browser counts the
    // running time from it, corrected by the difference of its clock to serverTimeMs.
    std::int64_t startedWallMs = 0;
    // The running time when the snapshot was taken.
    std::int64_t runningMs = 0;
};

struct FinisherRow {
    CrewRef who;
    QString timeText;
    std::int64_t timeMs = -1;
    int place = 0;
    QString gapText;
};

struct RankedRow {
    int place = 0;
    CrewRef who;
    QString timeText;
    std::int64_t timeMs = -1;
    QString penaltyText;
    // Empty for a valid run, otherwise the German status ("ausgefallen", ...).
    QString status;
    QString gapLeaderText;
    QString gapAheadText;
};

struct OverallRow {
    RankedRow row;
    // One text per entry of LiveData::runNames, empty where the run has no time yet.
    QStringList runTexts;
    QString totalText;
    std::int64_t totalMs = -1;
};

struct OverallClass {
    QString className;
    std::vector<OverallRow> rows;
};

struct LiveData {
    QString title;
    QString runName;
    QStringList classes;
    // Column heads of the overall tables ("1. Lauf", "2. Lauf").
    QStringList runNames;
    std::vector<OnCourseRow> onCourse;
    std::vector<FinisherRow> lastFinishers;
    std::vector<RankedRow> ranked;
    std::vector<CrewRef> startList;
    // Empty for a single run without an event.
    std::vector<OverallClass> overall;
    // "vorläufig" or "offiziell" with the time, as the page shows it.
    QString stateText;
    // Incremented by the publisher with every change; a reader shows the newest.
    std::uint64_t version = 0;
    // The server's wall clock when the bytes were made; LiveServer sets it itself.
    std::int64_t serverTimeMs = 0;
};

// The snapshot as compact UTF-8 JSON with the keys listed above.
QByteArray ToJson(const LiveData& data);

} // namespace web
