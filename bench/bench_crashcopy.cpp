// F5 on a long protocol: the crash-safe copy of 100,000 rows must not hold up the next
// key. Measured through a real main window on the offscreen platform: from the key to
// the moment the next key would be handled (everything the first one queued has run).
#include "WidgetBench.h"
#include "app/FormMain.h"
#include "app/IDialogs.h"
#include "core/Tick.h"
#include "protocol/CrashSafeStore.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <benchmark/benchmark.h>

namespace {

class SteadyTicks : public core::ITickSource {
public:
    core::Tick Now() const override { return static_cast<core::Tick>(clock.elapsed()); }
    QElapsedTimer clock;
};

class NoDialogs : public app::IDialogs {
public:
    int RunYesNo(app::DlgYesNo&) override { return 6; }
    void ShowError(const QString&) override {}
    void ShowInfo(const QString&, const QString&) override {}
};

void BM_F5WithLongProtocol(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0));
    // Without the copy: what F5 itself costs on such a protocol.
    const bool copy = state.range(1) != 0;
    QTemporaryDir dir;
    const QString list = dir.filePath(QStringLiteral("liste.txt"));
    {
        QFile f(list);
        if (!f.open(QIODevice::WriteOnly)) {
            state.SkipWithError("no list");
            return;
        }
        QByteArray bytes;
        for (int r = 1; r <= rows; ++r) {
            bytes += QByteArray::number(r) + "\tFahrerin " + QByteArray::number(r) +
                     " / Beifahrer\tFabia R5\t\t\t\t\r\n";
        }
        f.write(bytes);
    }
    SteadyTicks ticks;
    ticks.clock.start();
    NoDialogs dialogs;
    app::FormMainServices services;
    services.ticks = &ticks;
    services.dialogs = &dialogs;
    services.title = QStringLiteral("bench");
    services.settingsFile = dir.filePath(QStringLiteral("bench.ini"));
    if (copy) {
        services.crashStoreDir = dir.filePath(QStringLiteral("races"));
    }
    app::FormMain window(services);
    window.show();
    window.activateWindow();
    if (!QTest::qWaitForWindowActive(&window)) {
        state.SkipWithError("window not active");
        return;
    }
    window.LoadStartList(list);
    QCoreApplication::processEvents();
    protocol::CrashSafeStore* store = window.CrashStore();
    if (store) {
        store->Flush();
    }

    for (auto _ : state) {
        QElapsedTimer taken;
        taken.start();
        QTest::keyClick(&window, Qt::Key_F5);
        // The next key is handled after what the first one posted.
        bool next = false;
        QMetaObject::invokeMethod(
            qApp, [&next] { next = true; }, Qt::QueuedConnection);
        while (!next) {
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        }
        state.SetIterationTime(static_cast<double>(taken.nsecsElapsed()) * 1e-9);
        // The copies of one key are written before the next is measured.
        if (store) {
            state.PauseTiming();
            store->Flush();
            state.ResumeTiming();
        }
    }
    if (store) {
        state.counters["copies"] = store->WriteCount();
        store->Shutdown();
    }
}
BENCHMARK(BM_F5WithLongProtocol)
    ->Args({100000, 1})
    ->Args({100000, 0})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

} // namespace

int main(int argc, char** argv) {
    return RunWidgetBenchmarks(argc, argv);
}
