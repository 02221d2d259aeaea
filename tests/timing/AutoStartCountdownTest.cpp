/*
 * Drives AutoStartCountdown with a hand-moved clock and a fake host window, checking when
 * automatic starts and their announcements happen. ManualTimers schedules the single Timer, whose
 * timeout the fixture routes to Expired; the fake window records the clock time of each
 * announcement and start, and each start it carries out calls Rearm. With autoStart 30 and
 * fertigTime 2000, checking announces at once and the first start follows at 2000; later
 * announcements come at 30000, 60000 and so on, each start 2000 ms after its announcement.
 */
#include "timing/AutoStartCountdown.h"
#include "support/ManualTimers.h"
#include "timing/Timer.h"

#include <gtest/gtest.h>
#include <optional>
#include <vector>

using testsupport::ManualTimers;
using timing::AutoStartCountdown;

namespace {

// The window around the countdown: the check box, the announcement and Start, which
// (like the engine) re-arms the countdown on every start it carries out.
class FakeWindow : public timing::IAutoStartHost {
public:
    bool checked = false;
    bool soundPresent = true;
    bool startEnabled = true;
    std::vector<std::int64_t> announcements;
    std::vector<std::int64_t> starts;
    // Both pointers are set in SetUp before any test uses the window.
    ManualTimers* clock = nullptr;
    AutoStartCountdown* countdown = nullptr;

    bool AutoStartChecked() const override { return checked; }
    bool StartSoundPresent() const override { return soundPresent; }
    void PlayAnnouncement() override { announcements.push_back(clock->Now()); }
    void TriggerAutoStart() override { ManualStart(); }
    core::Tick CountdownNow() const override { return static_cast<core::Tick>(clock->Now()); }
    // A disabled Start records nothing and does not rearm, so the countdown is left switched off;
    // automatic triggers and button presses take this same path.
    void ManualStart() {
        if (!startEnabled) {
            return;
        }
        starts.push_back(clock->Now());
        countdown->Rearm();
    }
};

class AutoStartTest : public ::testing::Test {
protected:
    // The countdown is declared last, so settings, clock, timer and window already exist when it
    // is given references to them; the window's pointers are filled in here.
    void SetUp() override {
        window.clock = &clock;
        window.countdown = &countdown;
        QObject::connect(&timer, &timing::Timer::timeout, &timer, [this] { countdown.Expired(); });
        settings.autoStart = 30;
        settings.fertigTime = 2000;
    }
    // The host's answer changes first, so anything CheckChanged asks the window already sees the
    // new state.
    void Check(bool on) {
        window.checked = on;
        countdown.CheckChanged(on);
    }

    core::Settings settings;
    ManualTimers clock;
    timing::Timer timer{nullptr, &clock};
    FakeWindow window;
    AutoStartCountdown countdown{timer, settings, window};
};

TEST_F(AutoStartTest, StartsComeAutoStartSecondsApartEachAnnouncedAhead) {
    Check(true);
    EXPECT_EQ(window.announcements, std::vector<std::int64_t>{0}) << "checking announces";
    // Starts fall at 2000, 32000, 62000 and 92000; the next one, at 122000, lies beyond 100000.
    clock.Advance(100000);
    // Each start's tick (150 ms after its trigger) lies 30 s after the one before, and
    // its announcement 2150 ms ahead of it.
    EXPECT_EQ(window.starts, (std::vector<std::int64_t>{2000, 32000, 62000, 92000}));
    ASSERT_EQ(window.announcements.size(), window.starts.size());
    for (size_t i = 0; i < window.starts.size(); ++i) {
        const std::int64_t startTick = window.starts[i] + 150;
        EXPECT_EQ(startTick - window.announcements[i], 2150) << i;
    }
}

TEST_F(AutoStartTest, WithoutStartSoundItRunsSilently) {
    window.soundPresent = false;
    Check(true);
    clock.Advance(65000);
    EXPECT_TRUE(window.announcements.empty());
    // The starts keep their times; only the announcements are left out.
    EXPECT_EQ(window.starts, (std::vector<std::int64_t>{2000, 32000, 62000}));
}

TEST_F(AutoStartTest, ALeadIntervalOfZeroOrLessEndsTheRunAfterTheNextStart) {
    struct Case {
        int autoStart;
        int fertigTime;
    };
    for (const Case c : {Case{5, 4850}, Case{5, 6000}}) {
        settings.autoStart = c.autoStart;
        settings.fertigTime = c.fertigTime;
        window.starts.clear();
        // Unchecking first ends whatever run the previous case left.
        Check(false);
        Check(true);
        clock.Advance(600000);
        // Even 600 s bring no second start once the lead interval is zero or less.
        EXPECT_EQ(window.starts.size(), 1u) << c.fertigTime;
        EXPECT_LE(countdown.LeadInterval(), 0);
    }
}

TEST_F(AutoStartTest, AManualStartInTheLeadPhaseKeepsTheSchedule) {
    Check(true);
    clock.Advance(2000); // first automatic start
    ASSERT_EQ(window.starts.size(), 1u);
    clock.Advance(10000);
    // The manual start at 12000 does not move the announcement due at 30000, the one after the
    // first automatic start.
    window.ManualStart(); // same settings: same interval, the countdown runs on
    clock.Advance(18000 - 1);
    EXPECT_EQ(window.announcements.size(), 1u);
    clock.Advance(1);
    EXPECT_EQ(window.announcements.size(), 2u) << "on the schedule of the earlier start";
}

TEST_F(AutoStartTest, AManualStartInTheReadyPhaseGoesStraightToTheNextStart) {
    Check(true); // ready phase: start due at 2000
    clock.Advance(1000);
    // The scheduled start at 2000 never happens; the next one is due 28000 ms after this manual
    // start, at 29000.
    window.ManualStart();
    EXPECT_EQ(countdown.PhaseMarker(), AutoStartCountdown::Ready);
    clock.Advance(27999);
    EXPECT_EQ(window.starts.size(), 1u);
    clock.Advance(1);
    EXPECT_EQ(window.starts.size(), 2u) << "a full lead later, with no announcement";
    EXPECT_EQ(window.announcements.size(), 1u);
}

TEST_F(AutoStartTest, UncheckingStopsEitherPhaseAtOnce) {
    Check(true);
    clock.Advance(500);
    Check(false); // ready phase
    clock.Advance(100000);
    EXPECT_TRUE(window.starts.empty());

    Check(true);
    // The second check announces again at 100500, so two announcements are made in all before the
    // box is cleared at 107500.
    clock.Advance(2000 + 5000); // lead phase after the first start
    Check(false);
    clock.Advance(100000);
    EXPECT_EQ(window.starts.size(), 1u);
    EXPECT_EQ(window.announcements.size(), 2u) << "only the two made while checked";
    EXPECT_FALSE(timer.Enabled());
}

TEST_F(AutoStartTest, NoStartWhileStartIsDisabledAndNothingMoreAfterwards) {
    Check(true);
    window.startEnabled = false;
    clock.Advance(100000);
    EXPECT_TRUE(window.starts.empty());
    // The start at 2000 found Start disabled and so did not rearm, leaving nothing pending.
    EXPECT_FALSE(timer.Enabled()) << "the countdown stays off, the box still checked";

    // A manual start resumes it.
    window.startEnabled = true;
    window.ManualStart();
    // The manual start at 100000 rearms; the announcement follows 28000 ms later and the automatic
    // start 2000 ms after that.
    clock.Advance(28000 + 2000);
    EXPECT_EQ(window.starts.size(), 2u);
}

TEST_F(AutoStartTest, UncheckedEveryStartStillArmsTheTimerWhoseExpiryOnlyStopsIt) {
    // With the box unchecked, the start still rearms the timer.
    window.ManualStart();
    EXPECT_TRUE(timer.Enabled());
    clock.Advance(28000);
    EXPECT_FALSE(timer.Enabled());
    EXPECT_TRUE(window.announcements.empty());
}

TEST_F(AutoStartTest, TimeToTheNextStartCountsThroughBothPhases) {
    struct Step {
        std::int64_t advance;
        std::optional<std::int32_t> expected;
    };
    EXPECT_EQ(countdown.MsToNextStart(0), std::nullopt) << "unchecked";
    Check(true);
    const Step steps[] = {
        {0, 2000},      // ready phase
        {500, 1500},    //
        {1500, 30000},  // the first start: a full interval to the next
        {10000, 20000}, // lead phase
        {18000, 2000},  // the announcement: the ready phase begins
        {1999, 1},      //
    };
    for (const Step& step : steps) {
        clock.Advance(step.advance);
        EXPECT_EQ(countdown.MsToNextStart(static_cast<core::Tick>(clock.Now())), step.expected)
            << clock.Now();
    }
    // A manual start in the lead phase leaves the schedule alone, and so the time left.
    clock.Advance(1 + 5000);
    // Advancing to 37000 lies after the start at 32000; the next start stays at 62000, 25000 ms
    // away.
    window.ManualStart();
    EXPECT_EQ(countdown.MsToNextStart(static_cast<core::Tick>(clock.Now())), 25000);
    Check(false);
    EXPECT_EQ(countdown.MsToNextStart(static_cast<core::Tick>(clock.Now())), std::nullopt);
}

TEST_F(AutoStartTest, EndStopsTheCountdown) {
    Check(true);
    // Stopping ends the countdown even though the box stays checked.
    countdown.Stop();
    clock.Advance(100000);
    EXPECT_TRUE(window.starts.empty());
}

} // namespace
