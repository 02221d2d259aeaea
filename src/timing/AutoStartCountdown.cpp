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
    const std::int64_t ms = std::int64_t{settings_.autoStart} * 1000 - settings_.fertigTime -
                            TimingEngine::kStartDelayMs;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(
        ms, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

std::int32_t AutoStartCountdown::LeadTimerInterval() const {
    const std::int32_t lead = LeadInterval();
    if (lead <= 0) {
        return lead;
    }
    return static_cast<std::int32_t>(
        std::min<std::int64_t>(std::int64_t{lead} + TimingEngine::kStartDelayMs,
                               std::numeric_limits<std::int32_t>::max()));
}

void AutoStartCountdown::Rearm() {
    timer_.SetInterval(LeadTimerInterval());
    timer_.SetEnabled(true);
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
        timer_.SetInterval(settings_.fertigTime);
        phase_ = Ready;
        timer_.SetEnabled(true);
    } else {
        phase_ = Lead;
        host_.TriggerAutoStart();
    }
}

void AutoStartCountdown::CheckChanged(bool checked) {
    timer_.SetEnabled(false);
    if (checked) {
        phase_ = Lead;
        Expired();
    }
}

void AutoStartCountdown::Stop() {
    timer_.SetEnabled(false);
}

} // namespace timing
