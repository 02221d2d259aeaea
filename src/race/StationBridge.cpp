/*
 * Keeps the race's protocol in step with the impulses a StationLink carries between stations.
 * Impulses made here and received ones all go into pairing_: a start from the session's started
 * signal, a stop the session hands over. Apply then works every run out again: MatchRows finds
 * each run's row, times and start ticks go into the Zeit and Hidden cells, the session ranks, and
 * flagged times get their mark in the Split cell. Clock offsets arrive through offsetChanged and
 * are kept both in offsets_ and in pairing_ before Apply runs. Restore replays the station journal
 * after construction; with no link or the Zentrale role the constructor connects nothing.
 */
#include "StationBridge.h"

#include "RaceSession.h"
#include "core/TextRules.h"
#include "core/TimeText.h"
#include "station/StationLink.h"

#include <QDateTime>
#include <QHash>
#include <QLocale>
#include <cmath>
#include <functional>
#include <vector>

using namespace Qt::Literals::StringLiterals;
using station::Impulse;
using station::ImpulseKind;
using station::StationRole;

namespace race {

// pairing_ gets this station's id, an empty string without a link, and the tolerance a run's
// offset is judged by.
StationBridge::StationBridge(RaceSession& session, station::StationLink* link,
                             const station::IStationClock& clock, double toleranceMs,
                             QObject* parent)
    : QObject(parent), session_(session), sessionAlive_(&session), link_(link), clock_(clock),
      pairing_(link ? link->Identity().stationId : QString(), toleranceMs) {
    // Without a link or as the Zentrale no signal is connected and the session's stop handling is
    // left as it is.
    if (!link_ || Role() == StationRole::Zentrale) {
        return;
    }
    connect(link_, &station::StationLink::impulseReceived, this, &StationBridge::Receive);
    connect(link_, &station::StationLink::offsetChanged, this,
            [this](const QString& peer, const station::OffsetEstimate& estimate) {
                // offsets_ feeds KnownOffsetMs and OffsetText, pairing_ works run times from the
                // estimate, and Apply then rewrites whatever times moved.
                offsets_[peer] = estimate;
                pairing_.SetOffset(peer, estimate);
                Apply();
                emit stateChanged();
            });
    connect(link_, &station::StationLink::linkStateChanged, this, [this] { emit stateChanged(); });
    // The ranking writes the "Split" cells anew (the gap to the fastest): the marks
    // follow it.
    connect(&session_.Protocol(), &protocol::ProtocolModel::protocolChanged, this,
            &StationBridge::MarkFlagged);
    // Only a start station sends starts; any other linked role takes over the session's stops, and
    // the destructor hands them back for Ziel.
    if (Role() == StationRole::Start) {
        connect(&session_, &RaceSession::started, this, &StationBridge::OnStarted);
    } else {
        // A stop is never refused here: one that comes before its car's start (the
        // start is still on its way) is held until the start arrives.
        session_.SetStopTakeover([] { return true; }, [this](core::Tick tick) { OnStop(tick); });
    }
}

StationBridge::~StationBridge() {
    // session_ is a plain reference, so the takeover is only undone while sessionAlive_ shows the
    // session still exists.
    if (link_ && Role() == StationRole::Ziel && sessionAlive_) {
        sessionAlive_->SetStopTakeover({}, {});
    }
}

StationRole StationBridge::Role() const {
    return link_ ? link_->Identity().role : StationRole::Zentrale;
}

void StationBridge::Restore() {
    if (!link_ || Role() == StationRole::Zentrale) {
        return;
    }
    // Each journaled impulse is signalled whether or not pairing_ takes it as new, and Apply runs
    // once after all of them rather than once per impulse.
    for (const Impulse& impulse : link_->Journaled()) {
        pairing_.Add(impulse);
        // Also those the event's journal missed when the program was ended.
        emit impulseRecorded(impulse);
    }
    Apply();
}

void StationBridge::Receive(const Impulse& impulse) {
    // Only an impulse pairing_.Add accepts is signalled and applied; a refused one changes nothing
    // here.
    if (pairing_.Add(impulse)) {
        emit impulseRecorded(impulse);
        Apply();
    }
}

// ---- impulses made here ----

std::int64_t StationBridge::WallAtTick(core::Tick tick) const {
    // Both clocks read within the same millisecond of the wall clock.
    std::int64_t wallUs = 0;
    core::Tick now = 0;
    // Up to three tries to read the wall clock and the tick counter within one wall millisecond;
    // after a third miss the last reads are used anyway. Reads of 1000500 µs and 1000900 µs share
    // millisecond 1000 and end the loop.
    for (int attempt = 0; attempt < 3; ++attempt) {
        wallUs = clock_.WallUs();
        now = session_.Ticks().Now();
        if (clock_.WallUs() / 1000 == wallUs / 1000) {
            break;
        }
    }
    // Steps back from now to the given tick: with the wall at 1000 ms and TickDiff(now, tick) at
    // 250, the tick's wall time is 750.
    return wallUs / 1000 - core::TickDiff(now, tick);
}

core::Tick StationBridge::TickAtWall(double wallMs) const {
    const core::Tick now = session_.Ticks().Now();
    const double nowWallMs = static_cast<double>(clock_.WallUs() / 1000);
    // The inverse of WallAtTick, read once: with now's wall at 5000 ms and wallMs 4200.4, the gap
    // rounds to 800 and the result is now moved back by 800.
    return core::TickAdd(now, -static_cast<std::int32_t>(std::llround(nowWallMs - wallMs)));
}

// The session's row argument is not used; only the Nr text counts.
void StationBridge::OnStarted(int, const QString& nr, core::Tick tick) {
    bool ok = false;
    // Only a Nr that reads as an integer can go into an impulse; "12a" stops here with a notice.
    const int number = nr.toInt(&ok);
    if (!ok) {
        emit notice(u"Start von Nr. %1 nicht gesendet: nur Zahlen gehen an das Ziel"_s.arg(nr));
        return;
    }
    Impulse impulse = link_->Stamp(ImpulseKind::Start, number);
    // The stamped impulse's tick and wall time are set to the start's own tick, not to the moment
    // of sending.
    impulse.tick = tick;
    impulse.wallMs = WallAtTick(tick);
    Send(impulse);
}

void StationBridge::OnStop(core::Tick tick) {
    // A stop carries no car number; which car it stops is left to pairing_.
    Impulse impulse = link_->Stamp(ImpulseKind::Stop);
    impulse.tick = tick;
    impulse.wallMs = WallAtTick(tick);
    // The notice follows a sent stop only while HeldFinishes() is not empty.
    if (Send(impulse) && !pairing_.HeldFinishes().empty()) {
        emit notice(u"Zieldurchfahrt gespeichert: sie wartet auf den Start ihres Fahrzeugs"_s);
    }
}

bool StationBridge::Send(const Impulse& impulse) {
    return Sent(link_->SendImpulse(impulse));
}

bool StationBridge::Sent(const std::optional<Impulse>& sent) {
    // An empty result means the link did not journal it: nothing is added or applied, and the
    // caller gets false.
    if (!sent) {
        emit notice(u"Impuls nicht gesichert: das Stationsjournal kann nicht schreiben"_s);
        return false;
    }
    // Apply runs even when pairing_ already had the impulse, so the protocol is brought in line
    // after each successful send.
    if (pairing_.Add(*sent)) {
        emit impulseRecorded(*sent);
    }
    Apply();
    return true;
}

bool StationBridge::SendSwap(int nr, int otherNr) {
    // Without a link each correction returns false before anything is sent.
    return link_ && Sent(link_->SendSwap(nr, otherNr));
}

bool StationBridge::SendAssign(const QString& refStation, std::int64_t refSeq, int nr) {
    return link_ && Sent(link_->SendAssign(refStation, refSeq, nr));
}

bool StationBridge::SendDiscard(const QString& refStation, std::int64_t refSeq) {
    return link_ && Sent(link_->SendDiscard(refStation, refSeq));
}

bool StationBridge::GiveFinishTo(int fromNr, int toNr) {
    // The first run of fromNr with a finish, in Runs() order, gives up that finish; its station id
    // and sequence number name it in the assign.
    for (const station::PairedRun& run : pairing_.Runs()) {
        if (run.nr == fromNr && run.finish) {
            return SendAssign(run.finish->stationId, run.finish->seq, toNr);
        }
    }
    return false;
}

// ---- the protocol follows the impulses ----

double StationBridge::KnownOffsetMs(const QString& station) const {
    const auto it = offsets_.find(station);
    // A missing or unknown estimate counts as 0 ms, so such a start's wall time is taken
    // uncorrected.
    return it != offsets_.end() && it->known ? it->offsetMs : 0.0;
}

std::vector<int> StationBridge::MatchRows(const std::vector<station::PairedRun>& runs) const {
    // A car started again (a repeated run, a number twice in the list) has a row for each
    // run. Rows are matched to runs by what they hold, whatever order the ranking gave
    // them: a finished run's time, then a car on course; the rest in the order of rows.
    const protocol::ProtocolModel& model = session_.Protocol();
    // Rows whose trimmed Nr is no integer take no part; take removes each matched row from its
    // list, so no row serves two runs.
    QHash<int, QList<int>> free; // Nr. -> rows not matched yet
    for (int r = 1; r < model.RowCount(); ++r) {
        bool number = false;
        const int nr = core::TrimCell(model.Cell(protocol::Nr, r)).toInt(&number);
        if (number) {
            free[nr].append(r);
        }
    }
    std::vector<int> matched(runs.size(), -1);
    const auto take = [&](std::size_t i, const std::function<bool(int)>& fits) {
        // free[...] adds an empty list for a number without rows, and such a run simply stays at
        // -1.
        QList<int>& rows = free[runs[i].nr];
        for (qsizetype k = 0; k < rows.size(); ++k) {
            if (fits(rows[k])) {
                matched[i] = rows.takeAt(k);
                return;
            }
        }
    };
    for (std::size_t i = 0; i < runs.size(); ++i) {
        // A finished run first takes the timed row whose Hidden holds its time in whole ms: a time
        // of 61234.6 ms looks for "61235".
        if (runs[i].finish && runs[i].timeMs) {
            const QString hidden =
                QString::number(static_cast<std::int32_t>(std::llround(*runs[i].timeMs)));
            take(i, [&](int r) {
                return !core::IsBlank(model.Cell(protocol::Zeit, r)) &&
                       model.Cell(protocol::Hidden, r) == hidden;
            });
        }
    }
    for (std::size_t i = 0; i < runs.size(); ++i) {
        // Then a run without a finish takes a row the model reports as running.
        if (matched[i] < 0 && !runs[i].finish) {
            take(i, [&](int r) { return model.RowRunning(r); });
        }
    }
    const auto timed = [&](int r) { return !core::IsBlank(model.Cell(protocol::Zeit, r)); };
    const auto waiting = [&](int r) { return core::IsBlank(model.Cell(protocol::Hidden, r)); };
    const auto any = [](int) { return true; };
    // A finished run whose time moved (a better offset) keeps its timed row; a car on
    // course takes a waiting row of its number before a timed one, which is only left
    // when a correction took that row's finish away.
    for (const auto& [finished, first] : {std::pair{true, std::function<bool(int)>(timed)},
                                          std::pair{false, std::function<bool(int)>(waiting)}}) {
        // Each leftover run tries its preferred rows, then any row of its number still free; a run
        // still at -1 gets a new row from Apply.
        for (std::size_t i = 0; i < runs.size(); ++i) {
            if (matched[i] < 0 && runs[i].finish.has_value() == finished) {
                take(i, first);
                if (matched[i] < 0) {
                    take(i, any);
                }
            }
        }
    }
    return matched;
}

int StationBridge::RowOf(int nr) const {
    return RowOfText(QString::number(nr));
}

int StationBridge::RowOfText(const QString& text) const {
    const protocol::ProtocolModel& model = session_.Protocol();
    // The first row from 1 on whose trimmed Nr equals the text wins; -1 when none does.
    for (int r = 1; r < model.RowCount(); ++r) {
        if (core::TrimCell(model.Cell(protocol::Nr, r)) == text) {
            return r;
        }
    }
    return -1;
}

int StationBridge::NewRow(int nr) {
    protocol::ProtocolModel& model = session_.Protocol();
    // The last row is the free one the next crew is typed into; another follows it.
    int row = model.LastRow();
    // The last row is reused only when both its Nr and Hidden are blank; otherwise a row is
    // appended for the run.
    if (row < 1 || !core::IsBlank(model.Cell(protocol::Nr, row)) ||
        !core::IsBlank(model.Cell(protocol::Hidden, row))) {
        model.SetRowCount(model.RowCount() + 1);
        row = model.LastRow();
    }
    model.SetCell(protocol::Nr, row, QString::number(nr));
    // After the Nr is written, one more row is appended with "-" in Platz, so a free last row
    // stays for the next crew.
    model.SetRowCount(model.RowCount() + 1);
    model.SetCell(protocol::Platz, model.LastRow(), u"-"_s);
    session_.FitProtocolColumns();
    return row;
}

std::optional<int> StationBridge::FirstOnCourse() const {
    for (const station::PairedRun& run : pairing_.Runs()) {
        // The first run without a finish in Runs() order; nullopt when there are no runs or each
        // has a finish.
        if (!run.finish) {
            return run.nr;
        }
    }
    return std::nullopt;
}

void StationBridge::Apply() {
    protocol::ProtocolModel& model = session_.Protocol();
    bool timed = false;
    bool onCourse = false;
    // The cars that got their time now, for the scoreboard and the live page.
    QList<std::pair<int, QString>> finishedNow; // Nr. and the time's hidden value
    const std::vector<station::PairedRun>& runs = pairing_.Runs();
    const std::vector<int> matched = MatchRows(runs);
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const station::PairedRun& run = runs[i];
        int row = matched[i];
        // The start's wall time on this station's clock: the start station's known offset is taken
        // off the wall time it stamped.
        const double startWall =
            static_cast<double>(run.start.wallMs) - KnownOffsetMs(run.start.stationId);
        if (run.finish && run.timeMs) {
            if (row < 0) {
                row = NewRow(run.nr);
            }
            // Rounded once to whole ms, so Hidden, Zeit and the match in MatchRows all use the
            // same value.
            const auto ms = static_cast<std::int32_t>(std::llround(*run.timeMs));
            const QString hidden = QString::number(ms);
            const QString zeit = core::FormatElapsed(ms, session_.Settings().acc);
            const bool wasFlagged = flagged_.contains(run.nr);
            // Cells and marks are rewritten only when the time, its text or the flag state
            // changed, so an Apply with nothing new leaves the row alone and emits no runTimed.
            if (model.Cell(protocol::Hidden, row) != hidden ||
                model.Cell(protocol::Zeit, row) != zeit || wasFlagged != run.flagged) {
                model.SetCell(protocol::Zeit, row, zeit);
                model.SetCell(protocol::Hidden, row, hidden);
                if (run.flagged) {
                    flagged_.insert(run.nr, run.flagReason);
                    emit notice(u"%1 Nr. %2: %3"_s.arg(FlagMark()).arg(run.nr).arg(run.flagReason));
                } else {
                    flagged_.remove(run.nr);
                    Unmark(row);
                }
                // timedHere_ records that this Nr's time came from impulses, so a later correction
                // that removes the finish may empty its Zeit again.
                timedHere_.insert(run.nr);
                timed = true;
                finishedNow << std::pair{run.nr, hidden};
                emit runTimed(run.nr, *run.timeMs, run.flagged);
            }
            continue;
        }
        // On course: the start in this station's tick.
        if (row < 0) {
            row = NewRow(run.nr);
        }
        const QString hidden = QString::number(TickAtWall(startWall));
        // A row without a start tick gets one; a row that already runs keeps the tick it has.
        if (core::IsBlank(model.Cell(protocol::Hidden, row))) {
            model.SetCell(protocol::Platz, row, u"-"_s);
            model.SetCell(protocol::Hidden, row, hidden);
            onCourse = true;
        } else if (timedHere_.contains(run.nr) && !core::IsBlank(model.Cell(protocol::Zeit, row))) {
            // A correction took its finish away: the car is on course again.
            model.SetCell(protocol::Zeit, row, QString());
            model.SetCell(protocol::Hidden, row, hidden);
            if (flagged_.remove(run.nr) > 0) {
                Unmark(row);
            }
            timedHere_.remove(run.nr);
            onCourse = true;
            timed = true;
        }
    }
    if (timed) {
        // The ranking makes the first untimed row current; the operator's selection
        // stays on its car (at the start: the car about to start).
        const int current = session_.CurrentRow();
        const QString currentNr = core::TrimCell(model.Cell(protocol::Nr, current));
        const bool onLastRow = current == model.LastRow();
        session_.Engine().Rank();
        // With the selection on Nr "7", back is the first row holding "7". On an unnumbered row
        // other than the last it is -1, and nothing is reselected.
        const int back =
            currentNr.isEmpty() ? (onLastRow ? model.LastRow() : -1) : RowOfText(currentNr);
        if (back > 0 && back != session_.CurrentRow()) {
            session_.SelectRow(back);
        }
    }
    // Marks go on after Rank because ranking writes the Split cells afresh.
    MarkFlagged();
    for (const auto& [nr, hidden] : finishedNow) {
        // The row of that run, wherever the ranking put it (a car may have two).
        int row = -1;
        // Nr and Hidden together find the row, as a car started twice has one row per run.
        for (int r = 1; r < model.RowCount() && row < 0; ++r) {
            if (core::TrimCell(model.Cell(protocol::Nr, r)) == QString::number(nr) &&
                model.Cell(protocol::Hidden, r) == hidden) {
                row = r;
            }
        }
        if (row > 0) {
            // A Hidden that does not parse is announced as 0.
            session_.AnnounceFinish(
                {QString::number(nr), core::TrimCell(model.Cell(protocol::Fahrer, row)),
                 core::TrimCell(model.Cell(protocol::Auto, row)),
                 core::ParseInt32(model.Cell(protocol::Hidden, row)).value_or(0),
                 model.Cell(protocol::Zeit, row), model.Cell(protocol::Platz, row)});
        }
    }
    // The session hears of it when a start was placed or a time was set or taken away.
    if (onCourse || timed) {
        session_.CarPutOnCourse();
    }
    // At the finish the selection stands on the car the next stop stops.
    if (Role() == StationRole::Ziel && !model.RowRunning(session_.CurrentRow())) {
        // Only when the selected row is not running does the selection move, to the first row
        // holding the Nr that FirstOnCourse names.
        if (const auto first = FirstOnCourse()) {
            if (const int row = RowOf(*first); row > 0) {
                session_.SelectRow(row);
            }
        }
    }
}

bool StationBridge::Marked(const QString& split) {
    // "12 *" and "*" count as marked, "12*" does not, so a gap text that merely ends in a star is
    // not taken for the mark.
    return split == FlagMark() || split.endsWith(u' ' + FlagMark());
}

void StationBridge::MarkFlagged() {
    protocol::ProtocolModel& model = session_.Protocol();
    // For each flagged Nr only its first row gets the mark; the Marked check means a second call
    // on unchanged cells writes nothing.
    for (auto it = flagged_.cbegin(); it != flagged_.cend(); ++it) {
        const int row = RowOf(it.key());
        if (row < 0) {
            continue;
        }
        const QString split = model.Cell(protocol::Split, row);
        if (!Marked(split)) {
            model.SetCell(protocol::Split, row,
                          core::IsBlank(split) ? FlagMark() : split + u' ' + FlagMark());
        }
    }
}

void StationBridge::Unmark(int row) {
    protocol::ProtocolModel& model = session_.Protocol();
    const QString split = model.Cell(protocol::Split, row);
    if (Marked(split)) {
        // Chopping the mark's length and trimming turns "+0,512 *" into "+0,512" and "*" into an
        // empty cell.
        model.SetCell(protocol::Split, row, split.chopped(FlagMark().size()).trimmed());
    }
}

// ---- status ----

QString StationBridge::LinkText() const {
    if (!link_ || Role() == StationRole::Zentrale) {
        return {};
    }
    if (link_->IsConnected()) {
        return u"%1 verbunden"_s.arg(station::RoleName(Role()));
    }
    const QDateTime since = link_->DisconnectedSince();
    // The disconnect time is shown in local time as HH:mm:ss, or plain "getrennt" when the link
    // gives none.
    return since.isValid() ? u"getrennt seit %1"_s.arg(since.toLocalTime().toString(u"HH:mm:ss"_s))
                           : u"getrennt"_s;
}

QString StationBridge::OffsetText() const {
    if (!link_ || Role() == StationRole::Zentrale) {
        return {};
    }
    // The first known estimate in QHash's iteration order is shown, with one decimal in German
    // notation: 0.27 ms becomes "0,3".
    for (auto it = offsets_.begin(); it != offsets_.end(); ++it) {
        if (it->known) {
            const QLocale german(QLocale::German, QLocale::Germany);
            return u"Uhrenabstand %1 ms%2"_s.arg(german.toString(it->offsetMs, 'f', 1),
                                                 it->stale ? u" (veraltet)"_s : QString());
        }
    }
    return u"Uhrenabstand unbekannt"_s;
}

} // namespace race
