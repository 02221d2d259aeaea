// The station link on loopback, through a broker of its own: how long an impulse takes
// from one station to the pairing updated on the other (goal: p99 under 20 ms), and how
// far the measured clock offset lies from a known shift of one station's clock (goal:
// under 1 ms).

#include "LinkedStations.h"

#include "station/StationJournal.h"
#include "station/StationLink.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <benchmark/benchmark.h>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;
using namespace station;

namespace {

constexpr std::int64_t kZielAheadUs = 137'000;

// Start and finish stations of one event, each with its journal in a scratch folder.
struct TwoStations {
    TestBroker broker;
    QTemporaryDir dir;
    SystemStationClock startClock;
    SystemStationClock zielClock{kZielAheadUs};
    std::unique_ptr<StationJournal> startJournal;
    std::unique_ptr<StationJournal> zielJournal;
    std::unique_ptr<StationLink> start;
    std::unique_ptr<StationLink> ziel;

    bool Up(int clockMs) {
        if (!broker.Start()) {
            return false;
        }
        startJournal = std::make_unique<StationJournal>(dir.filePath(u"start.db"_s), u"b"_s);
        zielJournal = std::make_unique<StationJournal>(dir.filePath(u"ziel.db"_s), u"b"_s);
        BrokerConfig config;
        config.port = broker.Port();
        start = std::make_unique<StationLink>(
            StationIdentity{StationRole::Start, u"b"_s, u"start"_s, {u"ziel"_s}}, *startJournal,
            startClock, config);
        ziel = std::make_unique<StationLink>(
            StationIdentity{StationRole::Ziel, u"b"_s, u"ziel"_s, {u"start"_s}}, *zielJournal,
            zielClock, config);
        start->SetClockIntervalMs(clockMs);
        ziel->SetClockIntervalMs(clockMs);
        if (!start->Start() || !ziel->Start()) {
            return false;
        }
        return Wait([&] { return start->IsConnected() && ziel->IsConnected(); }, 5000);
    }

    static bool Wait(const std::function<bool()>& condition, int limitMs) {
        QElapsedTimer clock;
        clock.start();
        while (!condition()) {
            if (clock.elapsed() > limitMs) {
                return false;
            }
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        }
        return true;
    }
};

// Two station processes, as on two PCs: each iteration the start station starts a car
// or the finish station stops one, and the time runs until the other station has the
// impulse in its pairing (its row updated). The sending station journals the impulse
// (one fsync) before it sends; the receiving one shows it before its own journal write.
void BM_ImpulseToRowOnTheOtherStation(benchmark::State& state) {
    LinkedStations stations(u"chronivo_station_probe"_s);
    if (const char* why = stations.Link()) {
        state.SkipWithError(why);
        return;
    }
    ProbeProcess& start = stations.Start();
    ProbeProcess& ziel = stations.Ziel();
    std::vector<double> millis;
    std::int64_t starts = 0;
    std::int64_t stops = 0;
    for (auto _ : state) {
        const bool isStart = starts <= stops;
        ProbeProcess& sender = isStart ? start : ziel;
        ProbeProcess& receiver = isStart ? ziel : start;
        const qsizetype from = receiver.Lines().size();
        const QString awaited =
            isStart ? u"recv start %1 "_s.arg(++starts) : u"recv ziel %1 "_s.arg(++stops);
        QElapsedTimer taken;
        taken.start();
        sender.Send(isStart ? u"start %1"_s.arg(starts) : u"stop"_s);
        const bool arrived = receiver.WaitFor(awaited, 5000, from) >= 0;
        const double seconds = static_cast<double>(taken.nsecsElapsed()) * 1e-9;
        state.SetIterationTime(seconds);
        if (!arrived) {
            state.SkipWithError("impulse lost");
            return;
        }
        millis.push_back(seconds * 1000);
        // Impulses of a race are a second or more apart: the journal writes and the
        // acknowledgement of one are done before the next comes.
        QThread::msleep(static_cast<unsigned long>(state.range(0)));
    }
    state.counters["p50_ms"] = Percentile(millis, 0.50);
    state.counters["p99_ms"] = Percentile(millis, 0.99);
    state.counters["max_ms"] = Percentile(millis, 1.0);
}
// The pause after each impulse in ms: 0 fires them back to back.
BENCHMARK(BM_ImpulseToRowOnTheOtherStation)
    ->Arg(50)
    ->Arg(0)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(500);

// Each iteration waits for one more clock exchange and takes the estimate's error
// against the known shift of the finish station's clock.
void BM_ClockOffsetError(benchmark::State& state) {
    if (!TestBroker::Installed()) {
        state.SkipWithError("no broker installed");
        return;
    }
    TwoStations stations;
    if (!stations.Up(20)) {
        state.SkipWithError("stations not linked");
        return;
    }
    int updates = 0;
    QObject::connect(stations.start.get(), &StationLink::offsetChanged,
                     [&updates](const QString&, const OffsetEstimate&) { ++updates; });
    if (!TwoStations::Wait([&] { return stations.start->Offset(u"ziel"_s).known; }, 5000)) {
        state.SkipWithError("offset never known");
        return;
    }
    std::vector<double> errors;
    for (auto _ : state) {
        const int before = updates;
        if (!TwoStations::Wait([&] { return updates > before; }, 5000)) {
            state.SkipWithError("no clock exchange");
            return;
        }
        const OffsetEstimate estimate = stations.start->Offset(u"ziel"_s);
        errors.push_back(std::fabs(estimate.offsetMs - static_cast<double>(kZielAheadUs) / 1000.0));
    }
    state.counters["err_p50_ms"] = Percentile(errors, 0.50);
    state.counters["err_p99_ms"] = Percentile(errors, 0.99);
    state.counters["err_max_ms"] = Percentile(errors, 1.0);
    state.counters["bound_ms"] = stations.start->Offset(u"ziel"_s).errorMs;
}
BENCHMARK(BM_ClockOffsetError)->Unit(benchmark::kMillisecond)->Iterations(300);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
