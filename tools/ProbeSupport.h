#pragma once

// What the two headless station probes share: their command line, their lines on stdout
// and their commands on stdin.

#include "station/Impulse.h"
#include "station/MqttClient.h"
#include "station/StationLink.h"

#include <QCoreApplication>
#include <QObject>
#include <QSocketNotifier>
#include <QStringList>
#include <cstdio>
#include <functional>
#include <optional>
#include <unistd.h>

namespace probe {

using namespace Qt::StringLiterals;

// One line out, at once: the test reads it while the probe runs on.
inline void Say(const QString& line) {
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stdout);
    std::fflush(stdout);
}

// "station:seq"
inline QString Ref(const station::Impulse& impulse) {
    return u"%1:%2"_s.arg(impulse.stationId).arg(impulse.seq);
}

// "offset <peer> <known 0|1> <ms> <error ms>" for each peer.
inline void SayOffsets(const station::StationLink& link) {
    for (const QString& peer : link.Identity().peers) {
        const station::OffsetEstimate estimate = link.Offset(peer);
        Say(u"offset %1 %2 %3 %4"_s.arg(peer)
                .arg(estimate.known ? 1 : 0)
                .arg(estimate.offsetMs, 0, 'f', 3)
                .arg(estimate.errorMs, 0, 'f', 3));
    }
}

//   <program> <role> <broker port> <journal file> <clock shift ms> [--id STATION]
//       [--event EVENT] [--peer STATION]... [--clock-ms N] [--resend-ms N] [--tolerance-ms X]
struct Options {
    station::StationIdentity identity;
    station::BrokerConfig broker;
    QString journalPath;
    std::int64_t shiftMs = 0;
    int clockMs = 1000;
    int resendMs = 3000;
    double toleranceMs = 5.0;
};

// Nothing (and the usage on stderr) when the command line is wrong.
inline std::optional<Options> ParseOptions(const QStringList& args, const char* roles,
                                           bool centralAllowed) {
    const auto usage = [&]() -> std::optional<Options> {
        std::fprintf(stderr,
                     "usage: %s <%s> <port> <journal> <shift ms> [--id S] [--event E] "
                     "[--peer S]... [--clock-ms N] [--resend-ms N] [--tolerance-ms X]\n",
                     qPrintable(args.value(0)), roles);
        return std::nullopt;
    };
    if (args.size() < 5) {
        return usage();
    }
    const auto role = station::RoleFromName(args[1]);
    if (!role || (!centralAllowed && *role == station::StationRole::Zentrale)) {
        return usage();
    }
    Options o;
    o.identity.role = *role;
    o.identity.eventId = u"event"_s;
    o.identity.stationId = station::RoleName(*role).toLower();
    o.broker.port = args[2].toInt();
    o.journalPath = args[3];
    o.shiftMs = args[4].toLongLong();
    for (qsizetype i = 5; i < args.size(); i += 2) {
        if (i + 1 >= args.size()) {
            return usage();
        }
        const QString& option = args[i];
        const QString& value = args[i + 1];
        if (option == u"--id"_s) {
            o.identity.stationId = value;
        } else if (option == u"--event"_s) {
            o.identity.eventId = value;
        } else if (option == u"--peer"_s) {
            o.identity.peers << value;
        } else if (option == u"--clock-ms"_s) {
            o.clockMs = value.toInt();
        } else if (option == u"--resend-ms"_s) {
            o.resendMs = value.toInt();
        } else if (option == u"--tolerance-ms"_s) {
            o.toleranceMs = value.toDouble();
        } else {
            return usage();
        }
    }
    return o;
}

// Hands each line of stdin on as its words; the end of stdin ends the program.
class CommandReader : public QObject {
public:
    using Handler = std::function<void(const QStringList& words)>;

    explicit CommandReader(Handler handler)
        : handler_(std::move(handler)), notifier_(STDIN_FILENO, QSocketNotifier::Read) {
        connect(&notifier_, &QSocketNotifier::activated, this, [this] { Read(); });
    }

private:
    void Read() {
        char buffer[4096];
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (got <= 0) {
            notifier_.setEnabled(false);
            QCoreApplication::quit();
            return;
        }
        pending_.append(buffer, static_cast<qsizetype>(got));
        qsizetype end = 0;
        while ((end = pending_.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(pending_.left(end)).trimmed();
            pending_.remove(0, end + 1);
            if (!line.isEmpty()) {
                handler_(line.split(u' ', Qt::SkipEmptyParts));
            }
        }
    }

    Handler handler_;
    QSocketNotifier notifier_;
    QByteArray pending_;
};

} // namespace probe
