#pragma once

#include "core/Tick.h"

namespace timing {

// What the auto-start countdown needs of the window.
class IAutoStartHost {
public:
    virtual ~IAutoStartHost() = default;
    virtual bool AutoStartChecked() const = 0;
    // Whether "START.wav" was found at start-up; announcements play only then.
    virtual bool StartSoundPresent() const = 0;
    virtual void PlayAnnouncement() = 0;
    // Starts the next waiting crew in list order, whichever row is selected; with none
    // waiting the countdown is switched off and the operator is told.
    virtual void TriggerAutoStart() = 0;
    // The tick counter, for the time left to the next start.
    virtual core::Tick CountdownNow() const = 0;
};

} // namespace timing
