// What the running times in the grid cost the GUI thread per 10 ms tick: a long list
// with cars on the course, the view shown offscreen, and the repaints the tick asks for.
#include "WidgetBench.h"
#include "app/widgets/ProtocolView.h"
#include "core/TimeText.h"
#include "protocol/ProtocolModel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QWindow>
#include <benchmark/benchmark.h>

namespace {

void Flush() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

// `rows` crews; every `runningEvery`-th row is on the course, the rest finished.
struct ShownGrid {
    protocol::ProtocolModel model;
    app::ProtocolView view;
    PaintCounter counter;

    ShownGrid(int rows, int runningEvery) {
        model.WriteHeader();
        model.SetRowCount(rows + 1);
        for (int r = 1; r <= rows; ++r) {
            model.SetCell(protocol::Nr, r, QString::number(r));
            model.SetCell(protocol::Fahrer, r, QStringLiteral("Fahrer %1 / Beifahrer").arg(r));
            model.SetCell(protocol::Auto, r, QStringLiteral("Auto"));
            if (r % runningEvery == 0) {
                model.SetCell(protocol::Hidden, r, QString::number(1000 + r));
            } else {
                model.SetCell(protocol::Zeit, r, core::FormatElapsed(60000 + r, 2));
                model.SetCell(protocol::Hidden, r, QString::number(60000 + r));
            }
        }
        view.setModel(&model);
        view.resize(792, 400);
        view.show();
        QElapsedTimer waited;
        waited.start();
        while (!(view.windowHandle() && view.windowHandle()->isExposed()) &&
               waited.elapsed() < 5000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        Flush();
        view.viewport()->installEventFilter(&counter);
    }
};

// One tick: the running rows in view get their "Zeit" cell repainted, nothing else.
void BM_GridRunningTimesTick(benchmark::State& state) {
    ShownGrid g(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    core::Tick now = 500000;
    long long cells = 0;
    long long ticks = 0;
    g.counter.paints = 0;
    for (auto _ : state) {
        now += 10;
        g.view.ShowRunningTimes(now, 2);
        cells += g.view.RunningCellsRepainted();
        Flush();
        ++ticks;
    }
    state.counters["cells_per_tick"] =
        benchmark::Counter(static_cast<double>(cells) / static_cast<double>(ticks));
    state.counters["paints_per_tick"] =
        benchmark::Counter(static_cast<double>(g.counter.paints) / static_cast<double>(ticks));
}
// 10,000 rows with every 4th or every 50th on the course.
BENCHMARK(BM_GridRunningTimesTick)
    ->Args({10000, 4})
    ->Args({10000, 50})
    ->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    return RunWidgetBenchmarks(argc, argv);
}
