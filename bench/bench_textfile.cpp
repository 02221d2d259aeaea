/*
 * Benchmarks the protocol's text file on 10,000 crews whose names hold non-ASCII letters. The
 * file's bytes are made once from a filled model. One benchmark parses them into a fresh model on
 * each pass, one writes the model into a memory buffer, and one saves it to a real file. Comparing
 * the last two shows what the disk step adds.
 */
#include "core/TimeText.h"
#include "protocol/ProtocolModel.h"
#include "protocol/ProtocolTextFile.h"

#include <QBuffer>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <random>

namespace {

constexpr int kLines = 10000;

// A finished race of 10,000 crews with names beyond ASCII, as a saved file holds it.
void FillProtocol(protocol::ProtocolModel& model) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> ms(20000, 400000);
    model.WriteHeader();
    // The header row plus one row per crew, with no open row at the end.
    model.SetRowCount(kLines + 1);
    for (int r = 1; r <= kLines; ++r) {
        model.SetCell(protocol::Nr, r, QString::number(r));
        model.SetCell(protocol::Fahrer, r, QStringLiteral("Müller %1 / Weiß").arg(r));
        model.SetCell(protocol::Auto, r, QStringLiteral("Golf GTI"));
        // Every tenth crew, e.g. rows 10 and 20, has no time, split or place, as if it did not
        // finish.
        if (r % 10 != 0) {
            model.SetCell(protocol::Zeit, r, core::FormatElapsed(ms(rng), 2));
            model.SetCell(protocol::Split, r, core::FormatElapsed(ms(rng), 2));
            model.SetCell(protocol::Platz, r, QString::number(r));
        }
    }
}

void BM_LoadStartList10k(benchmark::State& state) {
    protocol::ProtocolModel source;
    FillProtocol(source);
    // The bytes are produced once; only the parsing is timed.
    const QByteArray bytes = protocol::ProtocolTextBytes(source);
    for (auto _ : state) {
        protocol::ProtocolModel model;
        // The header is written before reading, as in a model that is ready to take a file.
        model.WriteHeader();
        QBuffer buffer;
        buffer.setData(bytes);
        int row = 0;
        protocol::ReadProtocolText(model, buffer, 2, &row);
        benchmark::DoNotOptimize(row);
    }
    // Bytes per pass times passes, so the output shows throughput.
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(BM_LoadStartList10k)->Unit(benchmark::kMillisecond);

void BM_SaveProtocol10k(benchmark::State& state) {
    protocol::ProtocolModel model;
    FillProtocol(model);
    for (auto _ : state) {
        QBuffer buffer;
        // A new buffer on each pass, so every write starts from an empty device.
        buffer.open(QIODevice::WriteOnly);
        protocol::WriteProtocolText(model, buffer);
        benchmark::DoNotOptimize(buffer.data().size());
    }
}
BENCHMARK(BM_SaveProtocol10k)->Unit(benchmark::kMillisecond);

// The same to a real file: temporary file, flush to the disk, rename.
void BM_SaveProtocolFile10k(benchmark::State& state) {
    protocol::ProtocolModel model;
    FillProtocol(model);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("lauf.txt"));
    for (auto _ : state) {
        benchmark::DoNotOptimize(protocol::SaveProtocolText(model, path).ok);
    }
}
BENCHMARK(BM_SaveProtocolFile10k)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
