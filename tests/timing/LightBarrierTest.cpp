#include "timing/LightBarrier.h"
#include "platform/SimulatedModemLines.h"
#include "support/Eventually.h"
#include "support/FakeTicks.h"
#include "support/ManualTimers.h"
#include "timing/ComPort.h"
#include "timing/Timer.h"

#include <QElapsedTimer>
#include <QThread>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace Qt::Literals::StringLiterals;
using platform::SimulatedModemLines;
using testsupport::Eventually;
using testsupport::FakeTicks;
using testsupport::ManualTimers;
using timing::kStatusCts;
using timing::kStatusDsr;
using timing::LightBarrier;
using timing::ModemEvent;
using Side = LightBarrier::Side;
using Action = LightBarrier::Action;
using Reason = LightBarrier::Reason;

namespace {

// Plays the part of the timing engine around the barriers: Start and Stop act only
// while enabled, and afterwards lock and arm the barriers as the engine does. Which
// command is enabled after a start or stop stands for the row the selection moves to.
class FakeRace : public timing::IBarrierHost {
public:
    bool startEnabled = true;
    bool stopEnabled = false;
    bool startEnabledAfterStart = true;
    bool stopEnabledAfterStart = false;
    bool startEnabledAfterStop = true;
    bool stopEnabledAfterStop = false;
    std::vector<std::string> calls;
    std::vector<core::Tick> startTicks;
    std::vector<core::Tick> stopTicks;
    LightBarrier* barrier = nullptr;

    bool StartEnabled() const override { return startEnabled; }
    bool StopEnabled() const override { return stopEnabled; }
    void TriggerStart(core::Tick tick) override {
        if (!startEnabled) {
            return;
        }
        calls.push_back("start");
        startTicks.push_back(tick);
        startEnabled = startEnabledAfterStart;
        stopEnabled = stopEnabledAfterStart;
        if (stopEnabled && !barrier->Armed(Side::Stop)) {
            barrier->Toggle(Side::Stop);
        }
        barrier->EngageStartLock();
    }
    void TriggerStop(core::Tick tick) override {
        if (!stopEnabled) {
            return;
        }
        calls.push_back("stop");
        stopTicks.push_back(tick);
        startEnabled = startEnabledAfterStop;
        stopEnabled = stopEnabledAfterStop;
        barrier->EngageStopLock();
        if (startEnabled && !barrier->Armed(Side::Start)) {
            barrier->Toggle(Side::Start);
        }
    }
    void BarrierFlagsChanged() override { ++flagChanges; }
    int flagChanges = 0;
};

// The barriers behind the real watcher thread and hand-over, on simulated lines, with
// lock timers on a hand-moved clock.
class BarrierTest : public ::testing::Test {
protected:
    void SetUp() override {
        race.barrier = &barrier;
        QObject::connect(&startLock, &timing::Timer::timeout, &startLock,
                         [this] { barrier.LockTimerExpired(Side::Start); });
        QObject::connect(&stopLock, &timing::Timer::timeout, &stopLock,
                         [this] { barrier.LockTimerExpired(Side::Stop); });
        QObject::connect(&port, &timing::ComPort::lineChanged, &port, [this](const ModemEvent& e) {
            outcomes.push_back(barrier.OnLineChange(e));
        });
        QString error;
        ASSERT_TRUE(port.Open(5, &error));
        ASSERT_TRUE(lines.AwaitWaiting(1));
    }
    void TearDown() override { port.Close(); }

    // Sets the lines at the given tick and lets the GUI thread handle the change.
    void Lines(std::uint32_t status, core::Tick at) {
        ticks.Set(at);
        const int waits = lines.WaitCount();
        lines.SetStatus(status);
        // Waiting again, the watcher has queued the change; the GUI thread takes it.
        ASSERT_TRUE(Eventually([&] { return lines.WaitCount() > waits && lines.Waiting(); }));
        QCoreApplication::processEvents();
    }
    // Moves the lock timers' clock (and the tick) on.
    void Elapse(int ms) { timers.Advance(ms); }
    void Arm(Side side) {
        if (!barrier.Armed(side)) {
            barrier.Toggle(side);
        }
    }

    core::Settings settings;
    FakeTicks ticks{1000};
    ManualTimers timers{&ticks};
    timing::Timer startLock{nullptr, &timers};
    timing::Timer stopLock{nullptr, &timers};
    FakeRace race;
    LightBarrier barrier{race, settings, startLock, stopLock};
    SimulatedModemLines lines;
    timing::ComPort port{&lines, ticks};
    std::vector<LightBarrier::Outcome> outcomes;
};

TEST_F(BarrierTest, BothBarriersStartLocked) {
    EXPECT_FALSE(barrier.Armed(Side::Start));
    EXPECT_FALSE(barrier.Armed(Side::Stop));
    Lines(kStatusDsr, 2000);
    EXPECT_TRUE(race.calls.empty());
    EXPECT_EQ(outcomes.back().start, Action::Locked);
}

TEST_F(BarrierTest, AlgEinStartsOnTheLineComingOnAndIsBlindForTheLockTime) {
    settings.alg = 0;
    Arm(Side::Start);
    Lines(kStatusDsr, 2000);
    ASSERT_EQ(race.startTicks, std::vector<core::Tick>{2000});
    EXPECT_FALSE(barrier.Armed(Side::Start)) << "locked after the start";
    EXPECT_TRUE(startLock.Enabled());

    Lines(0, 2300);
    EXPECT_EQ(outcomes.back().reason, Reason::AlgNoLine) << "the line going off does nothing";

    // F11 arms at once, but the lock time still blinds the barrier.
    barrier.Toggle(Side::Start);
    EXPECT_TRUE(barrier.Armed(Side::Start));
    Lines(kStatusDsr, 2500);
    EXPECT_EQ(outcomes.back().start, Action::LockTime);
    EXPECT_EQ(race.startTicks.size(), 1u);

    Lines(0, 2600);
    Elapse(settings.waitStart);
    EXPECT_FALSE(startLock.Enabled());
    Lines(kStatusDsr, 9000);
    EXPECT_EQ(race.startTicks, (std::vector<core::Tick>{2000, 9000}));
}

TEST_F(BarrierTest, AlgAusStartsOnlyWhileTheOtherLineIsOff) {
    settings.alg = 1;
    Arm(Side::Start);
    Lines(kStatusCts, 2000);
    Lines(kStatusCts | kStatusDsr, 2100);
    EXPECT_EQ(outcomes.back().reason, Reason::AlgBothLines);
    EXPECT_TRUE(race.calls.empty());

    Lines(kStatusDsr, 2200);
    EXPECT_EQ(race.startTicks, std::vector<core::Tick>{2200}) << "CTS went off, DSR is on";
}

TEST_F(BarrierTest, OtherAlgValuesTriggerNothing) {
    Arm(Side::Start);
    for (std::int32_t alg : {2, -1}) {
        settings.alg = alg;
        Lines(kStatusDsr, 2000);
        EXPECT_EQ(outcomes.back().reason, Reason::AlgOff) << alg;
        Lines(0, 2100);
    }
    EXPECT_TRUE(race.calls.empty());
}

TEST_F(BarrierTest, BothLinesInOneStatusServeStopBeforeStart) {
    // A running car is selected; after its stop the next waiting row is selected.
    race.startEnabled = false;
    race.stopEnabled = true;
    Arm(Side::Stop);
    Lines(kStatusCts | kStatusDsr, 4000);
    // The stop armed the start barrier (START enabled now), and the start side, asked
    // second, sees that.
    EXPECT_EQ(race.calls, (std::vector<std::string>{"stop", "start"}));
    EXPECT_EQ(race.stopTicks, std::vector<core::Tick>{4000});
    EXPECT_EQ(race.startTicks, std::vector<core::Tick>{4000});
}

TEST_F(BarrierTest, WithTheStartLineHeldOnAStopChangeOffersTheStartSideAgain) {
    race.stopEnabledAfterStart = true; // the car just started is selected
    race.startEnabledAfterStart = false;
    Arm(Side::Start);
    Lines(kStatusDsr, 2000);
    ASSERT_EQ(race.startTicks.size(), 1u);
    EXPECT_TRUE(barrier.Armed(Side::Stop)) << "armed by the start, STOP being enabled";

    Lines(kStatusDsr | kStatusCts, 2500);
    EXPECT_EQ(race.stopTicks, std::vector<core::Tick>{2500});
    EXPECT_EQ(outcomes.back().start, Action::LockTime) << "start lock still running";

    // The stop armed the start barrier (START enabled); once the lock has run out the
    // held line is served at the next change.
    Elapse(settings.waitStart);
    EXPECT_TRUE(barrier.Armed(Side::Start));
    Lines(kStatusDsr, 6000);
    EXPECT_EQ(race.startTicks, (std::vector<core::Tick>{2000, 6000}));
}

TEST_F(BarrierTest, ATriggerWhileTheCommandIsDisabledChangesNothing) {
    // A waiting row is selected: STOP is disabled.
    Arm(Side::Stop);
    const int flagChanges = race.flagChanges;
    Lines(kStatusCts, 2000);
    EXPECT_EQ(outcomes.back().stop, Action::NotEnabled);
    EXPECT_TRUE(race.calls.empty());
    EXPECT_TRUE(barrier.Armed(Side::Stop));
    EXPECT_FALSE(barrier.Armed(Side::Start));
    EXPECT_FALSE(stopLock.Enabled());
    EXPECT_EQ(race.flagChanges, flagChanges);
}

TEST_F(BarrierTest, StopLockLastsHalfASecondAndRearmsOnlyIfStopIsEnabled) {
    race.startEnabled = false;
    race.stopEnabled = true;
    race.stopEnabledAfterStop = true; // another running car is selected next
    race.startEnabledAfterStop = false;
    Arm(Side::Stop);
    Lines(kStatusCts, 2000);
    ASSERT_EQ(race.stopTicks.size(), 1u);
    EXPECT_FALSE(barrier.Armed(Side::Stop));
    Elapse(499);
    EXPECT_FALSE(barrier.Armed(Side::Stop));
    Elapse(1);
    EXPECT_TRUE(barrier.Armed(Side::Stop));

    // Now the stop lock runs out while STOP is disabled: the barrier stays locked.
    Lines(0, 3000);
    race.stopEnabledAfterStop = false;
    race.startEnabledAfterStop = true;
    Lines(kStatusCts, 3100);
    ASSERT_EQ(race.stopTicks.size(), 2u);
    Elapse(500);
    EXPECT_FALSE(barrier.Armed(Side::Stop));
}

TEST_F(BarrierTest, StartLockRunningOutArmsOnlyWhenStartIsEnabledThen) {
    race.startEnabledAfterStart = false; // a finished row gets selected
    Arm(Side::Start);
    Lines(kStatusDsr, 2000);
    Elapse(settings.waitStart);
    EXPECT_FALSE(barrier.Armed(Side::Start));
    EXPECT_FALSE(startLock.Enabled());
}

TEST_F(BarrierTest, AFiveMillisecondPulseWhileTheGuiThreadIsBusyStartsWithItsOwnTick) {
    Arm(Side::Start);
    const int reads = lines.ReadCount();
    ticks.Set(7000);
    lines.SetLine(kStatusDsr, true);
    // The GUI thread is busy for 200 ms; the watcher takes the tick meanwhile.
    QElapsedTimer busy;
    busy.start();
    while (lines.ReadCount() == reads && busy.elapsed() < 5000) {
        QThread::msleep(1);
    }
    ticks.Set(7005);
    lines.SetLine(kStatusDsr, false);
    while (busy.elapsed() < 200) {
        QThread::msleep(1);
    }
    ticks.Set(7200);
    ASSERT_TRUE(Eventually([&] { return outcomes.size() == 2 && lines.Waiting(); }));
    EXPECT_EQ(race.startTicks, std::vector<core::Tick>{7000});
}

TEST_F(BarrierTest, APulseMissedBetweenTwoReadsStillStartsAtTheWakeUpTick) {
    Arm(Side::Start);
    // The stop line changes; while that change waits for the busy GUI thread, the
    // start line comes on and goes off again.
    const int reads = lines.ReadCount();
    ticks.Set(3000);
    lines.SetLine(kStatusCts, true);
    while (lines.ReadCount() == reads) {
        QThread::msleep(1);
    }
    ticks.Set(3040);
    lines.Pulse(kStatusDsr);
    ASSERT_TRUE(Eventually([&] { return outcomes.size() == 2 && lines.Waiting(); }));
    EXPECT_EQ(race.startTicks, std::vector<core::Tick>{3040});
}

// The decisions themselves, without a port.
class BarrierDecisionTest : public ::testing::Test {
protected:
    ModemEvent Event(std::uint32_t status, core::Tick tick = 100, std::uint32_t ctsRises = 0,
                     std::uint32_t dsrRises = 0) {
        ModemEvent e;
        e.status = status;
        e.tick = tick;
        e.ctsRises = ctsRises;
        e.dsrRises = dsrRises;
        return e;
    }
    core::Settings settings;
    ManualTimers timers;
    timing::Timer startLock{nullptr, &timers};
    timing::Timer stopLock{nullptr, &timers};
    FakeRace race;
    LightBarrier barrier{race, settings, startLock, stopLock};
    void SetUp() override {
        race.barrier = &barrier;
        QObject::connect(&startLock, &timing::Timer::timeout, &startLock,
                         [this] { barrier.LockTimerExpired(Side::Start); });
    }
};

TEST_F(BarrierDecisionTest, TheFirstChangeIsAlwaysTakenAndAnUnchangedStatusIsNot) {
    EXPECT_EQ(barrier.LastStatus(), LightBarrier::kNoStatus);
    EXPECT_EQ(barrier.OnLineChange(Event(0)).reason, Reason::AlgNoLine);
    EXPECT_EQ(barrier.OnLineChange(Event(0)).reason, Reason::SameStatus);
    // Bits other than CTS and DSR take part in the comparison.
    EXPECT_EQ(barrier.OnLineChange(Event(timing::kStatusCarrier)).reason, Reason::AlgNoLine);
}

TEST_F(BarrierDecisionTest, ACountedRiseIsAChangeEvenWhenTheStatusEndsAsItWas) {
    barrier.Toggle(Side::Start);
    barrier.OnLineChange(Event(0));
    const auto out = barrier.OnLineChange(Event(0, 250, 0, 1));
    EXPECT_EQ(out.start, Action::Triggered);
    EXPECT_EQ(race.startTicks, std::vector<core::Tick>{250});
    EXPECT_EQ(barrier.LastStatus(), 0u) << "the status seen, not the rise, is remembered";
}

TEST_F(BarrierDecisionTest, EngagingARunningLockDoesNotRestartIt) {
    barrier.EngageStartLock();
    timers.Advance(2000);
    barrier.EngageStartLock();
    timers.Advance(1000);
    EXPECT_FALSE(startLock.Enabled());
}

TEST_F(BarrierDecisionTest, ANewWaitStartRestartsARunningLockAndZeroIsIgnored) {
    barrier.EngageStartLock();
    timers.Advance(2000);
    barrier.SetWaitStart(0);
    barrier.SetWaitStart(-7);
    EXPECT_EQ(startLock.Interval(), 3000);
    barrier.SetWaitStart(5000);
    timers.Advance(4999);
    EXPECT_TRUE(startLock.Enabled());
    timers.Advance(1);
    EXPECT_FALSE(startLock.Enabled());
}

TEST_F(BarrierDecisionTest, AStoredWaitStartOfZeroKeepsTheDefaultLock) {
    settings.waitStart = 0;
    ManualTimers clock;
    timing::Timer start{nullptr, &clock};
    timing::Timer stop{nullptr, &clock};
    LightBarrier fresh(race, settings, start, stop);
    EXPECT_EQ(start.Interval(), 3000);
    EXPECT_EQ(stop.Interval(), 500);
}

TEST_F(BarrierDecisionTest, DescribesWhatAChangeCaused) {
    LightBarrier::Outcome out;
    out.stop = Action::Triggered;
    out.start = Action::LockTime;
    EXPECT_EQ(LightBarrier::Describe(out), u"Stopp; Start ignoriert: Sperrzeit läuft"_s);
    out.reason = Reason::SameStatus;
    EXPECT_EQ(LightBarrier::Describe(out), u"ignoriert: Status unverändert"_s);
}

} // namespace
