#pragma once

#include "IAutoStartHost.h"
#include "core/Settings.h"

#include "core/Tick.h"

#include <cstdint>
#include <optional>

namespace timing {

class Timer;

// Starts one car after another every AutoStart seconds. Each start is announced
// FertigTime ms ahead: a lead phase runs from a start to the announcement, a ready
// phase from the announcement to the next start. Consecutive start ticks are therefore
// AutoStart seconds apart, since each start takes its tick 150 ms after its trigger.
class AutoStartCountdown {
public:
    enum Phase { Lead = 0, Ready = 1 };

    AutoStartCountdown(Timer& timer, const core::Settings& settings, IAutoStartHost& host);

    // From every Start, checked box or not: the lead phase begins. The phase marker is
    // left alone, so a Start during the ready phase goes straight on to the next start.
    void Rearm();
    // The timer ran out.
    void Expired();
    // The check box changed to `checked`; checking it announces at once.
    void CheckChanged(bool checked);
    // End: the countdown stops.
    void Stop();

    int PhaseMarker() const { return phase_; }
    // While the box is checked and a start is coming: the ms from `now` to the trigger
    // of that start.
    std::optional<std::int32_t> MsToNextStart(core::Tick now) const;
    // AutoStart*1000 - FertigTime - 150 (within 32 bits): from a start's tick to the
    // announcement. 0 or less: no further automatic start.
    std::int32_t LeadInterval() const;
    // The timer's interval for the lead phase. Start takes its tick 150 ms after the
    // trigger without holding anything up, so the countdown, which begins at the
    // trigger, runs 150 ms longer than the lead interval.
    std::int32_t LeadTimerInterval() const;

private:
    // Notes when the timer counted from its full interval again.
    void NoteRestart(int startsBefore);

    Timer& timer_;
    const core::Settings& settings_;
    IAutoStartHost& host_;
    int phase_ = Lead;
    core::Tick armedAt_ = 0;
};

} // namespace timing
