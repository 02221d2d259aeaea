// How exact a light barrier's time is: simulated line changes go through the real
// watcher thread and hand-over while the GUI thread is kept busy. Every change must be
// handled (none missed), and the tick it is recorded with must lie within 1 ms (the
// tick's resolution) of the moment the line changed.
#include "platform/MonotonicTickSource.h"
#include "platform/SimulatedModemLines.h"
#include "timing/ComPort.h"

#include <QCoreApplication>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <map>
#include <random>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

void BusyFor(std::chrono::microseconds span) {
    const auto until = Clock::now() + span;
    while (Clock::now() < until) {
    }
}

void BM_BarrierTicksWhileBusy(benchmark::State& state) {
    const int changes = static_cast<int>(state.range(0));
    const bool raise = state.range(1) != 0;
    std::map<int, int> histogram; // recorded tick minus change tick -> count
    int missed = 0;
    int wrongLevel = 0;
    int blurredChanges = 0;
    for (auto _ : state) {
        platform::SimulatedModemLines lines;
        lines.SetRaisePriority(raise);
        platform::MonotonicTickSource ticks;
        timing::ComPort port(&lines, ticks);
        std::vector<core::Tick> changedAt(static_cast<size_t>(changes));
        // The driver itself may be held up between reading the clock and changing the
        // line; such changes have no sharp moment and are counted apart.
        std::vector<bool> blurred(static_cast<size_t>(changes));
        std::vector<timing::ModemEvent> seen;
        seen.reserve(static_cast<size_t>(changes));
        QObject::connect(&port, &timing::ComPort::lineChanged, &port,
                         [&](const timing::ModemEvent& e) { seen.push_back(e); });
        QString error;
        if (!port.Open(5, &error) || !lines.AwaitWaiting(1)) {
            state.SkipWithError("port did not open");
            return;
        }

        std::atomic<bool> driverDone{false};
        std::thread driver([&] {
            std::mt19937 random(12345);
            std::uniform_int_distribution<int> pause(0, 2000);
            for (int i = 0; i < changes; ++i) {
                // The previous change has been seen and the watcher waits again.
                if (!lines.AwaitWaiting(i + 1, 10000)) {
                    break;
                }
                std::this_thread::sleep_for(std::chrono::microseconds(pause(random)));
                const core::Tick before = ticks.Now();
                lines.SetLine(timing::kStatusDsr, (i % 2) == 0);
                changedAt[static_cast<size_t>(i)] = before;
                blurred[static_cast<size_t>(i)] = core::TickDiff(ticks.Now(), before) > 1;
            }
            driverDone = true;
        });

        // The GUI thread: busy for up to 4 ms at a stretch, then a look at its queue.
        std::mt19937 random(54321);
        std::uniform_int_distribution<int> work(0, 4000);
        // Once the driver is done, what it changed last gets two seconds to arrive.
        auto deadline = Clock::now() + std::chrono::minutes(10);
        bool draining = false;
        while (static_cast<int>(seen.size()) < changes && Clock::now() < deadline) {
            BusyFor(std::chrono::microseconds(work(random)));
            QCoreApplication::processEvents();
            if (driverDone && !draining) {
                draining = true;
                deadline = Clock::now() + std::chrono::seconds(2);
            }
        }
        driver.join();
        port.Close();

        missed = changes - static_cast<int>(seen.size());
        for (size_t i = 0; i < seen.size(); ++i) {
            const bool on = (i % 2) == 0;
            if (seen[i].DsrSeenOn() != on || seen[i].dsrRises != (on ? 1u : 0u)) {
                ++wrongLevel;
            }
            if (blurred[i]) {
                ++blurredChanges;
                continue;
            }
            ++histogram[core::TickDiff(seen[i].tick, changedAt[i])];
        }
    }

    int within1 = 0;
    int worst = 0;
    std::fprintf(stderr, "%s priority: recorded tick - change tick (ms): count\n",
                 raise ? "raised" : "normal");
    for (const auto& [delay, count] : histogram) {
        std::fprintf(stderr, "  %4d: %d\n", delay, count);
        if (delay >= 0 && delay <= 1) {
            within1 += count;
        }
        worst = std::max(worst, delay);
    }
    state.counters["changes"] = changes;
    state.counters["missed"] = missed;
    state.counters["wrong_level"] = wrongLevel;
    const int measured = changes - missed - blurredChanges;
    state.counters["driver_held_up"] = blurredChanges;
    state.counters["within_1ms_pct"] = measured > 0 ? 100.0 * within1 / measured : 0;
    state.counters["delay_0ms"] = histogram[0];
    state.counters["delay_1ms"] = histogram[1];
    state.counters["delay_over_1ms"] = measured - histogram[0] - histogram[1];
    state.counters["worst_ms"] = worst;
}
// Second argument: 1 = the watcher thread asks for a raised priority, as the real
// serial port does; 0 = it runs at normal priority.
BENCHMARK(BM_BarrierTicksWhileBusy)
    ->Args({10000, 0})
    ->Args({10000, 1})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
