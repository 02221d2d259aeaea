// A headless station built on the race itself: a race session (protocol, engine,
// barriers) joined to the other station by the station bridge, with the real link and
// journal. It takes its commands on stdin and tells what happens on stdout, one line
// each. Its clock can run a known amount off the true time.
//
//   chronivo_race_station_probe <Start|Ziel> <broker port> <journal file> <clock shift ms>
//       [--id STATION] [--event EVENT] [--peer STATION]... [--clock-ms N] [--resend-ms N]
//       [--tolerance-ms X]
//
// Commands: "start <nr> <true ms>" (F5 on the row of that car, pressed at that true time
// of day in ms since the epoch; the run counts from the start delay after it),
// "stop <true ms>" (F9 at that moment), "select <nr>", "swap <nr> <nr>", "runs",
// "offset", "quit".
// Lines out: "ready", "restored", "link up", "link down", "recv <station> <seq>" (a peer's
// impulse, before the race takes it up), "timed <nr> <ms>",
// "notice <text>", between "runs begin" and "runs end" one line
// "run <nr> <ms of the protocol> <marked 0|1> <start station>:<seq> <finish station>:<seq>"
// per timed row, "oncourse <n>" and "held <n>"; "offset <peer> <known 0|1> <ms> <error ms>".

#include "ProbeSupport.h"
#include "core/TextRules.h"
#include "race/RaceSession.h"
#include "race/StationBridge.h"
#include "station/StationJournal.h"
#include "station/StationLink.h"

#include <QCoreApplication>
#include <QStringList>
#include <ctime>

using namespace Qt::StringLiterals;
using namespace station;
using probe::Ref;
using probe::Say;

namespace {

std::int64_t RealUs() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000 + now.tv_nsec / 1000;
}

// The station's clocks, both from the true time of day: the tick counts milliseconds
// from the probe's start, the wall clock runs `shiftMs` off the truth. So a true moment
// has an exact tick, and the wall time the station stamps for it is exact as well.
class ProbeClock : public IStationClock, public core::ITickSource {
public:
    explicit ProbeClock(std::int64_t shiftMs)
        : baseMs_(RealUs() / 1000 - 1'000'000), shiftUs_(shiftMs * 1000) {}

    std::int64_t WallUs() const override { return RealUs() + shiftUs_; }
    core::Tick Tick() const override { return TickOfTrueMs(RealUs() / 1000); }
    core::Tick Now() const override { return Tick(); }
    core::Tick TickOfTrueMs(std::int64_t trueMs) const {
        return static_cast<core::Tick>(static_cast<std::uint32_t>(trueMs - baseMs_));
    }

private:
    std::int64_t baseMs_;
    std::int64_t shiftUs_;
};

class Probe : public QObject {
public:
    Probe(race::RaceSession& session, race::StationBridge& bridge, StationLink& link,
          const ProbeClock& clock)
        : session_(session), bridge_(bridge), link_(link), clock_(clock),
          commands_([this](const QStringList& words) { Command(words); }) {
        connect(&bridge_, &race::StationBridge::runTimed, this,
                [](int nr, double ms) { Say(u"timed %1 %2"_s.arg(nr).arg(ms, 0, 'f', 3)); });
        connect(&bridge_, &race::StationBridge::notice, this,
                [](const QString& text) { Say(u"notice "_s + text); });
        connect(&link_, &StationLink::impulseReceived, this, [](const Impulse& impulse) {
            Say(u"recv %1 %2"_s.arg(impulse.stationId).arg(impulse.seq));
        });
        connect(&link_, &StationLink::linkStateChanged, this,
                [](bool up, const QDateTime&) { Say(up ? u"link up"_s : u"link down"_s); });
    }

private:
    // The row of a car; a new one at the end when the list does not hold it yet.
    int RowFor(const QString& nr) {
        protocol::ProtocolModel& model = session_.Protocol();
        for (int r = 1; r < model.RowCount(); ++r) {
            if (core::TrimCell(model.Cell(protocol::Nr, r)) == nr) {
                return r;
            }
        }
        const int row = model.LastRow();
        model.SetCell(protocol::Nr, row, nr);
        return row;
    }

    void Command(const QStringList& words) {
        const QString& verb = words.front();
        protocol::ProtocolModel& model = session_.Protocol();
        if (verb == u"start"_s && words.size() == 3) {
            const int row = RowFor(words[1]);
            session_.SelectRow(row);
            const bool waiting = core::IsBlank(model.Cell(protocol::Hidden, row));
            session_.TriggerStart(clock_.TickOfTrueMs(words[2].toLongLong()));
            Say(waiting && !core::IsBlank(model.Cell(protocol::Hidden, row)) ? u"started"_s
                                                                             : u"refused"_s);
        } else if (verb == u"stop"_s && words.size() == 2) {
            session_.TriggerStop(clock_.TickOfTrueMs(words[1].toLongLong()));
            Say(u"stopped"_s);
        } else if (verb == u"select"_s && words.size() == 2) {
            session_.SelectRow(RowFor(words[1]));
            Say(u"selected"_s);
        } else if (verb == u"swap"_s && words.size() == 3) {
            Say(bridge_.SendSwap(words[1].toInt(), words[2].toInt()) ? u"swapped"_s : u"refused"_s);
        } else if (verb == u"runs"_s) {
            Runs();
        } else if (verb == u"offset"_s) {
            probe::SayOffsets(link_);
        } else if (verb == u"quit"_s) {
            QCoreApplication::quit();
        } else {
            Say(u"error command"_s);
        }
    }

    // What the protocol holds, with the impulses each time came from.
    void Runs() {
        const protocol::ProtocolModel& model = session_.Protocol();
        Say(u"runs begin"_s);
        int onCourse = 0;
        for (int r = 1; r < model.RowCount(); ++r) {
            if (model.RowRunning(r)) {
                ++onCourse;
                continue;
            }
            if (core::IsBlank(model.Cell(protocol::Zeit, r))) {
                continue;
            }
            const QString nr = core::TrimCell(model.Cell(protocol::Nr, r));
            QString refs = u"- -"_s;
            for (const PairedRun& run : bridge_.Pairing().Runs()) {
                if (QString::number(run.nr) == nr && run.finish) {
                    refs = Ref(run.start) + u' ' + Ref(*run.finish);
                }
            }
            const bool marked = race::StationBridge::Marked(model.Cell(protocol::Split, r));
            Say(u"run %1 %2 %3 %4"_s.arg(nr, model.Cell(protocol::Hidden, r))
                    .arg(marked ? 1 : 0)
                    .arg(refs));
        }
        Say(u"oncourse %1"_s.arg(onCourse));
        Say(u"held %1"_s.arg(bridge_.Pairing().HeldFinishes().size()));
        Say(u"runs end"_s);
    }

    race::RaceSession& session_;
    race::StationBridge& bridge_;
    StationLink& link_;
    const ProbeClock& clock_;
    probe::CommandReader commands_;
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const std::optional<probe::Options> options =
        probe::ParseOptions(app.arguments(), "Start|Ziel", false);
    if (!options) {
        return 2;
    }
    const StationIdentity& identity = options->identity;

    StationJournal journal(options->journalPath, identity.eventId);
    if (!journal.IsOpen()) {
        Say(u"error journal "_s + journal.LastError());
        return 1;
    }
    ProbeClock clock(options->shiftMs);
    race::RaceServices services;
    services.ticks = &clock;
    race::RaceSession session(services);
    session.Protocol().WriteHeader();
    session.Protocol().SetRowCount(2);
    session.SelectRow(1);

    StationLink link(identity, journal, clock, options->broker);
    link.SetClockIntervalMs(options->clockMs);
    link.SetResendIntervalMs(options->resendMs);
    race::StationBridge bridge(session, &link, clock, options->toleranceMs);
    Probe probe(session, bridge, link, clock);
    bridge.Restore();
    Say(u"restored"_s);
    QString error;
    if (!link.Start(&error)) {
        Say(u"error link "_s + error);
        return 1;
    }
    Say(u"ready"_s);
    return app.exec();
}
