#pragma once

namespace timing {

// What the auto-start countdown needs of the window.
class IAutoStartHost {
public:
    virtual ~IAutoStartHost() = default;
    virtual bool AutoStartChecked() const = 0;
    // Whether "START.wav" was found at start-up; announcements play only then.
    virtual bool StartSoundPresent() const = 0;
    virtual void PlayAnnouncement() = 0;
    // Start as F5 does it: nothing happens while Start is disabled.
    virtual void TriggerAutoStart() = 0;
};

} // namespace timing
