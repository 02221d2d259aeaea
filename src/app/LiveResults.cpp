/*
 * Feeds the scoreboard window and the live web server from the race session. Protocol changes,
 * finishes, heading changes and event changes all go through ScheduleRefresh, which merges them
 * into one queued Refresh. Refresh reads the standing from the protocol once and builds BoardData
 * and PageData only for the outputs that exist. Finishes are kept in a short newest-first deque
 * and are looked up again in each new standing, so the place shown is always the current one. When
 * an event controller has a run open, both outputs get the event's run result, classes and overall
 * results on top.
 */
#include "LiveResults.h"

#include "core/TextRules.h"
#include "core/TimeText.h"
#include "event/Scoring.h"
#include "race/EventController.h"
#include "scoreboard/Scoreboard.h"
#include "web/LiveServer.h"

#include <QDateTime>
#include <QTimer>

using namespace Qt::Literals::StringLiterals;

namespace app {

namespace {

QString GapText(const std::optional<std::int64_t>& ms) {
    // Returns an empty gap both for no value and for zero, which is the leader's own gap; a
    // positive gap gets a "+" prefix.
    return ms && *ms > 0 ? u"+"_s + event::ResultTimeText(*ms) : QString();
}

// The cell may be null, as it is for overall rows; then only place, crew and gaps are filled, and
// a non-empty note becomes the status.
web::RankedRow RankedOf(const event::ResultRow& r, const event::ResultCell* cell) {
    web::RankedRow row;
    row.place = r.place;
    row.who = {r.nr, r.crew, r.car, event::ClassKey(r.className)};
    if (cell && cell->totalMs) {
        row.timeText = event::ResultTimeText(*cell->totalMs);
        row.timeMs = *cell->totalMs;
    }
    if (cell && cell->penaltyMs > 0) {
        row.penaltyText = event::PenaltyText(cell->penaltyMs);
    }
    if (cell && cell->status != event::RunStatus::Ok) {
        row.status = event::StatusText(cell->status);
    } else if (!r.note.isEmpty() && !(cell && cell->totalMs)) {
        row.status = r.note;
    }
    row.gapLeaderText = GapText(r.gapToLeaderMs);
    row.gapAheadText = GapText(r.gapToFrontMs);
    return row;
}

// A crew's place in an event's run and its gap to the leader; no place without a time
// that counts.
void PlaceInRun(const event::Result& result, const QString& nr, int* place, QString* gap) {
    *place = 0;
    gap->clear();
    // Only the first row with that number is looked at; a crew that is missing, or whose first
    // cell has no time, keeps place 0 and an empty gap.
    for (const event::ResultRow& r : result.rows) {
        if (r.nr != nr) {
            continue;
        }
        const event::ResultCell* cell = r.cells.empty() ? nullptr : &r.cells.front();
        if (cell && cell->totalMs) {
            *place = r.place;
            *gap = GapText(r.gapToLeaderMs);
        }
        return;
    }
}

// An event's run with classes and penalties, and its overall result per class, on top of
// what the protocol shows.
void AddEvent(web::LiveData& d, const event::Event& ev, int run, const QString& stateText) {
    // The run is used as an index without a check; both callers pass the controller's current run
    // after OpenEvent has seen it as non-negative.
    const event::Run& current = ev.runs[static_cast<std::size_t>(run)];
    if (!ev.name.isEmpty()) {
        d.title = ev.name;
    }
    d.runName = current.name;
    for (const QString& cls : event::ClassNames(ev)) {
        d.classes << cls;
    }
    QHash<QString, QString> classOf;
    for (const event::Crew& crew : ev.crews) {
        classOf.insert(crew.nr, event::ClassKey(crew.className));
    }
    // Class keys are filled into the protocol-based lists by start number; a number that is not
    // among the event's crews gets an empty class.
    for (auto* list : {&d.startList}) {
        for (web::CrewRef& who : *list) {
            who.className = classOf.value(who.nr);
        }
    }
    for (web::OnCourseRow& row : d.onCourse) {
        row.who.className = classOf.value(row.who.nr);
    }
    for (web::FinisherRow& row : d.lastFinishers) {
        row.who.className = classOf.value(row.who.nr);
    }
    d.ranked.clear();
    // The empty class name asks for the run result across classes, the same "empty for all" that
    // BoardClass uses.
    const event::Result runResult = event::RunResult(ev, run, QString());
    for (const event::ResultRow& r : runResult.rows) {
        const event::ResultCell* cell = r.cells.empty() ? nullptr : &r.cells.front();
        // Rows with neither a time nor a non-Ok status, such as crews that have not run yet, stay
        // out of the ranked list.
        if (cell && (cell->totalMs || cell->status != event::RunStatus::Ok)) {
            d.ranked.push_back(RankedOf(r, cell));
        }
    }
    // The finishers at the places the run gives them, penalties and status counted.
    for (web::FinisherRow& row : d.lastFinishers) {
        PlaceInRun(runResult, row.who.nr, &row.place, &row.gapText);
    }
    d.stateText = stateText;
    for (const QString& cls : event::ClassNames(ev)) {
        const event::Result overall = event::OverallResult(ev, cls);
        // Run names come from the first class's overall result only; the later classes add none.
        if (d.runNames.isEmpty()) {
            for (int i : overall.runIndexes) {
                d.runNames << ev.runs[static_cast<std::size_t>(i)].name;
            }
        }
        web::OverallClass oc;
        oc.className = cls;
        for (const event::ResultRow& r : overall.rows) {
            web::OverallRow row;
            row.row = RankedOf(r, nullptr);
            for (const event::ResultCell& cell : r.cells) {
                QString text;
                if (cell.totalMs) {
                    text = event::ResultTimeText(*cell.totalMs);
                } else if (cell.entered && cell.status != event::RunStatus::Ok) {
                    text = event::StatusText(cell.status);
                }
                row.runTexts << text;
            }
            if (r.totalMs) {
                row.totalText = event::ResultTimeText(*r.totalMs);
                row.totalMs = *r.totalMs;
            } else {
                // A row without a total shows its note where a status would go.
                row.row.status = r.note;
            }
            oc.rows.push_back(row);
        }
        d.overall.push_back(oc);
    }
}

// The deque is capped at this count, so the sixth finish pushes out the oldest one.
constexpr std::size_t kFinishesKept = 5;
constexpr int kTopCount = 10;
constexpr int kNextStarters = 3;

// Places in the standing are text; anything that does not parse as an integer, including an empty
// string, becomes 0.
int PlaceOf(const QString& text) {
    bool ok = false;
    const int place = text.toInt(&ok);
    return ok ? place : 0;
}

// The finish as the list holds it now: a later finish may have moved its place.
const race::StandingRow* RowOfFinish(const race::Standing& standing, const race::Finish& f) {
    for (const race::StandingRow& row : standing.finished) {
        // A finish is matched on both number and time, so the same crew finishing again with
        // another time is a different row.
        if (row.nr == f.nr && row.ms == f.ms) {
            return &row;
        }
    }
    return nullptr;
}

// The newest finish that is still one: a stop taken back, a row cleared or another run
// shown leaves a finish that is no longer in the list.
const race::Finish* LatestFinish(const std::deque<race::Finish>& finishes,
                                 const race::Standing& standing) {
    // finishes_ is newest first, so the first match is the newest finish that is still valid.
    for (const race::Finish& f : finishes) {
        if (RowOfFinish(standing, f)) {
            return &f;
        }
    }
    return nullptr;
}

} // namespace

LiveResults::LiveResults(race::RaceSession& session, QObject* parent)
    : QObject(parent), session_(session) {
    connect(&session_.Protocol(), &protocol::ProtocolModel::protocolChanged, this,
            &LiveResults::ScheduleRefresh);
    connect(&session_, &race::RaceSession::finished, this, &LiveResults::Finished);
    // The board clock ticks with the session only while the board is visible.
    connect(&session_, &race::RaceSession::ticked, this, [this](core::Tick now) {
        if (board_ && board_->isVisible()) {
            board_->Tick(now);
        }
    });
}

LiveResults::~LiveResults() {
    StopServer();
    // The board has no parent and is not deleted on close, so it is deleted here; the QPointer is
    // null if something else already deleted it.
    delete board_.data();
}

void LiveResults::SetHeading(const QString& title, const QString& runName) {
    title_ = title;
    runName_ = runName;
    ScheduleRefresh();
}

void LiveResults::SetEvent(race::EventController* controller) {
    event_ = controller;
    if (controller) {
        connect(controller, &race::EventController::eventChanged, this,
                &LiveResults::ScheduleRefresh);
    }
    ScheduleRefresh();
}

const event::Event* LiveResults::OpenEvent() const {
    if (!event_ || !event_->IsOpen() || event_->CurrentRun() < 0) {
        return nullptr;
    }
    // The protocol's last change may not be in the run's entries yet.
    event_->Mirror();
    return &event_->CurrentEvent();
}

QString LiveResults::BoardClass(const event::Event& ev, const race::Finish* last) const {
    QString nr;
    if (last) {
        nr = last->nr;
    } else {
        // Without a finish, the board follows the crew in the session's current row; row 0 is
        // never read as a crew.
        const int row = session_.CurrentRow();
        if (row >= 1 && row < session_.Protocol().RowCount()) {
            nr = core::TrimCell(session_.Protocol().Cell(protocol::Nr, row));
        }
    }
    for (const event::Crew& crew : ev.crews) {
        if (crew.nr == nr) {
            return event::ClassKey(crew.className);
        }
    }
    return {};
}

void LiveResults::Finished(const race::Finish& finish) {
    finishes_.push_front(finish);
    if (finishes_.size() > kFinishesKept) {
        finishes_.pop_back();
    }
    ScheduleRefresh();
}

void LiveResults::ScheduleRefresh() {
    if (refreshPending_) {
        return;
    }
    refreshPending_ = true;
    // The zero-delay shot runs Refresh on the next turn of the event loop; until then
    // refreshPending_ turns any further request into a no-op.
    QTimer::singleShot(0, this, &LiveResults::Refresh);
}

void LiveResults::Refresh() {
    // The flag is cleared first, so a change made during this refresh schedules another one.
    refreshPending_ = false;
    const bool boardShown = board_ && board_->isVisible();
    // With no board shown and no server, the standing is not even read.
    if (!boardShown && !server_) {
        return;
    }
    const race::Standing standing = race::ReadStanding(session_.Protocol());
    if (boardShown) {
        board_->SetData(BoardData(standing));
        board_->Tick(session_.Ticks().Now());
    }
    if (server_) {
        // The version goes up only when the server publishes, and PageData copies it into the
        // page.
        ++version_;
        server_->Publish(PageData(standing));
    }
}

ScoreboardData LiveResults::BoardData(const race::Standing& standing) const {
    const protocol::ProtocolModel& model = session_.Protocol();
    ScoreboardData d;
    d.title = title_;
    d.runName = runName_;
    d.accuracy = session_.Settings().acc;

    const int row = session_.CurrentRow();
    if (row >= 1 && row < model.RowCount()) {
        auto& s = d.selected;
        s.nr = core::TrimCell(model.Cell(protocol::Nr, row));
        s.crew = core::TrimCell(model.Cell(protocol::Fahrer, row));
        s.car = core::TrimCell(model.Cell(protocol::Auto, row));
        // The hidden column holds a tick: the start tick for a running row, or the elapsed
        // milliseconds for a row that has a time.
        const auto hidden = core::ParseInt32(model.Cell(protocol::Hidden, row));
        if (model.RowRunning(row) && hidden) {
            s.running = true;
            s.startTick = *hidden;
        } else if (!core::IsBlank(model.Cell(protocol::Zeit, row)) && hidden) {
            s.elapsedMs = *hidden;
        }
    }
    const race::Finish* last = LatestFinish(finishes_, standing);
    if (last) {
        auto& l = d.lastFinisher;
        l.nr = last->nr;
        l.crew = last->crew;
        l.car = last->car;
        l.timeText = last->timeText;
        const race::StandingRow* now = RowOfFinish(standing, *last);
        // now cannot be null here, because LatestFinish only returns a finish that RowOfFinish
        // found in this standing.
        l.place = PlaceOf(now->place);
        l.gapText = now->gapText;
    }
    for (const race::StandingRow& r : standing.finished) {
        if (d.top10.size() >= kTopCount) {
            break;
        }
        d.top10.append({PlaceOf(r.place), r.nr, r.crew, r.car, QString(), r.timeText, r.gapText});
    }
    for (const race::StandingRow& r : standing.waiting) {
        if (d.nextStarters.size() >= kNextStarters) {
            break;
        }
        d.nextStarters.append({r.nr, r.crew, r.car});
    }
    if (const event::Event* ev = OpenEvent()) {
        // The board follows the class of the last finisher: its run and its standing.
        const int run = event_->CurrentRun();
        const QString cls = BoardClass(*ev, last);
        d.title = ev->name.isEmpty() ? title_ : ev->name;
        d.runName = ev->runs[static_cast<std::size_t>(run)].name;
        // The class is added to the run name only when a class was found and the event has more
        // than one class.
        if (!cls.isEmpty() && event::ClassNames(*ev).size() > 1) {
            d.runName += u" · Klasse "_s + cls;
        }
        d.top10.clear();
        // The event's result for the class replaces the standing's top ten, and the last
        // finisher's place and gap are worked out again within that class.
        const event::Result runResult = event::RunResult(*ev, run, cls);
        if (last) {
            PlaceInRun(runResult, last->nr, &d.lastFinisher.place, &d.lastFinisher.gapText);
        }
        for (const event::ResultRow& r : runResult.rows) {
            const event::ResultCell* cell = r.cells.empty() ? nullptr : &r.cells.front();
            // The loop stops at the first row without a counting time, so the list holds only the
            // leading timed rows, up to ten.
            if (d.top10.size() >= kTopCount || !cell || !cell->totalMs) {
                break;
            }
            d.top10.append({r.place, r.nr, r.crew, r.car, event::ClassKey(r.className),
                            event::ResultTimeText(*cell->totalMs),
                            r.gapToLeaderMs && *r.gapToLeaderMs > 0
                                ? u"+"_s + event::ResultTimeText(*r.gapToLeaderMs)
                                : QString()});
        }
        // The overall standing is shown only for runs of kind Scored.
        if (ev->runs[static_cast<std::size_t>(run)].kind == event::RunKind::Scored) {
            for (const event::ResultRow& r : event::OverallResult(*ev, cls).rows) {
                if (d.overall.size() >= kTopCount || !r.totalMs) {
                    break;
                }
                d.overall.append({r.place, r.nr, r.crew, event::ClassKey(r.className),
                                  event::ResultTimeText(*r.totalMs)});
            }
        }
    }
    return d;
}

web::LiveData LiveResults::PageData(const race::Standing& standing) const {
    const protocol::ProtocolModel& model = session_.Protocol();
    const int acc = session_.Settings().acc;
    web::LiveData d;
    d.title = title_;
    d.runName = runName_;
    d.version = version_;
    const core::Tick now = session_.Ticks().Now();
    const qint64 wallNow = session_.WallNow().toMSecsSinceEpoch();
    for (const race::StandingRow& r : standing.onCourse) {
        // TickDiff gives the milliseconds on course, and the start's wall time is wallNow minus
        // that; for example, 12,345 ms on course at wall time 1,000,000 gives a start at 987,655.
        const std::int32_t running = core::TickDiff(now, r.startTick);
        d.onCourse.push_back({{r.nr, r.crew, r.car, QString()}, wallNow - running, running});
    }
    for (const race::Finish& f : finishes_) {
        // Only finishes the list still holds, at the place they have now.
        const race::StandingRow* current = RowOfFinish(standing, f);
        if (!current) {
            continue;
        }
        d.lastFinishers.push_back({{f.nr, f.crew, f.car, QString()},
                                   f.timeText,
                                   f.ms,
                                   PlaceOf(current->place),
                                   current->gapText});
    }
    std::int32_t ahead = -1;
    for (const race::StandingRow& r : standing.finished) {
        web::RankedRow row;
        row.place = PlaceOf(r.place);
        row.who = {r.nr, r.crew, r.car, QString()};
        row.timeText = r.timeText;
        row.timeMs = r.ms;
        row.gapLeaderText = r.gapText;
        // The gap ahead is measured to the previous row with a time; for example, 61,200 after
        // 60,500 gives 700 ms, formatted at the set accuracy. Rows with a negative time get no gap
        // and do not move the reference.
        if (r.ms >= 0 && ahead >= 0) {
            row.gapAheadText = core::FormatElapsed(r.ms - ahead, acc);
        }
        if (r.ms >= 0) {
            ahead = r.ms;
        }
        d.ranked.push_back(row);
    }
    // The start list takes every protocol row from 1 on where the number, crew or car is
    // non-blank.
    for (int r = 1; r < model.RowCount(); ++r) {
        const QString nr = core::TrimCell(model.Cell(protocol::Nr, r));
        const QString crew = core::TrimCell(model.Cell(protocol::Fahrer, r));
        const QString car = core::TrimCell(model.Cell(protocol::Auto, r));
        if (!nr.isEmpty() || !crew.isEmpty() || !car.isEmpty()) {
            d.startList.push_back({nr, crew, car, QString()});
        }
    }
    if (const event::Event* ev = OpenEvent()) {
        // Official only as published, and only while nothing changed since.
        const auto& published = event_->File().Content().publication;
        QString state = u"vorläufig"_s;
        // The result counts as official only when it was published as official and nothing has
        // changed since; a change after publication says so instead.
        if (published && published->official && !event_->ChangedAfterPublication()) {
            state = u"offiziell, veröffentlicht um %1 Uhr"_s.arg(
                published->at.toLocalTime().toString(u"HH:mm"_s));
        } else if (published && event_->ChangedAfterPublication()) {
            state = u"vorläufig, geändert nach der Veröffentlichung"_s;
        }
        AddEvent(d, *ev, event_->CurrentRun(), state);
    }
    return d;
}

void LiveResults::ToggleScoreboard(const QString& settingsFile) {
    if (board_ && board_->isVisible()) {
        board_->close();
        return;
    }
    if (!board_) {
        // The board is created on first use, without a parent, and is kept on close, so later
        // toggles reuse the same window and its screen setting.
        board_ = new Scoreboard(nullptr);
        board_->setAttribute(Qt::WA_DeleteOnClose, false);
        board_->SetScreenSetting(settingsFile, u"AnzeigetafelBildschirm"_s);
    }
    board_->PlaceOnScreen();
    // The board is refreshed at once, so it has data before any change schedules a refresh.
    Refresh();
}

bool LiveResults::StartServer(quint16 port, QString* error) {
    // Any running server is stopped first; if the new port fails, server_ stays empty and no
    // server runs.
    StopServer();
    auto server = std::make_unique<web::LiveServer>();
    if (!server->Listen(QHostAddress::AnyIPv4, port, error)) {
        return false;
    }
    server_ = std::move(server);
    Refresh();
    return true;
}

void LiveResults::StopServer() {
    if (server_) {
        server_->Close();
        server_.reset();
    }
}

bool LiveResults::ServerRunning() const {
    return server_ && server_->IsListening();
}

quint16 LiveResults::ServerPort() const {
    // Returns 0 when no server exists.
    return server_ ? server_->Port() : 0;
}

} // namespace app
