/*
 * Benchmarks the report writers on a ranked protocol of synthetic crews, at 1,000 and at 10,000
 * rows. FillProtocol builds that protocol once per run, outside the timed loop. Each loop pass
 * then renders the HTML page to bytes, writes a Word or an Excel file into a scratch folder, or
 * reads a workbook back. The import benchmark first writes its workbook with the Excel export, so
 * it depends on that export working.
 */
#include "core/TimeText.h"
#include "protocol/ProtocolModel.h"
#include "reports/DocxTableWriter.h"
#include "reports/ExcelExport.h"
#include "reports/ExcelImport.h"
#include "reports/ExportRows.h"
#include "reports/HtmlReport.h"
#include "reports/WordExport.h"

#include <QDateTime>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <random>

namespace {

// A ranked protocol of finished runs with the open row at the end.
void FillProtocol(protocol::ProtocolModel& model, int rows) {
    // A fixed seed gives the same times in every run, so runs of the benchmark can be compared.
    std::mt19937 rng(7);
    // Run times of 20 to 400 seconds, in milliseconds.
    std::uniform_int_distribution<int> ms(20000, 400000);
    model.WriteHeader();
    // Row 0 is the header, rows 1 to rows hold crews, and one empty open row follows: 1,000 crews
    // give 1,002 rows.
    model.SetRowCount(rows + 2);
    for (int r = 1; r <= rows; ++r) {
        const int v = ms(rng);
        model.SetCell(protocol::Nr, r, QString::number(r));
        model.SetCell(protocol::Fahrer, r,
                      QStringLiteral("Fahrerin %1 Müller / Beifahrer Dvořák").arg(r));
        model.SetCell(protocol::Auto, r, QStringLiteral("Škoda Fabia R5"));
        model.SetCell(protocol::Zeit, r, core::FormatElapsed(v, 2));
        // The split is a seventh of the run time, e.g. 70,000 ms gives a 10,000 ms split.
        model.SetCell(protocol::Split, r, core::FormatElapsed(v / 7, 2));
        model.SetCell(protocol::Platz, r, QString::number(r));
        model.SetCell(protocol::Hidden, r, QString::number(v));
    }
}

void BM_HtmlReport(benchmark::State& state) {
    protocol::ProtocolModel model;
    FillProtocol(model, static_cast<int>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(reports::HtmlReportBytes(model, QStringLiteral("Rallye")));
    }
}

void BM_ExportWord(benchmark::State& state) {
    protocol::ProtocolModel model;
    FillProtocol(model, static_cast<int>(state.range(0)));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("p.docx"));
    const QDateTime now = QDateTime::currentDateTime();
    QString error;
    for (auto _ : state) {
        // Each pass overwrites the same file. On failure SkipWithError marks the run as failed,
        // and the range-for stops at its next check.
        if (!reports::ExportWord(model, QStringLiteral("Rallye"), QString(), path, now, &error)) {
            state.SkipWithError(error.toStdString().c_str());
        }
    }
}

void BM_ExportExcel(benchmark::State& state) {
    protocol::ProtocolModel model;
    FillProtocol(model, static_cast<int>(state.range(0)));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("p.xlsx"));
    QString error;
    for (auto _ : state) {
        if (!reports::ExportExcel(model, QStringLiteral("Rallye"), path, &error)) {
            state.SkipWithError(error.toStdString().c_str());
        }
    }
}

void BM_ImportExcel(benchmark::State& state) {
    protocol::ProtocolModel source;
    FillProtocol(source, static_cast<int>(state.range(0)));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("p.xlsx"));
    QString error;
    // The workbook is written once, before timing starts; without it there is nothing to import,
    // hence the early return.
    if (!reports::ExportExcel(source, QStringLiteral("Rallye"), path, &error)) {
        state.SkipWithError(error.toStdString().c_str());
        return;
    }
    for (auto _ : state) {
        // A fresh model on each pass, so rows from earlier imports do not pile up in it.
        protocol::ProtocolModel model;
        int first = 0;
        if (!reports::ImportExcel(path, model, 2, &first, &error)) {
            state.SkipWithError(error.toStdString().c_str());
        }
        // Reading the row count keeps the import from being optimised away.
        benchmark::DoNotOptimize(model.RowCount());
    }
}

} // namespace

BENCHMARK(BM_HtmlReport)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportWord)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportExcel)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportExcel)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
