#pragma once

#include "core/Tick.h"
#include "station/ClockOffset.h"
#include "station/Impulse.h"
#include "station/RunPairing.h"
#include "station/StationClock.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <optional>

namespace station {
class StationLink;
}

namespace race {

class RaceSession;

// Joins a race to the other stations of a race spread over two PCs. On a start station
// every start the race makes is sent as a start impulse, and the finishes the finish
// station sends give its cars their times. On a finish station the starts sent by the
// start station put their cars on course, and a stop (F9, stop barrier) stops the first
// car on course in start order, whatever row is selected. A run's time on both stations
// is the finish's time of day minus the start's, corrected by the measured offset of
// the two clocks; a time taken while that offset was unknown or beyond the tolerance is
// marked with a "*" at the end of its "Split" cell. Everything is worked out again from all
// impulses, so an impulse resent after a broken link or a restart counts once.
// Without a link (the "Zentrale") nothing changes.
class StationBridge : public QObject {
    Q_OBJECT
public:
    // The "Split" cell of a marked run ends with it (after the gap to the fastest).
    static QString FlagMark() { return QStringLiteral("*"); }
    static bool Marked(const QString& split);

    StationBridge(RaceSession& session, station::StationLink* link,
                  const station::IStationClock& clock, double toleranceMs,
                  QObject* parent = nullptr);
    ~StationBridge() override;

    station::StationRole Role() const;

    // Takes up everything journaled before (after a restart): the cars on course and
    // their times come back.
    void Restore();
    // A peer's impulse as the link hands it over.
    void Receive(const station::Impulse& impulse);

    // The operator's corrections, journaled and sent like impulses; false when the
    // journal failed (the correction is not safe and not applied).
    bool SendSwap(int nr, int otherNr);
    bool SendAssign(const QString& refStation, std::int64_t refSeq, int nr);
    bool SendDiscard(const QString& refStation, std::int64_t refSeq);
    // The finish that stopped car `fromNr` stopped car `toNr`; false when `fromNr` has
    // no finish or the journal failed.
    bool GiveFinishTo(int fromNr, int toNr);

    const station::RunPairing& Pairing() const { return pairing_; }
    // Whether a car's time is marked (offset unknown or beyond the tolerance), and why.
    bool Flagged(int nr) const { return flagged_.contains(nr); }
    QString FlagReason(int nr) const { return flagged_.value(nr); }
    // The car a stop here would stop now: the first on course in start order.
    std::optional<int> FirstOnCourse() const;

    // For the status bar: "Ziel verbunden" or "getrennt seit 10:41:07", and the offset
    // to the other station ("Uhrenabstand 0,3 ms").
    QString LinkText() const;
    QString OffsetText() const;

signals:
    // A car's time was set or changed from the impulses.
    void runTimed(int nr, double ms, bool flagged);
    // The link or the offset changed: the status texts are new.
    void stateChanged();
    // Something the operator must see (a journal that failed, a marked time).
    void notice(const QString& text);
    // An impulse new to this race (made here, or a peer's), journaled by the station.
    void impulseRecorded(const station::Impulse& impulse);

private:
    void OnStarted(int row, const QString& nr, core::Tick tick);
    void OnStop(core::Tick tick);
    bool Send(const station::Impulse& impulse);
    bool Sent(const std::optional<station::Impulse>& sent);
    void Apply();
    // For each run of the pairing the row that shows it, -1 where none does yet.
    std::vector<int> MatchRows(const std::vector<station::PairedRun>& runs) const;
    int RowOf(int nr) const;
    int RowOfText(const QString& nr) const;
    int NewRow(int nr);
    // This station's wall clock (ms since the epoch) at one of its ticks, and back.
    std::int64_t WallAtTick(core::Tick tick) const;
    core::Tick TickAtWall(double wallMs) const;
    double KnownOffsetMs(const QString& station) const;
    void MarkFlagged();
    void Unmark(int row);

    RaceSession& session_;
    // The race may be gone first (a window's parts are deleted in the order made).
    QPointer<RaceSession> sessionAlive_;
    station::StationLink* link_;
    const station::IStationClock& clock_;
    station::RunPairing pairing_;
    QHash<QString, station::OffsetEstimate> offsets_;
    QHash<int, QString> flagged_;
    QSet<int> timedHere_; // cars whose time came from the impulses
};

} // namespace race
