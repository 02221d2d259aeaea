// Two stations built on the race itself (race session, engine and station bridge in two
// processes) time a hill climb over a broker of the test's own.

#include "ProbeProcess.h"
#include "SimulatedRace.h"
#include "TestBroker.h"
#include "support/Eventually.h"
#include "timing/TimingEngine.h"

#include <QDateTime>
#include <QSet>
#include <QTemporaryDir>
#include <algorithm>
#include <gtest/gtest.h>
#include <map>
#include <random>

using namespace Qt::StringLiterals;

namespace {

QString RaceProbeProgram() {
    return QStringLiteral(CHRONIVO_BINARY_DIR "/src/chronivo_race_station_probe");
}

using stationtest::Car;
using stationtest::Happening;
using stationtest::InTimeOrder;

// What a single PC would have timed: the run counts from the start delay on.
qint64 TrueTimeMs(const Car& car) {
    return car.finishMs - car.startMs - timing::TimingEngine::kStartDelayMs;
}

// A start every few seconds, about a minute on course; the sixth car overtakes the fifth.
std::vector<Car> SimulatedRace(int count, qint64 firstStartMs) {
    return stationtest::SimulatedRace(count, firstStartMs, 4711, 21, 211);
}

QStringList Arguments(const QString& role, int port, const QString& journal, qint64 shiftMs,
                      const QString& peer) {
    return stationtest::ProbeArguments(role, port, journal, shiftMs, peer);
}

struct Listing {
    std::vector<ProbeProcess::RunLine> runs;
    int onCourse = -1;
    int held = -1;
};

// The protocol's timed rows as the station shows them.
std::optional<Listing> ListRuns(ProbeProcess& probe) {
    const qsizetype from = probe.Lines().size();
    probe.Send(u"runs"_s);
    const qsizetype end = probe.WaitFor(u"runs end"_s, 10000, from);
    if (end < 0) {
        return std::nullopt;
    }
    Listing listing;
    const QStringList lines = probe.Lines();
    for (qsizetype i = from; i < end; ++i) {
        const QStringList words = lines[i].split(u' ');
        if (words.size() == 6 && words[0] == u"run"_s) {
            listing.runs.push_back(
                {words[1].toInt(), words[2].toDouble(), words[3] == u'1', words[4], words[5]});
        } else if (words.size() == 2 && words[0] == u"oncourse"_s) {
            listing.onCourse = words[1].toInt();
        } else if (words.size() == 2 && words[0] == u"held"_s) {
            listing.held = words[1].toInt();
        }
    }
    return listing;
}

} // namespace

// The start station's F5 and the finish station's F9 on the real race: 20 cars, the
// broker stopped mid-race and started again, the finish station killed (SIGKILL) while
// the broker is away and started again from its journal, the finish PC's clock a known
// amount ahead. The finish operator's selection always stands on the car started last:
// each stop must still go to the first car on course. In the end both protocols hold
// every car's true time within 1 ms, none lost, none twice, each marked because the
// clocks are further apart than the tolerance.
TEST(RaceStations, TwentyCarsTimedByTwoRacesAcrossBrokerRestartKilledFinishAndShiftedClock) {
    if (!TestBroker::Installed()) {
        GTEST_SKIP() << "no broker installed at " << TestBroker::Program().toStdString();
    }
    ASSERT_TRUE(QFileInfo(RaceProbeProgram()).isExecutable())
        << "build the target chronivo_race_station_probe first";
    TestBroker broker;
    ASSERT_TRUE(broker.Start());
    QTemporaryDir dir;
    constexpr qint64 kFinishClockAheadMs = 263;
    ProbeProcess start(RaceProbeProgram(), Arguments(u"Start"_s, broker.Port(),
                                                     dir.filePath(u"start.db"_s), 0, u"ziel"_s));
    ProbeProcess ziel(RaceProbeProgram(),
                      Arguments(u"Ziel"_s, broker.Port(), dir.filePath(u"ziel.db"_s),
                                kFinishClockAheadMs, u"start"_s));
    ASSERT_TRUE(start.Start());
    ASSERT_TRUE(ziel.Start());
    ASSERT_GE(start.WaitFor(u"link up"_s), 0);
    ASSERT_GE(ziel.WaitFor(u"link up"_s), 0);

    const std::vector<Car> cars = SimulatedRace(20, QDateTime::currentMSecsSinceEpoch());
    const std::vector<Happening> happenings = InTimeOrder(cars);
    const std::size_t brokerDown = happenings.size() / 2;
    const std::size_t brokerUp = brokerDown + 10;
    std::size_t killAfter = brokerDown + 1;
    while (happenings[killAfter].start) {
        ++killAfter;
    }
    ASSERT_LT(killAfter, brokerUp - 1);
    bool zielDead = false;
    int lastStarted = 0;

    for (std::size_t i = 0; i < happenings.size(); ++i) {
        if (i == brokerDown) {
            const qsizetype startFrom = start.Lines().size();
            const qsizetype zielFrom = ziel.Lines().size();
            broker.Stop();
            ASSERT_GE(start.WaitFor(u"link down"_s, 10000, startFrom), 0);
            ASSERT_GE(ziel.WaitFor(u"link down"_s, 10000, zielFrom), 0);
        }
        if (i == brokerUp) {
            ASSERT_TRUE(broker.Start());
        }
        const Happening& happening = happenings[i];
        if (happening.start) {
            ASSERT_TRUE(start.Command(u"start %1 %2"_s.arg(happening.nr).arg(happening.atMs),
                                      u"started"_s));
            lastStarted = happening.nr;
            continue;
        }
        if (zielDead) {
            ASSERT_TRUE(ziel.Start());
            zielDead = false;
        }
        ASSERT_TRUE(ziel.Command(u"select %1"_s.arg(lastStarted), u"selected"_s));
        ASSERT_TRUE(ziel.Command(u"stop %1"_s.arg(happening.atMs), u"stopped"_s));
        if (i == killAfter) {
            ziel.Kill();
            zielDead = true;
        }
    }
    if (zielDead) {
        ASSERT_TRUE(ziel.Start());
    }
    // The finish stopped the fifth car for the sixth; the start's operator puts it right.
    ASSERT_TRUE(start.Command(u"swap %1 %2"_s.arg(cars[4].nr).arg(cars[5].nr), u"swapped"_s));

    std::map<int, double> truth;
    for (const Car& car : cars) {
        truth[car.nr] = static_cast<double>(TrueTimeMs(car));
    }
    const auto complete = [&](ProbeProcess& probe) {
        const auto listing = ListRuns(probe);
        return listing && listing->runs.size() == cars.size() && listing->held == 0 &&
               listing->onCourse == 0 &&
               std::all_of(listing->runs.begin(), listing->runs.end(), [&](const auto& run) {
                   return truth.count(run.nr) != 0 && std::abs(run.timeMs - truth[run.nr]) <= 1.0;
               });
    };
    EXPECT_TRUE(testsupport::Eventually([&] { return complete(start) && complete(ziel); }, 60000));

    for (ProbeProcess* probe : {&start, &ziel}) {
        const auto listing = ListRuns(*probe);
        ASSERT_TRUE(listing);
        EXPECT_EQ(listing->held, 0);
        EXPECT_EQ(listing->onCourse, 0);
        std::map<int, ProbeProcess::RunLine> byNr;
        QSet<QString> finishes;
        for (const auto& run : listing->runs) {
            EXPECT_TRUE(byNr.emplace(run.nr, run).second) << "car " << run.nr << " twice";
            EXPECT_FALSE(finishes.contains(run.finishRef)) << run.finishRef.toStdString();
            finishes.insert(run.finishRef);
        }
        for (const Car& car : cars) {
            const auto it = byNr.find(car.nr);
            ASSERT_NE(it, byNr.end()) << "car " << car.nr << " lost";
            EXPECT_NEAR(it->second.timeMs, truth[car.nr], 1.0) << "car " << car.nr;
            EXPECT_TRUE(it->second.flagged) << "car " << car.nr;
        }
    }
}
