/*
 * Drives one Timer through alternating lead and ready phases, asking the host whether the box is
 * checked and having it announce and trigger the starts. Rearm sets the lead interval after a
 * start. Expired moves from lead to ready, or triggers the start and returns to lead. armedAt_
 * records when the timer last counted from its full interval, so MsToNextStart can count down from
 * it.
 */
#include "AutoStartCountdown.h"

#include "Timer.h"
#include "TimingEngine.h"

#include <algorithm>
#include <limits>

namespace timing {

AutoStartCountdown::AutoStartCountdown(Timer& timer, const core::Settings& settings,
                                       IAutoStartHost& host)
    : timer_(timer), settings_(settings), host_(host) {}

std::int32_t AutoStartCountdown::LeadInterval() const {
    // AutoStart 30 s and FertigTime 5000 ms give 30000 - 5000 - 150 = 24850 ms; the sum is done in
    // 64 bits and clamped to 32.
    const std::int64_t ms = std::int64_t{settings_.autoStart} * 1000 - settings_.fertigTime -
                            TimingEngine::kStartDelayMs;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(
        ms, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

std::int32_t AutoStartCountdown::LeadTimerInterval() const {
    const std::int32_t lead = LeadInterval();
    // A non-positive lead is returned unpadded; 24850 becomes 25000.
    if (lead <= 0) {
        return lead;
    }
    return static_cast<std::int32_t>(
        std::min<std::int64_t>(std::int64_t{lead} + TimingEngine::kStartDelayMs,
                               std::numeric_limits<std::int32_t>::max()));
}

void AutoStartCountdown::NoteRestart(int startsBefore) {
    // armedAt_ moves only when the timer's start count changed during the caller's calls, that is
    // when the timer really began counting again.
    if (timer_.Starts() != startsBefore) {
        armedAt_ = host_.CountdownNow();
    }
}

std::optional<std::int32_t> AutoStartCountdown::MsToNextStart(core::Tick now) const {
    if (!host_.AutoStartChecked() || !timer_.Enabled() || timer_.Interval() <= 0) {
        return std::nullopt;
    }
    const std::int64_t left =
        std::max<std::int64_t>(0, std::int64_t{timer_.Interval()} - core::TickDiff(now, armedAt_));
    const std::int64_t ms = phase_ == Ready ? left : left + std::max(0, settings_.fertigTime);
    return static_cast<std::int32_t>(
        std::min<std::int64_t>(ms, std::numeric_limits<std::int32_t>::max()));
}

void AutoStartCountdown::Rearm() {
    const int starts = timer_.Starts();
    timer_.SetInterval(LeadTimerInterval());
    timer_.SetEnabled(true);
    NoteRestart(starts);
}

void AutoStartCountdown::Expired() {
    timer_.SetEnabled(false);
    if (!host_.AutoStartChecked()) {
        return;
    }
    if (phase_ == Lead) {
        if (host_.StartSoundPresent()) {
            host_.PlayAnnouncement();
        }
        const int starts = timer_.Starts();
        timer_.SetInterval(settings_.fertigTime);
        phase_ = Ready;
        timer_.SetEnabled(true);
        NoteRestart(starts);
    } else {
        // Set back to Lead before the trigger, so the Rearm that follows a start finds the lead
        // phase.
        phase_ = Lead;
        host_.TriggerAutoStart();
    }
}

void AutoStartCountdown::CheckChanged(bool checked) {
    timer_.SetEnabled(false);
    if (checked) {
        // Forcing the lead phase and expiring at once plays the announcement now and runs the
        // ready phase up to the first start.
        phase_ = Lead;
        Expired();
    }
}

void AutoStartCountdown::Stop() {
    timer_.SetEnabled(false);
}

} // namespace timing
