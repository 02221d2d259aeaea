/*
 * Drives the real main window offscreen through light barrier, start lock, auto-start and undo
 * scenarios, with every outside service replaced by a fake the test can steer and inspect. SetUp
 * gives each test its own data folder and working directory and wires the fakes into the services
 * struct that the window is built from. A test calls Create or CreateWithOpenPort first, then
 * feeds line changes through Lines, which sets the fake clock before the change, so the expected
 * tick values follow from it. Timers only fire when the test advances them.
 */
#include "app/FormMain.h"
#include "app/IDialogs.h"
#include "app/dialogs/DlgYesNo.h"
#include "platform/SimulatedModemLines.h"
#include "protocol/ProtocolModel.h"
#include "reports/IPrinters.h"
#include "support/Eventually.h"
#include "support/FakeTicks.h"
#include "support/ManualTimers.h"
#include "timing/ComPort.h"
#include "timing/IPortProbe.h"
#include "timing/ISoundPlayer.h"
#include "timing/ImpulseLog.h"
#include "timing/LightBarrier.h"
#include "timing/Timer.h"

#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <memory>

using namespace Qt::Literals::StringLiterals;
using platform::SimulatedModemLines;
using protocol::Column;
using testsupport::Eventually;
using timing::kStatusCts;
using timing::kStatusDsr;

namespace {

// Records error texts so tests can check that nothing was reported, and answers every yes/no
// dialog with answer, which is No unless a test changes it.
class FakeDialogs : public app::IDialogs {
public:
    int RunYesNo(app::DlgYesNo&) override { return answer; }
    void ShowError(const QString& text) override { errors << text; }
    void ShowInfo(const QString&, const QString&) override {}
    QStringList errors;
    int answer = app::DlgYesNo::kNo;
};

class NoPrinters : public reports::IPrinters {
public:
    bool HasPrinter() const override { return false; }
};

// Keeps the names of the sounds asked for, so tests can check which announcements played and how
// often.
class FakeSound : public timing::ISoundPlayer {
public:
    void Play(const QString& fileName) override { played << fileName; }
    QStringList played;
};

// Counts its calls and returns mask unchanged; the start-up test compares the window's port mask
// with it.
class FakeProbe : public timing::IPortProbe {
public:
    std::uint32_t EnumerateComPorts() override {
        ++calls;
        return mask;
    }
    std::uint32_t mask = (5u << 16) | 0b10010u;
    int calls = 0;
};

// The main window, offscreen, with simulated barrier lines behind the real watcher and
// hand-over, and lock and auto-start timers on a hand-moved clock.
class BarrierWindowTest : public ::testing::Test {
protected:
    // The process id in the application name gives each test program its own AppDataLocation, and
    // the folder is emptied first, so the impulse log holds only this test's entries.
    void SetUp() override {
        // A data folder of this process alone: test programs run side by side.
        QStandardPaths::setTestModeEnabled(true);
        previousName = QCoreApplication::applicationName();
        QCoreApplication::setApplicationName(
            u"chronivo-barriers-%1"_s.arg(QCoreApplication::applicationPid()));
        QDir(LogFolder()).removeRecursively();
        ASSERT_TRUE(workDir.isValid());
        previousDir = QDir::currentPath();
        // The temporary working directory starts without START.wav, so the start sound is absent
        // unless a test copies it in.
        QDir::setCurrent(workDir.path());
        // The services hold plain pointers to fixture members; window is declared last, so it is
        // destroyed before any of them.
        services.ticks = &ticks;
        services.dialogs = &dialogs;
        services.printers = &printers;
        services.sound = &sound;
        services.modemLines = &lines;
        services.portProbe = &probe;
        services.timerScheduler = &timers;
        services.title = u"chronivo"_s;
    }
    void TearDown() override {
        // The window goes first, before the working directory it ran in is restored and its data
        // folder removed.
        window.reset();
        QDir::setCurrent(previousDir);
        QDir(LogFolder()).removeRecursively();
        QCoreApplication::setApplicationName(previousName);
        QStandardPaths::setTestModeEnabled(false);
    }

    static QString LogFolder() {
        return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    }

    void Create() {
        window = std::make_unique<app::FormMain>(services);
        // A short reopen interval lets the lost-port test see the port come back quickly.
        window->ComPort->SetReopenInterval(20);
    }
    // A protocol of three waiting crews, row 1 selected, port COM5 open.
    void CreateWithOpenPort() {
        Create();
        auto& p = window->Protocol();
        // Rows 1 to 3 get crew numbers; row 4 stays empty, which several tests rely on as "the
        // empty last row".
        p.SetRowCount(5);
        for (int r = 1; r <= 3; ++r) {
            p.SetCell(Column::Nr, r, QString::number(r));
        }
        window->SelectRow(1);
        window->Settings().port = 5;
        QString error;
        ASSERT_TRUE(window->OpenComPort(&error)) << error.toStdString();
        // The watcher must be waiting on the lines before a test changes them, so the first change
        // is picked up as one.
        ASSERT_TRUE(lines.AwaitWaiting(1));
    }

    // The clock is set before the change, so the change carries the tick at; the helper returns
    // only after the watcher waits again and the GUI thread has processed the queued change.
    void Lines(std::uint32_t status, core::Tick at) {
        ticks.Set(at);
        const int waits = lines.WaitCount();
        lines.SetStatus(status);
        // Waiting again, the watcher has queued the change; the GUI thread takes it.
        ASSERT_TRUE(Eventually([&] { return lines.WaitCount() > waits && lines.Waiting(); }));
        QCoreApplication::processEvents();
    }
    // The Hidden column holds a running crew's start tick and, after the stop, the elapsed
    // milliseconds.
    QString Hidden(int row) const { return window->Protocol().Cell(Column::Hidden, row); }
    bool IconsShown() const {
        return !window->ImageLSstart->isHidden() && !window->ImageLSstop->isHidden();
    }
    bool IconsHidden() const {
        return window->ImageLSstart->isHidden() && window->ImageLSstop->isHidden();
    }

    QTemporaryDir workDir;
    QString previousDir;
    QString previousName;
    testsupport::FakeTicks ticks{1000};
    testsupport::ManualTimers timers{&ticks};
    FakeDialogs dialogs;
    NoPrinters printers;
    FakeSound sound;
    FakeProbe probe;
    SimulatedModemLines lines;
    app::FormMainServices services;
    std::unique_ptr<app::FormMain> window;
};

// Construction probes the ports once, but without a configured port it opens nothing and arms
// neither barrier.
TEST_F(BarrierWindowTest, StartUpProbesThePortsAndKeepsThePortClosedWithoutASetting) {
    Create();
    EXPECT_EQ(probe.calls, 1);
    EXPECT_EQ(window->ComPortMask(), probe.mask);
    EXPECT_FALSE(lines.IsOpen());
    EXPECT_TRUE(IconsHidden());
    EXPECT_FALSE(window->StartBarrierArmed());
    EXPECT_FALSE(window->StopBarrierArmed());
}

// Closing the port hides the icons but keeps the armed flags, and arming still works while they
// are hidden.
TEST_F(BarrierWindowTest, OpeningShowsTheIconsAndClosingHidesThemKeepingTheFlags) {
    CreateWithOpenPort();
    EXPECT_TRUE(IconsShown());
    EXPECT_EQ(lines.OpenedNumber(), 5);
    window->LockLSStart1->trigger();
    EXPECT_TRUE(window->StartBarrierArmed());
    window->CloseComPort();
    EXPECT_TRUE(IconsHidden());
    EXPECT_FALSE(lines.IsOpen());
    EXPECT_TRUE(window->StartBarrierArmed());
    // F12 works with the icons hidden as well.
    window->LockLSStopp1->trigger();
    EXPECT_TRUE(window->StopBarrierArmed());
}

// The same failure returns its text to the caller of OpenComPort, but shows no dialog at start-up
// and keeps the port setting; the next start-up attempt succeeds, since only the next open was set
// to fail.
TEST_F(BarrierWindowTest, AFailedOpenReportsItsTextFromTheDialogButIsSilentAtStartUp) {
    Create();
    window->Settings().port = 5;
    lines.FailNextOpen(u"Unable to open com port: Device or resource busy"_s);
    QString error;
    EXPECT_FALSE(window->OpenComPort(&error));
    EXPECT_EQ(error, u"Unable to open com port: Device or resource busy"_s);
    EXPECT_TRUE(IconsHidden());

    lines.FailNextOpen(u"Unable to open com port: No such file or directory"_s);
    window->OpenComPortAtStartup();
    EXPECT_TRUE(dialogs.errors.isEmpty());
    EXPECT_TRUE(IconsHidden());
    EXPECT_EQ(window->Settings().port, 5);

    window->OpenComPortAtStartup();
    EXPECT_TRUE(IconsShown());
}

// Worked numbers: start pulse at 20000 gives start tick 20150; stop pulse at 65150 gives 65150 -
// 20150 = 45000 ms, shown as "45,00".
TEST_F(BarrierWindowTest, TheBarriersRunACarThroughStartAndFinish) {
    CreateWithOpenPort();
    window->LockLSStart1->trigger();
    Lines(kStatusDsr, 20000);
    EXPECT_EQ(Hidden(1), u"20150"_s) << "the change's tick plus the start delay";
    EXPECT_FALSE(window->StartBarrierArmed()) << "locked after the start";
    EXPECT_TRUE(window->TimerGesperrtStart->Enabled());
    EXPECT_EQ(window->CurrentRow(), 2);
    EXPECT_TRUE(sound.played.contains(u"START.wav"_s));
    Lines(0, 20400);

    // The running car is selected again; the operator arms the stop barrier.
    window->SelectRow(1);
    window->LockLSStopp1->trigger();
    Lines(kStatusCts, 65150);
    EXPECT_EQ(Hidden(1), u"45000"_s);
    EXPECT_EQ(window->Protocol().Cell(Column::Zeit, 1), u"45,00"_s);
    EXPECT_FALSE(window->StopBarrierArmed());
    EXPECT_TRUE(window->TimerGesperrtStop->Enabled());
    EXPECT_TRUE(window->StartBarrierArmed()) << "START is enabled after the stop";
}

// Row 1 has not started, so the stop pulse finds no running car, and the stop barrier stays armed
// with no stop lock running.
TEST_F(BarrierWindowTest, AStopBarrierTriggerWhileStopIsDisabledChangesNothing) {
    CreateWithOpenPort();
    window->LockLSStopp1->trigger();
    const QStringList before = window->Protocol().Row(1);
    Lines(kStatusCts, 5000);
    EXPECT_EQ(window->Protocol().Row(1), before);
    EXPECT_TRUE(window->StopBarrierArmed());
    EXPECT_FALSE(window->StartBarrierArmed());
    EXPECT_FALSE(window->TimerGesperrtStop->Enabled());
}

// Rearming at 10300 does not end the lock started at 10000: the pulse at 11000 is ignored, while
// after 3000 ms of timers the pulse at 14000 starts row 2 at 14150.
TEST_F(BarrierWindowTest, F11DuringTheLockArmsButTheLockTimeStillBlinds) {
    CreateWithOpenPort();
    window->LockLSStart1->trigger();
    Lines(kStatusDsr, 10000);
    Lines(0, 10300);
    window->LockLSStart1->trigger();
    EXPECT_TRUE(window->StartBarrierArmed());
    Lines(kStatusDsr, 11000);
    EXPECT_TRUE(Hidden(2).isEmpty()) << "within the start lock time";
    Lines(0, 11200);
    timers.Advance(3000);
    Lines(kStatusDsr, 14000);
    EXPECT_EQ(Hidden(2), u"14150"_s);
}

// The line stays high from 7000 until the watcher has read it, and the GUI thread is then kept
// busy for 200 ms without processing events. The start must carry the pulse's tick, 7000 + 150,
// not the 7200 at which the window finally handles it.
TEST_F(BarrierWindowTest, APulseWhileTheWindowIsBusyStartsAtThePulsesOwnTime) {
    CreateWithOpenPort();
    window->LockLSStart1->trigger();
    const int reads = lines.ReadCount();
    ticks.Set(7000);
    lines.SetLine(kStatusDsr, true);
    QElapsedTimer busy;
    busy.start();
    // The loop waits up to 5 s for the watcher's read, so a stalled watcher fails the test instead
    // of hanging it.
    while (lines.ReadCount() == reads && busy.elapsed() < 5000) {
        QThread::msleep(1);
    }
    ticks.Set(7005);
    lines.SetLine(kStatusDsr, false);
    while (busy.elapsed() < 200) {
        QThread::msleep(1);
    }
    ticks.Set(7200);
    ASSERT_TRUE(Eventually([&] { return !Hidden(1).isEmpty() && lines.Waiting(); }));
    EXPECT_EQ(Hidden(1), u"7150"_s);
}

// Unplugging hides the icons and names the lost port in the status bar without a dialog or any
// change to taken times; plugging it back in clears the note and the barriers work again.
TEST_F(BarrierWindowTest, ALostPortHidesTheIconsSaysSoAndComesBack) {
    CreateWithOpenPort();
    window->mStart->trigger();
    const QString startTick = Hidden(1);
    ASSERT_FALSE(startTick.isEmpty());

    lines.Unplug();
    ASSERT_TRUE(Eventually([&] { return IconsHidden(); }));
    EXPECT_EQ(window->StatusPanel1->text(), u"Lichtschranken: COM5 getrennt"_s);
    EXPECT_EQ(Hidden(1), startTick) << "a time already taken is not touched";
    EXPECT_TRUE(dialogs.errors.isEmpty());

    lines.Plug();
    ASSERT_TRUE(Eventually([&] { return IconsShown(); }));
    EXPECT_TRUE(window->StatusPanel1->text().isEmpty());
    window->SelectRow(1);
    window->LockLSStopp1->trigger();
    ASSERT_TRUE(lines.AwaitWaiting(1));
    Lines(kStatusCts, 9000);
    EXPECT_FALSE(window->Protocol().Cell(Column::Zeit, 1).isEmpty()) << "watching again";
}

TEST_F(BarrierWindowTest, EveryLineChangeGoesIntoTheImpulseLog) {
    CreateWithOpenPort();
    Lines(kStatusDsr, 3000); // locked: ignored
    window->LockLSStart1->trigger();
    Lines(0, 3100);
    Lines(kStatusDsr, 3200); // started
    window->CloseComPort();

    // The impulse log is a per-day file in the test's own data folder, so it holds only this
    // test's entries.
    QFile f(QDir(LogFolder()).filePath(timing::ImpulseLog::FileName(QDate::currentDate())));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << f.fileName().toStdString();
    const QString log = QString::fromUtf8(f.readAll());
    EXPECT_TRUE(log.contains(u"COM5 geöffnet"_s));
    // The first pulse comes before START is armed, so it is logged as ignored because the barrier
    // is locked.
    EXPECT_TRUE(log.contains(u"\tTick 3000\tStatus 0x00000020\tCTS aus\tDSR an (1x an)\t"
                             "-> Start ignoriert: LS gesperrt"_s));
    EXPECT_TRUE(log.contains(u"\tTick 3100\tStatus 0x00000000\tCTS aus\tDSR aus\t"
                             "-> ignoriert: keine Leitung an"_s));
    EXPECT_TRUE(
        log.contains(u"\tTick 3200\tStatus 0x00000020\tCTS aus\tDSR an (1x an)\t-> Start"_s));
    EXPECT_TRUE(log.contains(u"COM5 geschlossen"_s));
}

// Row 3 is given a finished time, so START is disabled there, and neither TriggerStart nor the
// menu action may overwrite its 10000; on waiting row 1 at tick 8000 the start gives 8150.
TEST_F(BarrierWindowTest, F5GoesThroughTheSameEnabledCheck) {
    CreateWithOpenPort();
    window->SelectRow(4); // the empty last row is waiting too; select a finished one
    window->Protocol().SetCell(Column::Zeit, 3, u"00:00:10,00"_s);
    window->Protocol().SetCell(Column::Hidden, 3, u"10000"_s);
    window->SelectRow(3);
    ASSERT_FALSE(window->mStart->isEnabled());
    window->TriggerStart(5000);
    window->mStart->trigger();
    EXPECT_EQ(window->Protocol().Cell(Column::Hidden, 3), u"10000"_s);
    window->SelectRow(1);
    ticks.Set(8000);
    window->mStart->trigger();
    EXPECT_EQ(Hidden(1), u"8150"_s);
}

TEST_F(BarrierWindowTest, AutoStartAnnouncesAndStartsOnItsRhythm) {
    // With START.wav in the working directory the window considers the start sound present, which
    // is what makes it announce FERTIG.wav.
    ASSERT_TRUE(QFile::copy(QStringLiteral(CHRONIVO_BINARY_DIR "/src/START.wav"), u"START.wav"_s));
    CreateWithOpenPort();
    EXPECT_TRUE(window->StartSoundPresent());
    window->Settings().autoStart = 10;
    window->Settings().fertigTime = 2000;
    const core::Tick t0 = ticks.Now();

    // Checking the box announces at once, starts after fertigTime and then every autoStart
    // seconds: t0 + 2000 + 150, then t0 + 12000 + 150.
    window->cbAutoStart->setChecked(true);
    EXPECT_EQ(sound.played, QStringList{u"FERTIG.wav"_s});
    timers.Advance(2000);
    EXPECT_EQ(Hidden(1), QString::number(t0 + 2000 + 150));
    timers.Advance(10000);
    EXPECT_EQ(Hidden(2), QString::number(t0 + 12000 + 150));
    EXPECT_EQ(sound.played.count(u"FERTIG.wav"_s), 2);

    // Unchecking stops it at once.
    window->cbAutoStart->setChecked(false);
    EXPECT_FALSE(window->TimerAutoStart->Enabled());
    timers.Advance(30000);
    EXPECT_TRUE(Hidden(3).isEmpty());

    // End clears the box and stops the countdown.
    window->cbAutoStart->setChecked(true);
    // Ending the race asks a yes/no question about the cars on the course; answering Yes lets it
    // go on, unchecking the box.
    dialogs.answer = app::DlgYesNo::kYes; // the two cars on the course are left there
    window->bEndClick();
    EXPECT_FALSE(window->cbAutoStart->isChecked());
    EXPECT_FALSE(window->TimerAutoStart->Enabled());
}

// The countdown starts the crews in list order, whatever row the operator has selected
// for the next stop, and never lets a start pass without one.
TEST_F(BarrierWindowTest, AutoStartStartsTheNextWaitingCrewAndSaysWhenNoneIsLeft) {
    // Timeline from t0: starts at 2000 and 12000, crew 1 stopped at 15000, crew 3 started at
    // 22000. At 24500 the remaining 7.5 s show as "8 s". The next start is due at 32000, with no
    // crew left, so at 33500 the box has been cleared.
    CreateWithOpenPort();
    window->Settings().autoStart = 10;
    window->Settings().fertigTime = 2000;
    const core::Tick t0 = ticks.Now();
    window->cbAutoStart->setChecked(true);
    // Before the first start the label counts down fertigTime, 2000 ms, as "2 s".
    EXPECT_EQ(window->LabAutoStart->text(), u"2 s"_s);
    timers.Advance(2000);
    EXPECT_EQ(Hidden(1), QString::number(t0 + 2000 + 150));
    timers.Advance(10000);
    EXPECT_EQ(Hidden(2), QString::number(t0 + 12000 + 150));

    // The first car finishes; the ranking selects the second, still on the course.
    timers.Advance(3000);
    window->SelectRow(1);
    window->mStop->trigger();
    ASSERT_FALSE(window->Protocol().Cell(Column::Zeit, 1).isEmpty());
    ASSERT_EQ(window->CurrentRow(), 2);
    ASSERT_TRUE(window->mStop->isEnabled());

    timers.Advance(7000);
    EXPECT_EQ(Hidden(3), QString::number(t0 + 22000 + 150)) << "the next waiting crew";
    EXPECT_EQ(window->CurrentRow(), 2) << "the selection stays on the car to stop next";
    EXPECT_TRUE(window->mStop->isEnabled());
    EXPECT_EQ(window->Protocol().Cell(Column::Zeit, 2), QString());
    EXPECT_EQ(window->LabAutoStart->text(), u"10 s"_s);
    timers.Advance(2500);
    // The label is refreshed only by the clock timer, so it is called by hand after moving the
    // timers.
    window->ClockTimer();
    EXPECT_EQ(window->LabAutoStart->text(), u"8 s"_s);

    // Nobody waits any more: the countdown stops and says so.
    timers.Advance(7000);
    EXPECT_TRUE(window->cbAutoStart->isChecked());
    timers.Advance(2000);
    EXPECT_FALSE(window->cbAutoStart->isChecked());
    EXPECT_FALSE(window->TimerAutoStart->Enabled());
    EXPECT_EQ(window->StatusPanel1->text(), u"AutoStart beendet: kein Fahrzeug wartet"_s);
    EXPECT_EQ(window->LabAutoStart->text(), QString());
    EXPECT_TRUE(Hidden(4).isEmpty()) << "the empty last row is no crew";
    // Checking the box again clears the note.
    window->Protocol().SetCell(Column::Nr, 4, u"4"_s);
    window->cbAutoStart->setChecked(true);
    EXPECT_TRUE(window->StatusPanel1->text().isEmpty());
}

// A start by the countdown is a change like any other: taking back an earlier stop never
// takes its start tick away, and every step comes back with its own tick.
TEST_F(BarrierWindowTest, UndoNeverLosesAStartOfTheCountdown) {
    CreateWithOpenPort();
    window->Settings().autoStart = 10;
    window->Settings().fertigTime = 2000;
    // Rows are found by crew number, since the crews are looked up by that and not by position.
    auto row = [this](const QString& nr) { return window->Protocol().FindRow(Column::Nr, nr); };
    window->cbAutoStart->setChecked(true);
    timers.Advance(2000);  // crew 1 starts
    timers.Advance(10000); // crew 2
    timers.Advance(3000);
    window->SelectRow(1);
    window->mStop->trigger(); // crew 1 finishes
    const QString time1 = window->Protocol().Cell(Column::Zeit, row(u"1"_s));
    ASSERT_FALSE(time1.isEmpty());
    timers.Advance(7000); // crew 3 starts
    const QString start3 = Hidden(row(u"3"_s));
    ASSERT_FALSE(start3.isEmpty());
    window->cbAutoStart->setChecked(false);

    // Undo runs newest first: the countdown's start of crew 3 (at 22000) came after the stop of
    // crew 1 (at 15000).
    window->mUndoClick(); // the countdown's start of crew 3 goes first
    EXPECT_TRUE(Hidden(row(u"3"_s)).isEmpty());
    EXPECT_EQ(window->Protocol().Cell(Column::Zeit, row(u"1"_s)), time1);
    window->mUndoClick(); // then the stop of crew 1
    EXPECT_TRUE(window->Protocol().RowRunning(row(u"1"_s)));

    // Each redo brings back the exact time and start tick it took away.
    window->mRedoClick();
    window->mRedoClick();
    EXPECT_EQ(window->Protocol().Cell(Column::Zeit, row(u"1"_s)), time1);
    EXPECT_EQ(Hidden(row(u"3"_s)), start3);
    EXPECT_TRUE(window->Protocol().RowRunning(row(u"3"_s)));
}

TEST_F(BarrierWindowTest, WithoutStartSoundTheCountdownIsSilent) {
    CreateWithOpenPort();
    // The fresh working directory has no START.wav, so the countdown still starts crews but plays
    // no FERTIG.wav.
    EXPECT_FALSE(window->StartSoundPresent());
    window->cbAutoStart->setChecked(true);
    timers.Advance(2000);
    EXPECT_FALSE(Hidden(1).isEmpty());
    EXPECT_FALSE(sound.played.contains(u"FERTIG.wav"_s));
}

TEST_F(BarrierWindowTest, ANewWaitStartRestartsARunningStartLock) {
    CreateWithOpenPort();
    window->mStart->trigger();
    timers.Advance(2000);
    // Setting the wait time 2000 ms into the lock restarts the lock for the full 5000 ms; it ends
    // after 4999 + 1 more, not 3000 ms later.
    window->SetWaitStart(5000);
    timers.Advance(4999);
    EXPECT_TRUE(window->TimerGesperrtStart->Enabled());
    timers.Advance(1);
    EXPECT_FALSE(window->TimerGesperrtStart->Enabled());
    EXPECT_TRUE(window->StartBarrierArmed()) << "START is enabled when the lock runs out";
}

} // namespace
