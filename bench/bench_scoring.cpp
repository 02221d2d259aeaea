/*
 * Benchmarks the scoring of a whole event built by MakeEvent: 1,000 crews in four classes, one
 * training run and three scored runs. OverallResult is timed once with the event's default rules
 * and once with best-run counting, missing runs left out and a tie-break on single runs. RunResult
 * is timed for run 1, the first scored one. The fixed seed makes every run of the benchmark score
 * the same event.
 */
#include "event/Scoring.h"

#include <benchmark/benchmark.h>
#include <random>

namespace {

// An event as it stands after its last run: a training, three scored runs, four classes,
// a few crews out in every run and penalties here and there.
event::Event MakeEvent(int crews) {
    // Fixed seed, so the same event is scored in every run.
    std::mt19937 rng(42);
    std::uniform_int_distribution<std::int32_t> ms(50000, 120000);
    // A roll from 0 to 99 sets the odds: roll < 3 is a 3 % chance.
    std::uniform_int_distribution<int> roll(0, 99);
    event::Event ev;
    ev.name = QStringLiteral("Slalom");
    for (int k = 0; k < 4; ++k) {
        ev.classes.push_back({QStringLiteral("Klasse %1").arg(k + 1), k});
    }
    for (int c = 0; c < crews; ++c) {
        // Crews go round the four classes: crew index 0 is in Klasse 1, index 5 in Klasse 2.
        ev.crews.push_back({QString::number(c + 1), QStringLiteral("Fahrer %1 / Beifahrer").arg(c),
                            QStringLiteral("Auto"), QStringLiteral("Klasse %1").arg(c % 4 + 1)});
    }
    for (int r = 0; r < 4; ++r) {
        event::Run run;
        // Run 0 is the training; runs 1 to 3 are scored.
        run.kind = r == 0 ? event::RunKind::Training : event::RunKind::Scored;
        run.name = event::RunName(run.kind, r);
        for (const event::Crew& crew : ev.crews) {
            event::RunEntry e;
            e.nr = crew.nr;
            // About 3 % of entries are out and get no raw time or penalties.
            if (roll(rng) < 3) {
                e.status = event::RunStatus::Ausgefallen;
            } else {
                e.rawMs = ms(rng);
                // One penalty of the first kind in about 20 % of entries, and one of the second
                // kind in about 5 %.
                e.penaltyCounts = {roll(rng) < 20 ? 1 : 0, roll(rng) < 5 ? 1 : 0};
            }
            run.entries.push_back(std::move(e));
        }
        ev.runs.push_back(std::move(run));
    }
    return ev;
}

void BM_OverallResult(benchmark::State& state) {
    const event::Event ev = MakeEvent(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(event::OverallResult(ev, {}));
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_OverallResult)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_OverallResultLeaveOutTieBreak(benchmark::State& state) {
    event::Event ev = MakeEvent(static_cast<int>(state.range(0)));
    ev.rules.counting = event::Counting::BestRun;
    ev.rules.missingRun = event::MissingRun::LeaveOut;
    ev.rules.tieBreak = event::TieBreak::BestSingleRuns;
    for (auto _ : state) {
        benchmark::DoNotOptimize(event::OverallResult(ev, {}));
    }
}
BENCHMARK(BM_OverallResultLeaveOutTieBreak)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_RunResult(benchmark::State& state) {
    const event::Event ev = MakeEvent(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // Run index 1 is the first scored run.
        benchmark::DoNotOptimize(event::RunResult(ev, 1, {}));
    }
}
BENCHMARK(BM_RunResult)->Arg(1000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
