#pragma once

#include "event/EventTypes.h"
#include "race/RaceSession.h"
#include "race/Standing.h"
#include "scoreboard/Scoreboard.h"
#include "scoreboard/ScoreboardData.h"
#include "web/LiveData.h"

#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <deque>
#include <memory>

namespace race {
class EventController;
}
namespace web {
class LiveServer;
}

namespace app {

// The race as the scoreboard and the live page show it: watches the race session,
// gathers what changed into one update per turn of the event loop (a finish is on both
// before the next display tick), runs the clock of the board, and owns the web server
// while it is switched on. Nothing here can change the race.
class LiveResults : public QObject {
    Q_OBJECT
public:
    explicit LiveResults(race::RaceSession& session, QObject* parent = nullptr);
    ~LiveResults() override;

    // The heading both show without an event: the race's title and the run.
    void SetHeading(const QString& title, const QString& runName);
    // With an event open there, both show its name, the run, the classes, penalties and
    // the overall result per class.
    void SetEvent(race::EventController* controller);

    // The board: shown full screen on its screen, or closed when it is open.
    void ToggleScoreboard(const QString& settingsFile);
    Scoreboard* Board() const { return board_; }

    // The web server on every IPv4 interface; a port in use or refused gives false and a
    // German message, and timing goes on.
    bool StartServer(quint16 port, QString* error);
    void StopServer();
    bool ServerRunning() const;
    quint16 ServerPort() const;
    web::LiveServer* Server() const { return server_.get(); }

    // An update at the next turn of the event loop; several requests make one update.
    void ScheduleRefresh();
    // The update now: what tests and benchmarks call.
    void Refresh();

    ScoreboardData BoardData(const race::Standing& standing) const;
    web::LiveData PageData(const race::Standing& standing) const;

private:
    void Finished(const race::Finish& finish);
    // The open event, its entries brought up to date with the protocol; null without one.
    const event::Event* OpenEvent() const;
    // The class a board about the last finisher (last: the newest finish still in the
    // list, or null) shows; empty for all.
    QString BoardClass(const event::Event& ev, const race::Finish* last) const;

    race::RaceSession& session_;
    QPointer<race::EventController> event_;
    QString title_;
    QString runName_;
    QPointer<Scoreboard> board_;
    std::unique_ptr<web::LiveServer> server_;
    // The latest finishes, the newest first.
    std::deque<race::Finish> finishes_;
    std::uint64_t version_ = 0;
    bool refreshPending_ = false;
};

} // namespace app
