// A finish on its way to the scoreboard and the live page, on the GUI thread: from the
// stop to the snapshot handed to the web server (which sends it on its own thread; the
// web benchmark measures that part to the last of 200 pages).

#include "WidgetBench.h"
#include "app/LiveResults.h"
#include "core/Tick.h"
#include "race/RaceSession.h"

#include <QCoreApplication>

namespace {

class BenchTicks : public core::ITickSource {
public:
    core::Tick Now() const override { return now; }
    core::Tick now = 100'000;
};

void BM_StopToPublish(benchmark::State& state) {
    const int crews = static_cast<int>(state.range(0));
    BenchTicks ticks;
    race::RaceServices services;
    services.ticks = &ticks;
    race::RaceSession session(services);
    auto& model = session.Protocol();
    model.WriteHeader();
    model.SetRowCount(crews + 1);
    for (int r = 1; r <= crews; ++r) {
        model.SetCell(protocol::Nr, r, QString::number(r));
        model.SetCell(protocol::Fahrer, r, QStringLiteral("Fahrer %1 / Beifahrer").arg(r));
        model.SetCell(protocol::Auto, r, QStringLiteral("Auto %1").arg(r));
    }
    app::LiveResults live(session);
    if (!live.StartServer(0, nullptr)) {
        state.SkipWithError("no port for the server");
        return;
    }
    // Every car on the course.
    session.SelectRow(1);
    for (int r = 1; r <= crews; ++r) {
        session.TriggerStart(ticks.now);
        ticks.now += 1000;
    }
    QCoreApplication::processEvents();
    const QList<QStringList> allRunning = model.Rows();
    const timing::TimingEngine::State engineState = session.Engine().SavedState();
    int next = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (session.Engine().RunningCount() == 0) {
            model.ReplaceRows(allRunning);
            session.Engine().RestoreState(engineState);
            QCoreApplication::processEvents();
        }
        // The first running row in the list.
        int row = 1;
        while (!model.RowRunning(row)) {
            ++row;
        }
        session.SelectRow(row);
        ticks.now += 10'000 + (next++ % 997);
        state.ResumeTiming();
        session.TriggerStop(ticks.now);
        // The update that follows a finish runs at the next turn of the event loop.
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_StopToPublish)->Arg(100)->Arg(500)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    return RunWidgetBenchmarks(argc, argv);
}
