#pragma once

#include "core/Tick.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

namespace event {

// How a crew's run ended. Only Ok carries a time that counts.
enum class RunStatus : int {
    Ok = 0,
    NichtGestartet = 1,
    Ausgefallen = 2,
    Disqualifiziert = 3,
    NichtGewertet = 4,
};
// The status as results and the grid show it: "" for Ok, "nicht gestartet", ...
QString StatusText(RunStatus status);
// The reverse, for texts typed or read back; nullopt for an unknown text.
std::optional<RunStatus> StatusFromText(const QString& text);

enum class RunKind : int {
    // "Training": timed, shown, never counted.
    Training = 0,
    // "1. Lauf", "2. Lauf", ...: counted by the rules.
    Scored = 1,
};

// A kind of penalty and the seconds one of it adds ("Pylone": 3 s).
struct PenaltyKind {
    QString name;
    std::int32_t ms = 0;
    bool operator==(const PenaltyKind&) const = default;
};

enum class Counting : int {
    // The best scored run.
    BestRun = 0,
    // All scored runs added.
    SumAll = 1,
    // The best k of the scored runs added.
    SumBestK = 2,
};

// What a scored run without a time (missing, or not Ok) does to the total.
enum class MissingRun : int {
    // No total: the crew is ranked after every crew with a total.
    NoTotal = 0,
    // The run is left out; the total comes from the other runs (with SumAll and SumBestK
    // a crew then needs as many timed runs as are counted).
    LeaveOut = 1,
};

enum class TieBreak : int {
    // Equal totals share a place.
    None = 0,
    // Equal totals are decided by the best single run, then the second best, ...
    BestSingleRuns = 1,
};

struct Rules {
    Counting counting = Counting::SumAll;
    // For SumBestK: how many of the scored runs count.
    int bestK = 2;
    std::vector<PenaltyKind> penalties = {{QStringLiteral("Pylone"), 3000},
                                          {QStringLiteral("Tor/Aufgabe"), 15000}};
    MissingRun missingRun = MissingRun::NoTotal;
    TieBreak tieBreak = TieBreak::None;
    bool operator==(const Rules&) const = default;
};

struct ClassDef {
    QString name;
    // Classes are listed by this order, then by name.
    int order = 0;
    bool operator==(const ClassDef&) const = default;
};

// A crew on the event's start list. "Nr." is kept exactly as typed and is the crew's key.
struct Crew {
    QString nr;
    // "Fahrer/Beifahrer"
    QString crew;
    QString car;
    QString className;
    bool operator==(const Crew&) const = default;
};

// One crew's attempt in one run.
struct RunEntry {
    QString nr;
    // The measured time without penalties; empty while on course or without a finish.
    std::optional<std::int32_t> rawMs;
    // Count per penalty kind, in the order of Rules::penalties; missing entries are 0.
    std::vector<int> penaltyCounts;
    RunStatus status = RunStatus::Ok;
    // The monotonic ticks and the wall-clock times of the start and the finish, when taken.
    std::optional<core::Tick> startTick;
    std::optional<core::Tick> finishTick;
    QDateTime startWall;
    QDateTime finishWall;
    bool operator==(const RunEntry&) const = default;
};

struct Run {
    QString name;
    RunKind kind = RunKind::Scored;
    // In start order; a crew missing here has not been entered in the run.
    std::vector<RunEntry> entries;
    bool operator==(const Run&) const = default;
};

struct Event {
    QString name;
    QDate date;
    QString place;
    QString organiser;
    std::vector<ClassDef> classes;
    // In start order.
    std::vector<Crew> crews;
    Rules rules;
    std::vector<Run> runs;
    bool operator==(const Event&) const = default;
};

// The run names the program gives: "Training", "1. Lauf", "2. Lauf", ...
QString RunName(RunKind kind, int scoredIndex);

} // namespace event
