/*
 * Benchmarks ranking, sorting by name and time formatting on a protocol built by FillProtocol. It
 * holds a header row and then crews 1 to rows, where nine in ten carry a random time and every
 * tenth is still waiting. Before each timed ranking, the rows are put back in number order outside
 * the measurement. The name sort flips its direction on every pass.
 */
#include "core/TimeText.h"
#include "protocol/ProtocolModel.h"
#include "protocol/Ranking.h"

#include <benchmark/benchmark.h>
#include <random>

namespace {

// A protocol as it stands in a race: most rows finished, the rest waiting.
void FillProtocol(protocol::ProtocolModel& model, int rows) {
    // The fixed seed gives every run and every row count the same times.
    std::mt19937 rng(42);
    std::uniform_int_distribution<int> ms(20000, 400000);
    model.WriteHeader();
    // The extra row is the header written just above.
    model.SetRowCount(rows + 1);
    for (int r = 1; r <= rows; ++r) {
        model.SetCell(protocol::Nr, r, QString::number(r));
        model.SetCell(protocol::Fahrer, r, QStringLiteral("Fahrer %1 / Beifahrer").arg(r));
        model.SetCell(protocol::Auto, r, QStringLiteral("Auto"));
        // Rows 10, 20, 30 and so on get no time, so 200 rows leave 20 waiting.
        if (r % 10 != 0) {
            const int v = ms(rng);
            model.SetCell(protocol::Zeit, r, core::FormatElapsed(v, 2));
            model.SetCell(protocol::Hidden, r, QString::number(v));
        }
    }
}

void BM_RankProtocol(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0));
    protocol::ProtocolModel model;
    FillProtocol(model, rows);
    for (auto _ : state) {
        // Each ranking starts from unsorted rows, as after a load or a header sort.
        state.PauseTiming();
        protocol::SortProtocol(model, protocol::Nr, false);
        state.ResumeTiming();
        benchmark::DoNotOptimize(protocol::RankProtocol(model, 2));
    }
    state.SetComplexityN(rows);
}
BENCHMARK(BM_RankProtocol)->Arg(200)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// A header click on a text column: every cell gets its collation key, then the sort.
void BM_SortByName(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0));
    protocol::ProtocolModel model;
    FillProtocol(model, rows);
    const QString names[] = {QStringLiteral("Đorđević"),     QStringLiteral("Dietrich"),
                             QStringLiteral("Österreicher"), QStringLiteral("Ortmann"),
                             QStringLiteral("Zöllner"),      QStringLiteral("ärger")};
    for (int r = 1; r <= rows; ++r) {
        model.SetCell(protocol::Fahrer, r,
                      QStringLiteral("%1 %2 / Beifahrer").arg(names[r % 6]).arg(r * 7919 % rows));
    }
    bool descending = false;
    for (auto _ : state) {
        protocol::SortProtocol(model, protocol::Fahrer, descending);
        // Each pass sorts rows that stand in the reverse of the last result, not rows that are
        // already in order.
        descending = !descending;
    }
    state.SetComplexityN(rows);
}
BENCHMARK(BM_SortByName)->Arg(200)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_FormatElapsed(benchmark::State& state) {
    std::int32_t v = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(core::FormatElapsed(v, 2));
        v += 12347;
    }
}
BENCHMARK(BM_FormatElapsed);

} // namespace

BENCHMARK_MAIN();
