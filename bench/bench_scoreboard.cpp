#include "WidgetBench.h"
#include "app/scoreboard/Scoreboard.h"
#include "app/widgets/Digit.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QWindow>
#include <benchmark/benchmark.h>

using namespace Qt::Literals::StringLiterals;

namespace {

void Flush() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

// A run with a full ranking, a car on course since tick 1000 and three starters waiting.
app::ScoreboardData Race() {
    app::ScoreboardData d;
    d.title = u"Bergrennen Hohenstein"_s;
    d.runName = u"2. Lauf"_s;
    d.selected = {u"27"_s, u"Jonas Wagner"_s, u"Opel Kadett GSi"_s, true, 1000, 0};
    d.lastFinisher = {u"31"_s,   u"Katharina Müller"_s, u"VW Golf GTI"_s, u"1:02,87"_s, 3,
                      u"+0,64"_s};
    for (int i = 0; i < 10; ++i) {
        d.top10.append({i + 1, QString::number(10 + i), u"Fahrerin Nummer "_s + QString::number(i),
                        u"Renault Clio Williams"_s, u"F2"_s,
                        u"1:0"_s + QString::number(i) + u",23"_s,
                        u"+"_s + QString::number(i) + u",11"_s});
    }
    d.nextStarters = {{u"28"_s, u"Björn Zimmermann"_s, u"Lancia Delta"_s},
                      {u"29"_s, u"Anja Weiß"_s, u"Toyota Corolla"_s},
                      {u"30"_s, u"Stefan Maaß"_s, u"BMW 2002"_s}};
    return d;
}

// The same run after the car on course has finished: it is the new finisher, leads the
// ranking and the next car is on course.
app::ScoreboardData AfterFinish(app::ScoreboardData d) {
    d.lastFinisher = {d.selected.nr, d.selected.crew, d.selected.car, u"1:01,90"_s, 1, {}};
    d.top10.prepend({1, d.selected.nr, d.selected.crew, d.selected.car, u"F2"_s, u"1:01,90"_s, {}});
    d.top10.removeLast();
    for (int i = 1; i < d.top10.size(); ++i) {
        d.top10[i].place = i + 1;
    }
    d.selected = {u"28"_s, u"Björn Zimmermann"_s, u"Lancia Delta"_s, true, 64000, 0};
    d.nextStarters.removeFirst();
    return d;
}

// The board full size on the offscreen screen, painted once; the counter watches the
// board and its digits.
struct ShownBoard {
    app::Scoreboard board;
    PaintCounter counter;

    ShownBoard() {
        board.resize(1920, 1080);
        board.SetData(Race());
        board.show();
        QElapsedTimer waited;
        waited.start();
        while (!(board.windowHandle() && board.windowHandle()->isExposed()) &&
               waited.elapsed() < 5000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        board.Tick(1000 + 3723450);
        Flush();
        board.installEventFilter(&counter);
        for (app::Digit* d : board.findChildren<app::Digit*>()) {
            d->installEventFilter(&counter);
        }
    }
};

// One tick of the 10 ms display timer with the changed digits repainted.
void BM_ScoreboardTick(benchmark::State& state) {
    ShownBoard s;
    core::Tick now = 1000 + 3723450;
    s.counter.paints = 0;
    for (auto _ : state) {
        now += 10;
        s.board.Tick(now);
        Flush();
    }
    state.counters["paints_per_tick"] = benchmark::Counter(static_cast<double>(s.counter.paints) /
                                                           static_cast<double>(state.iterations()));
}
BENCHMARK(BM_ScoreboardTick);

// The GUI-thread work of a tick without the painting.
void BM_ScoreboardTickNoPaint(benchmark::State& state) {
    ShownBoard s;
    core::Tick now = 1000 + 3723450;
    for (auto _ : state) {
        now += 10;
        s.board.Tick(now);
        if ((now & 0xFFF) == 0) {
            state.PauseTiming();
            Flush();
            state.ResumeTiming();
        }
    }
    Flush();
}
BENCHMARK(BM_ScoreboardTickNoPaint);

// A finish reaches the board: new finisher, new ranking, next car on course; the changed
// sections are repainted. Alternates between the two states.
void BM_ScoreboardFinish(benchmark::State& state) {
    ShownBoard s;
    const app::ScoreboardData before = Race();
    const app::ScoreboardData after = AfterFinish(before);
    bool flip = false;
    for (auto _ : state) {
        flip = !flip;
        s.board.SetData(flip ? after : before);
        Flush();
    }
}
BENCHMARK(BM_ScoreboardFinish);

// The same without the painting: comparing and formatting the new data.
void BM_ScoreboardFinishNoPaint(benchmark::State& state) {
    ShownBoard s;
    const app::ScoreboardData before = Race();
    const app::ScoreboardData after = AfterFinish(before);
    long long n = 0;
    for (auto _ : state) {
        s.board.SetData((++n & 1) ? after : before);
        if ((n & 0xFF) == 0) {
            state.PauseTiming();
            Flush();
            state.ResumeTiming();
        }
    }
    Flush();
}
BENCHMARK(BM_ScoreboardFinishNoPaint);

} // namespace

int main(int argc, char** argv) {
    return RunWidgetBenchmarks(argc, argv);
}
