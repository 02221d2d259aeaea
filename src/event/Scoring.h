#pragma once

#include "EventTypes.h"

#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

namespace event {

// The penalty time of one attempt: every count times the seconds of its kind, counts
// below zero taken as none, capped so that it always fits.
std::int32_t PenaltyMs(const Rules& rules, const RunEntry& entry);

// One crew's attempt in one run as a result shows it.
struct ResultCell {
    // The crew has an entry in this run.
    bool entered = false;
    std::optional<std::int32_t> rawMs;
    std::int32_t penaltyMs = 0;
    // The time with penalties; only an attempt with status Ok and a measured time has one.
    std::optional<std::int64_t> totalMs;
    RunStatus status = RunStatus::Ok;
    // The attempt is part of the crew's total.
    bool counted = false;
};

struct ResultRow {
    // 0: no place (no total).
    int place = 0;
    QString nr;
    QString crew;
    QString car;
    QString className;
    // One cell per run of the result, in the order of Result::runIndexes.
    std::vector<ResultCell> cells;
    std::optional<std::int64_t> totalMs;
    std::optional<std::int64_t> gapToLeaderMs;
    std::optional<std::int64_t> gapToFrontMs;
    // Why there is no total ("ausgefallen", "ohne Zeit", ...); empty with a total.
    QString note;
};

struct Result {
    // The runs (indexes into Event::runs) the cells of every row stand for.
    std::vector<int> runIndexes;
    // Ranked: rows with a total by place, then the others in start order.
    std::vector<ResultRow> rows;
};

// The class every crew with a blank class belongs to.
QString NoClassName();

// The class a crew is listed under: its class text trimmed, "ohne Klasse" when blank.
QString ClassKey(const QString& className);

// One run ranked: attempts with status Ok and a time by time with penalties, equal times
// sharing a place; then the others in start order without a place. An empty class name
// takes every class. A run index out of range gives an empty result.
Result RunResult(const Event& event, int runIndex, const QString& className);

// The event's result by its rules, over its scored runs. A scored run that no crew has
// finished or ended yet has not been held and does not count for anyone. Gaps are taken
// within the returned list.
Result OverallResult(const Event& event, const QString& className);

// The classes in the order results list them: the defined classes by their order, then
// by name; then classes crews use without a definition, by name; "ohne Klasse" last when
// a crew has a blank class.
std::vector<QString> ClassNames(const Event& event);

// The rules as one German sentence for the heading of a result.
QString RuleText(const Rules& rules);

// A time of a result as the protocol writes times, to the hundredth.
QString ResultTimeText(std::int64_t ms);

// A penalty time: "3 s", "1,5 s".
QString PenaltyText(std::int64_t ms);

} // namespace event
