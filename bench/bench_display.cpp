#include "WidgetBench.h"
#include "app/widgets/Digit.h"
#include "app/widgets/TimeDisplay.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QWindow>
#include <benchmark/benchmark.h>

namespace {

// Runs the repaints that the changes of one tick have asked for.
void Flush() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

// The display as at start-up, shown on the offscreen screen and fully painted once.
struct ShownDisplay {
    app::TimeDisplay display;
    PaintCounter counter;

    ShownDisplay() {
        display.SetAccuracy(2);
        display.ApplyDisplayColours();
        display.ShowTime(0, 0);
        display.ShowTime(1, 0);
        display.show();
        QElapsedTimer waited;
        waited.start();
        while (!(display.windowHandle() && display.windowHandle()->isExposed()) &&
               waited.elapsed() < 5000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        Flush();
        for (app::Digit* d : display.findChildren<app::Digit*>()) {
            d->installEventFilter(&counter);
        }
    }
};

// One tick of the 10 ms display timer: both rows advance by 10 ms, the race clock at
// a bit over an hour, the selected run at a few seconds, and the changed digits are
// repainted.
void BM_DisplayTick(benchmark::State& state) {
    ShownDisplay s;
    std::int32_t race = 3723450;
    std::int32_t run = 12340;
    long long ticks = 0;
    s.counter.paints = 0;
    for (auto _ : state) {
        race += 10;
        run += 10;
        s.display.ShowTime(0, race);
        s.display.ShowTime(1, run);
        Flush();
        ++ticks;
    }
    state.counters["digits_per_tick"] =
        benchmark::Counter(static_cast<double>(s.counter.paints) / static_cast<double>(ticks));
}
BENCHMARK(BM_DisplayTick);

// The same tick without the repaints: what the splitting and the change checks cost.
void BM_DisplayTickNoPaint(benchmark::State& state) {
    ShownDisplay s;
    std::int32_t race = 3723450;
    std::int32_t run = 12340;
    for (auto _ : state) {
        race += 10;
        run += 10;
        s.display.ShowTime(0, race);
        s.display.ShowTime(1, run);
        if ((race & 0xFFF) == 0) {
            state.PauseTiming();
            Flush();
            state.ResumeTiming();
        }
    }
    Flush();
}
BENCHMARK(BM_DisplayTickNoPaint);

// A tick whose value has not moved: nothing may be repainted.
void BM_DisplayTickUnchanged(benchmark::State& state) {
    ShownDisplay s;
    s.display.ShowTime(0, 3723450);
    s.display.ShowTime(1, 12340);
    Flush();
    s.counter.paints = 0;
    for (auto _ : state) {
        s.display.ShowTime(0, 3723450);
        s.display.ShowTime(1, 12340);
        Flush();
    }
    state.counters["digits_per_tick"] = benchmark::Counter(static_cast<double>(s.counter.paints) /
                                                           static_cast<double>(state.iterations()));
}
BENCHMARK(BM_DisplayTickUnchanged);

} // namespace

int main(int argc, char** argv) {
    return RunWidgetBenchmarks(argc, argv);
}
