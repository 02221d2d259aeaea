#pragma once

namespace timing {

class Timer;

// Where a Timer's countdown runs. Without one a Timer counts on the event loop's own
// clock; tests pass a scheduler whose time they move by hand.
class TimerScheduler {
public:
    virtual ~TimerScheduler() = default;
    // (Re)starts the countdown of `timer` from now; it repeats every `ms` until cancelled.
    virtual void Arm(Timer& timer, int ms) = 0;
    virtual void Cancel(Timer& timer) = 0;
};

} // namespace timing
