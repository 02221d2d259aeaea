#pragma once

#include "IAutoStartHost.h"
#include "core/Settings.h"

#include <cstdint>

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
    // AutoStart*1000 - FertigTime - 150, kept within 32 bits; 0 or less never runs.
    std::int32_t LeadInterval() const;

private:
    Timer& timer_;
    const core::Settings& settings_;
    IAutoStartHost& host_;
    int phase_ = Lead;
};

} // namespace timing
