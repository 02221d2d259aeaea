/*
 * Pins down the rules of timing::Timer on a hand-moved clock. It fires every interval, repeatedly,
 * but only while it is enabled and the interval is positive. Setting the same interval or enabling
 * it again keeps the running countdown, while a different interval or switching it off and on
 * restarts it. The last test checks the same rules on the real event loop.
 */
#include "timing/Timer.h"
#include "support/ManualTimers.h"

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using testsupport::ManualTimers;
using timing::Timer;

namespace {

class TimerTest : public ::testing::Test {
protected:
    ManualTimers clock;
    // The timer takes its time from the test clock, so Advance alone decides when it fires. The
    // spy is declared after the timer, since members are built in order.
    Timer timer{nullptr, &clock};
    QSignalSpy fired{&timer, &Timer::timeout};
};

TEST_F(TimerTest, RunsOnlyWhenSwitchedOnWithAPositiveInterval) {
    timer.SetInterval(100);
    clock.Advance(500);
    EXPECT_EQ(fired.count(), 0) << "off";

    timer.SetEnabled(true);
    clock.Advance(99);
    EXPECT_EQ(fired.count(), 0);
    clock.Advance(1);
    EXPECT_EQ(fired.count(), 1);
    // Enabled at 0, it fired at 100; advancing to 300 adds firings at 200 and 300, giving 3.
    clock.Advance(200);
    EXPECT_EQ(fired.count(), 3) << "it repeats until switched off";

    timer.SetEnabled(false);
    clock.Advance(1000);
    EXPECT_EQ(fired.count(), 3);
}

TEST_F(TimerTest, IntervalOfZeroOrLessNeverRunsButCountsAsOn) {
    for (int interval : {0, -5}) {
        timer.SetInterval(interval);
        timer.SetEnabled(true);
        clock.Advance(100000);
        EXPECT_EQ(fired.count(), 0) << interval;
        EXPECT_TRUE(timer.Enabled());
        timer.SetEnabled(false);
    }
}

TEST_F(TimerTest, SameIntervalOrSwitchingOnAgainKeepsTheCountdown) {
    timer.SetInterval(1000);
    timer.SetEnabled(true);
    clock.Advance(600);
    timer.SetInterval(1000);
    timer.SetEnabled(true);
    clock.Advance(400);
    // Enabled at 0, it fires at 600 + 400 = 1000, as if the repeated calls had not happened.
    EXPECT_EQ(fired.count(), 1) << "still due 1000 ms after it was switched on";
}

TEST_F(TimerTest, ADifferentIntervalRestartsARunningCountdown) {
    timer.SetInterval(1000);
    timer.SetEnabled(true);
    clock.Advance(600);
    // The countdown restarts here, so it fires at 600 + 800 = 1400, not at 1000.
    timer.SetInterval(800);
    clock.Advance(799);
    EXPECT_EQ(fired.count(), 0);
    clock.Advance(1);
    EXPECT_EQ(fired.count(), 1);
}

TEST_F(TimerTest, ANewIntervalWhileOffWaitsForSwitchingOn) {
    timer.SetInterval(1000);
    clock.Advance(10);
    timer.SetInterval(300);
    clock.Advance(1000);
    EXPECT_EQ(fired.count(), 0);
    timer.SetEnabled(true);
    clock.Advance(300);
    EXPECT_EQ(fired.count(), 1);
}

TEST_F(TimerTest, OffAndOnAgainRestartsTheCountdown) {
    timer.SetInterval(1000);
    timer.SetEnabled(true);
    clock.Advance(900);
    timer.SetEnabled(false);
    timer.SetEnabled(true);
    clock.Advance(900);
    EXPECT_EQ(fired.count(), 0);
    clock.Advance(100);
    EXPECT_EQ(fired.count(), 1);
}

TEST(TimerOnEventLoop, FiresAndFollowsTheSameRules) {
    Timer timer;
    QSignalSpy fired(&timer, &Timer::timeout);
    timer.SetInterval(20);
    timer.SetEnabled(true);
    // On the event loop the real interval applies, so the test waits for a firing instead of
    // advancing a clock.
    EXPECT_TRUE(fired.wait(2000));
    timer.SetEnabled(false);
    const int count = fired.count();
    QTest::qWait(60);
    EXPECT_EQ(fired.count(), count);

    timer.SetInterval(0);
    timer.SetEnabled(true);
    QTest::qWait(50);
    EXPECT_EQ(fired.count(), count);
}

} // namespace
