#include "ProbeProcess.h"
#include "SimulatedRace.h"
#include "TestBroker.h"
#include "support/Eventually.h"

#include <QDateTime>
#include <QSet>
#include <QTemporaryDir>
#include <algorithm>
#include <gtest/gtest.h>
#include <map>
#include <random>

using namespace Qt::StringLiterals;

namespace {

using stationtest::Car;
using stationtest::Happening;
using stationtest::InTimeOrder;
using stationtest::ProbeArguments;

// A hill climb of 20 cars, the sixth overtaking the fifth.
std::vector<Car> SimulatedRace(int count, qint64 firstStartMs) {
    return stationtest::SimulatedRace(count, firstStartMs, 20260917, 101, 137);
}

} // namespace

// Two station processes, start and finish, time 20 cars over a broker of the test's own.
// The broker is stopped mid-race and started again; meanwhile the finish station is
// killed and started again from its journal; its clock runs a known amount ahead. Both stations
// must end with every car's true time within 1 ms, no car lost, none counted twice.
TEST(StationRace, TwentyCarsSurviveABrokerRestartAKilledStationAndAShiftedClock) {
    if (!TestBroker::Installed()) {
        GTEST_SKIP() << "no broker installed at " << TestBroker::Program().toStdString();
    }
    ASSERT_TRUE(ProbeProcess::Built()) << "build the target chronivo_station_probe first: "
                                       << ProbeProcess::Program().toStdString();
    TestBroker broker;
    ASSERT_TRUE(broker.Start());
    QTemporaryDir dir;
    constexpr qint64 kFinishClockAheadMs = 137;
    ProbeProcess start(
        ProbeArguments(u"Start"_s, broker.Port(), dir.filePath(u"start.db"_s), 0, u"ziel"_s));
    ProbeProcess ziel(ProbeArguments(u"Ziel"_s, broker.Port(), dir.filePath(u"ziel.db"_s),
                                     kFinishClockAheadMs, u"start"_s));
    ASSERT_TRUE(start.Start());
    ASSERT_TRUE(ziel.Start());
    ASSERT_GE(start.WaitFor(u"link up"_s), 0);
    ASSERT_GE(ziel.WaitFor(u"link up"_s), 0);

    const std::vector<Car> cars = SimulatedRace(20, QDateTime::currentMSecsSinceEpoch());
    const std::vector<Happening> happenings = InTimeOrder(cars);
    const std::size_t brokerDown = happenings.size() / 2;
    const std::size_t brokerUp = brokerDown + 10;
    // The finish station is killed right after one of its own impulses while the broker
    // is down: that impulse then lives only in its journal.
    std::size_t killAfter = brokerDown + 1;
    while (happenings[killAfter].start) {
        ++killAfter;
    }
    ASSERT_LT(killAfter, brokerUp - 1);
    bool zielDead = false;

    for (std::size_t i = 0; i < happenings.size(); ++i) {
        if (i == brokerDown) {
            const qsizetype startFrom = start.Lines().size();
            const qsizetype zielFrom = ziel.Lines().size();
            broker.Stop();
            ASSERT_TRUE(broker.SavedItsState());
            ASSERT_GE(start.WaitFor(u"link down"_s, 10000, startFrom), 0);
            ASSERT_GE(ziel.WaitFor(u"link down"_s, 10000, zielFrom), 0);
        }
        if (i == brokerUp) {
            ASSERT_TRUE(broker.Start());
        }
        const Happening& happening = happenings[i];
        if (happening.start) {
            ASSERT_TRUE(
                start.Command(u"start %1 %2"_s.arg(happening.nr).arg(happening.atMs), u"sent"_s));
            continue;
        }
        if (zielDead) {
            ASSERT_TRUE(ziel.Start());
            EXPECT_GE(ziel.WaitFor(u"restored"_s), 0);
            zielDead = false;
        }
        ASSERT_TRUE(ziel.Command(u"stop %1"_s.arg(happening.atMs), u"sent"_s));
        if (i == killAfter) {
            ziel.Kill();
            zielDead = true;
        }
    }
    if (zielDead) {
        ASSERT_TRUE(ziel.Start());
    }
    // The finish stopped the first car on course; the operator at the start puts the
    // overtaking right.
    ASSERT_TRUE(start.Command(u"swap %1 %2"_s.arg(cars[4].nr).arg(cars[5].nr), u"sent"_s));

    std::map<int, double> truth;
    for (const Car& car : cars) {
        truth[car.nr] = static_cast<double>(car.finishMs - car.startMs);
    }
    const auto complete = [&](ProbeProcess& probe) {
        int held = -1;
        const auto runs = probe.Runs(&held);
        return runs && runs->size() == cars.size() && held == 0 &&
               std::all_of(runs->begin(), runs->end(), [&](const ProbeProcess::RunLine& run) {
                   return truth.count(run.nr) != 0 && std::abs(run.timeMs - truth[run.nr]) <= 1.0;
               });
    };
    EXPECT_TRUE(testsupport::Eventually([&] { return complete(start) && complete(ziel); }, 60000));

    for (ProbeProcess* probe : {&start, &ziel}) {
        int held = -1;
        const auto runs = probe->Runs(&held);
        ASSERT_TRUE(runs);
        EXPECT_EQ(held, 0);
        std::map<int, ProbeProcess::RunLine> byNr;
        QSet<QString> finishes;
        for (const auto& run : *runs) {
            EXPECT_TRUE(byNr.emplace(run.nr, run).second) << "car " << run.nr << " twice";
            EXPECT_FALSE(finishes.contains(run.finishRef)) << run.finishRef.toStdString();
            finishes.insert(run.finishRef);
        }
        for (const Car& car : cars) {
            const auto it = byNr.find(car.nr);
            ASSERT_NE(it, byNr.end()) << "car " << car.nr << " lost";
            EXPECT_NEAR(it->second.timeMs, truth[car.nr], 1.0) << "car " << car.nr;
            // Corrected, but marked: the clocks are further apart than the tolerance.
            EXPECT_TRUE(it->second.flagged) << "car " << car.nr;
        }
    }
    const auto zielSeen = ziel.Offset(u"start"_s);
    const auto startSeen = start.Offset(u"ziel"_s);
    ASSERT_TRUE(zielSeen && startSeen);
    EXPECT_NEAR(*zielSeen, -static_cast<double>(kFinishClockAheadMs), 1.0);
    EXPECT_NEAR(*startSeen, static_cast<double>(kFinishClockAheadMs), 1.0);
}
