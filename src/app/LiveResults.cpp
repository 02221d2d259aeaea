#include "LiveResults.h"

#include "core/TextRules.h"
#include "core/TimeText.h"
#include "scoreboard/Scoreboard.h"
#include "web/LiveServer.h"

#include <QDateTime>
#include <QTimer>

using namespace Qt::Literals::StringLiterals;

namespace app {

namespace {

constexpr std::size_t kFinishesKept = 5;
constexpr int kTopCount = 10;
constexpr int kNextStarters = 3;

int PlaceOf(const QString& text) {
    bool ok = false;
    const int place = text.toInt(&ok);
    return ok ? place : 0;
}

// The finish as the list holds it now: a later finish may have moved its place.
const race::StandingRow* RowOfFinish(const race::Standing& standing, const race::Finish& f) {
    for (const race::StandingRow& row : standing.finished) {
        if (row.nr == f.nr && row.ms == f.ms) {
            return &row;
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
    connect(&session_, &race::RaceSession::ticked, this, [this](core::Tick now) {
        if (board_ && board_->isVisible()) {
            board_->Tick(now);
        }
    });
}

LiveResults::~LiveResults() {
    StopServer();
    delete board_.data();
}

void LiveResults::SetHeading(const QString& title, const QString& runName) {
    title_ = title;
    runName_ = runName;
    ScheduleRefresh();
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
    QTimer::singleShot(0, this, &LiveResults::Refresh);
}

void LiveResults::Refresh() {
    refreshPending_ = false;
    const bool boardShown = board_ && board_->isVisible();
    if (!boardShown && !server_) {
        return;
    }
    const race::Standing standing = race::ReadStanding(session_.Protocol());
    if (boardShown) {
        board_->SetData(BoardData(standing));
        board_->Tick(session_.Ticks().Now());
    }
    if (server_) {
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
        const auto hidden = core::ParseInt32(model.Cell(protocol::Hidden, row));
        if (model.RowRunning(row) && hidden) {
            s.running = true;
            s.startTick = *hidden;
        } else if (!core::IsBlank(model.Cell(protocol::Zeit, row)) && hidden) {
            s.elapsedMs = *hidden;
        }
    }
    if (!finishes_.empty()) {
        const race::Finish& f = finishes_.front();
        auto& l = d.lastFinisher;
        l.nr = f.nr;
        l.crew = f.crew;
        l.car = f.car;
        l.timeText = f.timeText;
        if (const race::StandingRow* now = RowOfFinish(standing, f)) {
            l.place = PlaceOf(now->place);
            l.gapText = now->gapText;
        } else {
            l.place = PlaceOf(f.place);
        }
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
        const std::int32_t running = core::TickDiff(now, r.startTick);
        d.onCourse.push_back({{r.nr, r.crew, r.car, QString()}, wallNow - running, running});
    }
    for (const race::Finish& f : finishes_) {
        web::FinisherRow row{
            {f.nr, f.crew, f.car, QString()}, f.timeText, f.ms, PlaceOf(f.place), QString()};
        if (const race::StandingRow* current = RowOfFinish(standing, f)) {
            row.place = PlaceOf(current->place);
            row.gapText = current->gapText;
        }
        d.lastFinishers.push_back(row);
    }
    std::int32_t ahead = -1;
    for (const race::StandingRow& r : standing.finished) {
        web::RankedRow row;
        row.place = PlaceOf(r.place);
        row.who = {r.nr, r.crew, r.car, QString()};
        row.timeText = r.timeText;
        row.timeMs = r.ms;
        row.gapLeaderText = r.gapText;
        if (r.ms >= 0 && ahead >= 0) {
            row.gapAheadText = core::FormatElapsed(r.ms - ahead, acc);
        }
        if (r.ms >= 0) {
            ahead = r.ms;
        }
        d.ranked.push_back(row);
    }
    for (int r = 1; r < model.RowCount(); ++r) {
        const QString nr = core::TrimCell(model.Cell(protocol::Nr, r));
        const QString crew = core::TrimCell(model.Cell(protocol::Fahrer, r));
        const QString car = core::TrimCell(model.Cell(protocol::Auto, r));
        if (!nr.isEmpty() || !crew.isEmpty() || !car.isEmpty()) {
            d.startList.push_back({nr, crew, car, QString()});
        }
    }
    return d;
}

void LiveResults::ToggleScoreboard(const QString& settingsFile) {
    if (board_ && board_->isVisible()) {
        board_->close();
        return;
    }
    if (!board_) {
        board_ = new Scoreboard(nullptr);
        board_->setAttribute(Qt::WA_DeleteOnClose, false);
        board_->SetScreenSetting(settingsFile, u"AnzeigetafelBildschirm"_s);
    }
    board_->PlaceOnScreen();
    Refresh();
}

bool LiveResults::StartServer(quint16 port, QString* error) {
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
    return server_ ? server_->Port() : 0;
}

} // namespace app
