// A start or a stop committed to the event file: one run entry replaced and one journal
// line appended, in one transaction, measured on the file's own thread from taking the
// change off its queue to the commit being done (write-ahead log, synchronous FULL, so the
// time includes the sync to the disk). Goal: median under 5 ms.
//
// The file lies in the folder named by CHRONIVO_BENCH_DIR (the disk the event will be kept
// on; a temporary folder otherwise).

#include "event/EventFile.h"
#include "event/RaceCopyFile.h"
#include "protocol/ProtocolModel.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int kCrews = 120;

event::Event BenchEvent() {
    event::Event ev;
    ev.name = u"Slalom"_s;
    ev.date = QDate(2026, 6, 13);
    for (int i = 1; i <= kCrews; ++i) {
        ev.crews.push_back({QString::number(i), u"Fahrer %1/Beifahrer %1"_s.arg(i),
                            u"Auto %1"_s.arg(i), u"Klasse %1"_s.arg(i % 6)});
    }
    ev.runs = {{u"Training"_s, event::RunKind::Training, {}},
               {u"1. Lauf"_s, event::RunKind::Scored, {}}};
    return ev;
}

QString BenchFolder(const QTemporaryDir& scratch) {
    const char* folder = std::getenv("CHRONIVO_BENCH_DIR");
    return folder && *folder ? QString::fromLocal8Bit(folder) : scratch.path();
}

void BM_CommittedStartOrStop(benchmark::State& state) {
    QTemporaryDir scratch;
    QTemporaryDir dir(BenchFolder(scratch) + u"/bench-eventfile-XXXXXX"_s);
    event::EventFile file;
    QString error;
    if (!file.Create(dir.filePath(u"bench.chev"_s), BenchEvent(), &error)) {
        state.SkipWithError(error.toLocal8Bit().constData());
        return;
    }
    std::vector<double> samples;
    int tick = 0;
    for (auto _ : state) {
        const int n = static_cast<int>(samples.size());
        const QString nr = QString::number(n % kCrews + 1);
        // A start on the first pass through the crews, a stop after.
        const bool stop = (n / kCrews) % 2 == 1;
        event::RunEntry entry;
        entry.nr = nr;
        entry.startTick = tick;
        entry.startWall = QDateTime::currentDateTime();
        if (stop) {
            entry.finishTick = tick + 61234;
            entry.rawMs = 61234;
            entry.finishWall = entry.startWall.addMSecs(61234);
        }
        event::JournalEntry line;
        line.kind = stop ? event::JournalKind::Stop : event::JournalKind::Start;
        line.run = 1;
        line.nr = nr;
        line.newValue = stop ? u"1:01,23"_s : QString();
        line.tick = tick;
        line.wallMs = QDateTime::currentMSecsSinceEpoch();
        line.who = u"Zeitnahme"_s;
        tick += 150;
        file.RecordTime(1, entry, line);
        file.Flush();
        const double seconds = static_cast<double>(file.LastCommitNanoseconds()) / 1e9;
        state.SetIterationTime(seconds);
        samples.push_back(seconds * 1000.0);
        QCoreApplication::processEvents();
    }
    if (samples.empty()) {
        return;
    }
    std::sort(samples.begin(), samples.end());
    state.counters["median_ms"] = samples[samples.size() / 2];
    state.counters["p95_ms"] = samples[samples.size() * 95 / 100];
    state.counters["max_ms"] = samples.back();
}
BENCHMARK(BM_CommittedStartOrStop)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(600);

// A race's crash copy kept as an event file of a plain race: the whole grid of a race of
// `rows` crews replaced in one committed transaction, as the crash copy's writer thread
// does after each change (the first copy makes the file; it is left out of the figures).
void BM_RaceCopyCommitted(benchmark::State& state) {
    QTemporaryDir scratch;
    QTemporaryDir dir(BenchFolder(scratch) + u"/bench-racecopy-XXXXXX"_s);
    const int rows = static_cast<int>(state.range(0));
    protocol::RaceSnapshot snapshot;
    snapshot.rows << QStringList{
        u"Nr."_s, u"Fahrer/Beifahrer"_s, u"Auto"_s, u"Zeit"_s, u"Split"_s, u"Platz"_s, u"*"_s};
    for (int i = 1; i <= rows; ++i) {
        snapshot.rows << QStringList{QString::number(i),
                                     u"Fahrer %1/Beifahrer %1"_s.arg(i),
                                     u"Auto %1"_s.arg(i),
                                     QString(),
                                     QString(),
                                     u"-"_s,
                                     QString()};
    }
    event::RaceCopyFile file;
    const QString path = dir.filePath(u"race-0000000001-8000000000000001.chev"_s);
    QString error;
    if (!file.Write(path, snapshot, &error)) {
        state.SkipWithError(error.toLocal8Bit().constData());
        return;
    }
    std::vector<double> samples;
    int n = 0;
    for (auto _ : state) {
        // One more car timed per copy.
        QStringList& row = snapshot.rows[n % rows + 1];
        row[protocol::Zeit] = u"1:01,23"_s;
        row[protocol::Hidden] = QString::number(61234 + n);
        snapshot.savedAt = QDateTime::currentDateTimeUtc();
        ++n;
        const auto begin = std::chrono::steady_clock::now();
        if (!file.Write(path, snapshot, &error)) {
            state.SkipWithError(error.toLocal8Bit().constData());
            break;
        }
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        state.SetIterationTime(seconds);
        samples.push_back(seconds * 1000.0);
    }
    file.Release();
    if (samples.empty()) {
        return;
    }
    std::sort(samples.begin(), samples.end());
    state.counters["median_ms"] = samples[samples.size() / 2];
    state.counters["p95_ms"] = samples[samples.size() * 95 / 100];
    state.counters["max_ms"] = samples.back();
}
BENCHMARK(BM_RaceCopyCommitted)
    ->Arg(100)
    ->Arg(1000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(300);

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
