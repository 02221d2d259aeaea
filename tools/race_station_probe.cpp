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

#include "core/TextRules.h"
#include "race/RaceSession.h"
#include "race/StationBridge.h"
#include "station/StationJournal.h"
#include "station/StationLink.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QStringList>
#include <cstdio>
#include <ctime>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace station;

namespace {

void Say(const QString& line) {
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stdout);
    std::fflush(stdout);
}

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

QString Ref(const Impulse& impulse) {
    return u"%1:%2"_s.arg(impulse.stationId).arg(impulse.seq);
}

class Probe : public QObject {
public:
    Probe(race::RaceSession& session, race::StationBridge& bridge, StationLink& link,
          const ProbeClock& clock)
        : session_(session), bridge_(bridge), link_(link), clock_(clock),
          stdin_(STDIN_FILENO, QSocketNotifier::Read) {
        connect(&stdin_, &QSocketNotifier::activated, this, [this] { ReadInput(); });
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
    void ReadInput() {
        char buffer[4096];
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (got <= 0) {
            stdin_.setEnabled(false);
            QCoreApplication::quit();
            return;
        }
        pending_.append(buffer, static_cast<qsizetype>(got));
        qsizetype end = 0;
        while ((end = pending_.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(pending_.left(end)).trimmed();
            pending_.remove(0, end + 1);
            if (!line.isEmpty()) {
                Command(line.split(u' ', Qt::SkipEmptyParts));
            }
        }
    }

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
            for (const QString& peer : link_.Identity().peers) {
                const OffsetEstimate estimate = link_.Offset(peer);
                Say(u"offset %1 %2 %3 %4"_s.arg(peer)
                        .arg(estimate.known ? 1 : 0)
                        .arg(estimate.offsetMs, 0, 'f', 3)
                        .arg(estimate.errorMs, 0, 'f', 3));
            }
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
    QSocketNotifier stdin_;
    QByteArray pending_;
};

int Usage() {
    std::fputs("usage: chronivo_race_station_probe <Start|Ziel> <port> <journal> <shift ms> "
               "[--id S] [--event E] [--peer S]... [--clock-ms N] [--resend-ms N] "
               "[--tolerance-ms X]\n",
               stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 5) {
        return Usage();
    }
    const auto role = RoleFromName(args[1]);
    if (!role || *role == StationRole::Zentrale) {
        return Usage();
    }
    StationIdentity identity;
    identity.role = *role;
    identity.eventId = u"event"_s;
    identity.stationId = RoleName(*role).toLower();
    BrokerConfig broker;
    broker.port = args[2].toInt();
    const QString journalPath = args[3];
    const std::int64_t shiftMs = args[4].toLongLong();
    int clockMs = 1000;
    int resendMs = 3000;
    double toleranceMs = 5.0;
    for (qsizetype i = 5; i + 1 < args.size(); i += 2) {
        const QString& option = args[i];
        const QString& value = args[i + 1];
        if (option == u"--id"_s) {
            identity.stationId = value;
        } else if (option == u"--event"_s) {
            identity.eventId = value;
        } else if (option == u"--peer"_s) {
            identity.peers << value;
        } else if (option == u"--clock-ms"_s) {
            clockMs = value.toInt();
        } else if (option == u"--resend-ms"_s) {
            resendMs = value.toInt();
        } else if (option == u"--tolerance-ms"_s) {
            toleranceMs = value.toDouble();
        } else {
            return Usage();
        }
    }

    StationJournal journal(journalPath, identity.eventId);
    if (!journal.IsOpen()) {
        Say(u"error journal "_s + journal.LastError());
        return 1;
    }
    ProbeClock clock(shiftMs);
    race::RaceServices services;
    services.ticks = &clock;
    race::RaceSession session(services);
    session.Protocol().WriteHeader();
    session.Protocol().SetRowCount(2);
    session.SelectRow(1);

    StationLink link(identity, journal, clock, broker);
    link.SetClockIntervalMs(clockMs);
    link.SetResendIntervalMs(resendMs);
    race::StationBridge bridge(session, &link, clock, toleranceMs);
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
