// A headless station for the tests and benchmarks of the station link: it times with
// the real link, journal and pairing, takes its commands on stdin and tells what
// happens on stdout, one line each.
//
//   chronivo_station_probe <Zentrale|Start|Ziel> <broker port> <journal file> <clock shift ms>
//       [--id STATION] [--event EVENT] [--peer STATION]... [--clock-ms N] [--resend-ms N]
//       [--tolerance-ms X]
//
// Commands: "start <nr> [ms]", "stop [ms]" (ms: the true time of the impulse in ms since
// the epoch; the station's shifted clock stamps it), "swap <nr> <nr>",
// "assign <station> <seq> <nr>", "discard <station> <seq>", "runs", "offset", "quit".
// Lines out: "ready", "restored <n>", "link up", "link down", "sent <seq> <kind>",
// "recv <station> <seq> <kind>", "paired <nr> <station>:<seq>", "rejected <reason>",
// "run <nr> <time ms> <flagged 0|1> <start station>:<seq> <finish station>:<seq>" between
// "runs begin" and "runs end", "offset <peer> <known 0|1> <ms> <error ms>".

#include "ProbeSupport.h"
#include "station/RunPairing.h"
#include "station/StationClock.h"
#include "station/StationJournal.h"
#include "station/StationLink.h"

#include <QCoreApplication>
#include <QStringList>
#include <map>

using namespace Qt::StringLiterals;
using namespace station;
using probe::Ref;
using probe::Say;

namespace {

QString KindWord(ImpulseKind kind) {
    switch (kind) {
    case ImpulseKind::Start:
        return u"start"_s;
    case ImpulseKind::Stop:
        return u"stop"_s;
    case ImpulseKind::Correction:
        return u"correction"_s;
    }
    return {};
}

class Probe : public QObject {
public:
    Probe(StationLink& link, RunPairing& pairing, std::int64_t shiftMs)
        : link_(link), pairing_(pairing), shiftMs_(shiftMs),
          commands_([this](const QStringList& words) { Command(words); }) {
        connect(&link_, &StationLink::impulseReceived, this, [this](const Impulse& impulse) {
            pairing_.Add(impulse);
            Say(u"recv %1 %2 %3"_s.arg(impulse.stationId)
                    .arg(impulse.seq)
                    .arg(KindWord(impulse.kind)));
            ReportPairs();
        });
        connect(&link_, &StationLink::offsetChanged, this,
                [this](const QString& peer, const OffsetEstimate& estimate) {
                    pairing_.SetOffset(peer, estimate);
                });
        connect(&link_, &StationLink::linkStateChanged, this,
                [](bool up, const QDateTime&) { Say(up ? u"link up"_s : u"link down"_s); });
        connect(&link_, &StationLink::messageRejected, this,
                [](const QString&, const QString& reason) { Say(u"rejected "_s + reason); });
    }

    void Restore() {
        int count = 0;
        for (const Impulse& impulse : link_.Journaled()) {
            count += pairing_.Add(impulse) ? 1 : 0;
        }
        Say(u"restored %1"_s.arg(count));
        ReportPairs();
    }

private:
    // The station's clock at a given true time.
    std::int64_t Stamped(const QString& trueMs) const { return trueMs.toLongLong() + shiftMs_; }

    void Send(Impulse impulse) {
        const auto sent = link_.SendImpulse(impulse);
        if (!sent) {
            Say(u"error journal"_s);
            return;
        }
        pairing_.Add(*sent);
        Say(u"sent %1 %2"_s.arg(sent->seq).arg(KindWord(sent->kind)));
        ReportPairs();
    }

    void Command(const QStringList& words) {
        const QString& verb = words.front();
        if (verb == u"start"_s && words.size() >= 2) {
            Impulse impulse = link_.Stamp(ImpulseKind::Start, words[1].toInt());
            if (words.size() >= 3) {
                impulse.wallMs = Stamped(words[2]);
            }
            Send(impulse);
        } else if (verb == u"stop"_s) {
            Impulse impulse = link_.Stamp(ImpulseKind::Stop);
            if (words.size() >= 2) {
                impulse.wallMs = Stamped(words[1]);
            }
            Send(impulse);
        } else if (verb == u"swap"_s && words.size() == 3) {
            Impulse impulse = link_.Stamp(ImpulseKind::Correction, words[1].toInt());
            impulse.op = CorrectionOp::Swap;
            impulse.otherNr = words[2].toInt();
            Send(impulse);
        } else if (verb == u"assign"_s && words.size() == 4) {
            Impulse impulse = link_.Stamp(ImpulseKind::Correction, words[3].toInt());
            impulse.op = CorrectionOp::Assign;
            impulse.refStation = words[1];
            impulse.refSeq = words[2].toLongLong();
            Send(impulse);
        } else if (verb == u"discard"_s && words.size() == 3) {
            Impulse impulse = link_.Stamp(ImpulseKind::Correction);
            impulse.op = CorrectionOp::Discard;
            impulse.refStation = words[1];
            impulse.refSeq = words[2].toLongLong();
            Send(impulse);
        } else if (verb == u"runs"_s) {
            Say(u"runs begin"_s);
            for (const PairedRun& run : pairing_.Runs()) {
                if (run.finish && run.timeMs) {
                    Say(u"run %1 %2 %3 %4 %5"_s.arg(run.nr)
                            .arg(*run.timeMs, 0, 'f', 3)
                            .arg(run.flagged ? 1 : 0)
                            .arg(Ref(run.start), Ref(*run.finish)));
                }
            }
            Say(u"held %1"_s.arg(pairing_.HeldFinishes().size()));
            Say(u"runs end"_s);
        } else if (verb == u"offset"_s) {
            probe::SayOffsets(link_);
        } else if (verb == u"quit"_s) {
            QCoreApplication::quit();
        } else {
            Say(u"error command"_s);
        }
    }

    // Tells each new or changed pairing once.
    void ReportPairs() {
        for (const PairedRun& run : pairing_.Runs()) {
            const QString key = Ref(run.start);
            const QString finish = run.finish ? Ref(*run.finish) : QString();
            auto it = told_.find(key);
            if (it == told_.end() || it->second != finish) {
                told_[key] = finish;
                if (!finish.isEmpty()) {
                    Say(u"paired %1 %2"_s.arg(run.nr).arg(finish));
                }
            }
        }
    }

    StationLink& link_;
    RunPairing& pairing_;
    std::int64_t shiftMs_;
    probe::CommandReader commands_;
    std::map<QString, QString> told_;
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const std::optional<probe::Options> options =
        probe::ParseOptions(app.arguments(), "Zentrale|Start|Ziel", true);
    if (!options) {
        return 2;
    }
    const StationIdentity& identity = options->identity;
    const std::int64_t shiftMs = options->shiftMs;

    StationJournal journal(options->journalPath, identity.eventId);
    if (!journal.IsOpen()) {
        Say(u"error journal "_s + journal.LastError());
        return 1;
    }
    SystemStationClock clock(shiftMs * 1000);
    StationLink link(identity, journal, clock, options->broker);
    link.SetClockIntervalMs(options->clockMs);
    link.SetResendIntervalMs(options->resendMs);
    RunPairing pairing(identity.stationId, options->toleranceMs);
    Probe probe(link, pairing, shiftMs);
    probe.Restore();
    QString error;
    if (!link.Start(&error)) {
        Say(u"error link "_s + error);
        return 1;
    }
    Say(u"ready"_s);
    return app.exec();
}
