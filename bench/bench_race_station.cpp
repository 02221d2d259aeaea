// Two stations on the race itself (race session and station bridge in two processes)
// on loopback, through a broker of their own: how long a stop at the finish takes until
// the start station's protocol row holds the car's time (goal: p99 under 20 ms).

#include "LinkedStations.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QThread>
#include <benchmark/benchmark.h>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// Each iteration the start station starts a car and the finish station waits until it
// has the start; then the time runs from the finish station's stop (journaled, sent)
// to the start station's row timed (received, paired, written into the protocol,
// ranked).
void BM_FinishToTimedRowOnTheStartStation(benchmark::State& state) {
    LinkedStations stations(u"chronivo_race_station_probe"_s);
    if (const char* why = stations.Link()) {
        state.SkipWithError(why);
        return;
    }
    ProbeProcess& start = stations.Start();
    ProbeProcess& ziel = stations.Ziel();
    std::vector<double> millis;
    int nr = 0;
    for (auto _ : state) {
        ++nr;
        const qsizetype zielFrom = ziel.Lines().size();
        // The moments are given, not taken: the run is a minute long, however fast the
        // benchmark goes.
        const qint64 startMs = QDateTime::currentMSecsSinceEpoch();
        start.Command(u"start %1 %2"_s.arg(nr).arg(startMs), u"started"_s);
        if (ziel.WaitFor(u"recv start %1"_s.arg(nr), 5000, zielFrom) < 0) {
            state.SkipWithError("start lost");
            return;
        }
        const qsizetype from = start.Lines().size();
        QElapsedTimer taken;
        taken.start();
        ziel.Send(u"stop %1"_s.arg(startMs + 60'000));
        const bool arrived = start.WaitFor(u"timed %1 "_s.arg(nr), 5000, from) >= 0;
        const double seconds = static_cast<double>(taken.nsecsElapsed()) * 1e-9;
        state.SetIterationTime(seconds);
        if (!arrived) {
            state.SkipWithError("finish lost");
            return;
        }
        millis.push_back(seconds * 1000);
        // Finishes of a race are a second or more apart; the acknowledgements are done
        // before the next one comes.
        QThread::msleep(50);
    }
    state.counters["p50_ms"] = Percentile(millis, 0.50);
    state.counters["p99_ms"] = Percentile(millis, 0.99);
    state.counters["max_ms"] = Percentile(millis, 1.0);
}
BENCHMARK(BM_FinishToTimedRowOnTheStartStation)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(300);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
