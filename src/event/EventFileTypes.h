#pragma once

#include "EventTypes.h"
#include "core/Tick.h"

#include <QDateTime>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

namespace event {

// What a line of the event's journal records.
enum class JournalKind : int {
    Start = 0,
    Stop = 1,
    Impulse = 2,
    Correction = 3,
    Undo = 4,
    Redo = 5,
    Penalty = 6,
    Status = 7,
    Publication = 8,
    Other = 9,
};
// The kind as the file stores it ("start", "stop", ...).
QString JournalKindName(JournalKind kind);
std::optional<JournalKind> JournalKindFromName(const QString& name);

// One line of the journal: who changed which time when. Lines are only ever added.
struct JournalEntry {
    // Given by the event file when the line is appended; lines are kept in this order.
    std::uint64_t seq = 0;
    JournalKind kind = JournalKind::Other;
    // The run's index in Event::runs; -1 when the line concerns no run.
    int run = -1;
    QString nr;
    QString oldValue;
    QString newValue;
    std::optional<core::Tick> tick;
    // The wall clock in ms since the epoch (UTC) when it happened.
    std::int64_t wallMs = 0;
    // The station that took the impulse and its own numbering, for the station link.
    QString stationId;
    std::optional<std::uint64_t> stationSeq;
    // The operator or user who made the change.
    QString who;
    bool operator==(const JournalEntry&) const = default;
};

// The results as published: provisional or official, and when.
struct Publication {
    bool official = false;
    QDateTime at;
    bool operator==(const Publication&) const = default;
};

// Everything an event file holds.
struct EventFileContent {
    Event event;
    std::vector<JournalEntry> journal;
    std::optional<Publication> publication;
    // The last change committed to the file; the next one gets the number after it.
    std::uint64_t lastSeq = 0;
    // A plain race kept in the program's data folder: its whole grid as the crash copy
    // holds it (rows without a Nr., the times as typed, the sort state, the current row,
    // the race clock's start). Empty in an event of the operator's.
    QString raceGrid;
    bool operator==(const EventFileContent&) const = default;
};

// A race timed without an event of its own: no name, one run.
Event PlainRaceEvent();
bool IsPlainRace(const Event& event);

} // namespace event
