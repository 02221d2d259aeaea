#pragma once

#include "IBarrierHost.h"
#include "ModemLines.h"
#include "core/Settings.h"

#include <QString>
#include <cstdint>

namespace timing {

class Timer;

// The two light barriers: the start barrier on DSR, the stop barrier on CTS. Each has
// a lock flag (armed or locked) that the operator toggles and the program changes after
// every start and stop, and a one-shot lock timer during which it is blind whatever its
// flag says. A barrier acts exactly as F5 or F9 would, through the host's commands.
class LightBarrier {
public:
    enum class Side { Start, Stop };

    // What a barrier did with a line change.
    enum class Action {
        None,       // its line was not on
        Triggered,  // the command ran
        LockTime,   // its lock timer was running
        Locked,     // its flag was locked
        NotEnabled, // the command was disabled
        NotReached, // the change was dropped before the barriers were asked
    };
    enum class Reason { Taken, SameStatus, AlgNoLine, AlgBothLines, AlgOff };

    struct Outcome {
        Reason reason = Reason::Taken;
        Action stop = Action::NotReached;
        Action start = Action::NotReached;
    };

    static constexpr std::uint32_t kNoStatus = 0x55555555;
    static constexpr int kStopLockMs = 500;
    static constexpr int kDefaultWaitStartMs = 3000;

    // The setting Alg is read at every line change: 0 "Ein" (go on when a line is on),
    // 1 "Aus" (go on unless both lines are on), any other value: trigger nothing.
    LightBarrier(IBarrierHost& host, const core::Settings& settings, Timer& startLockTimer,
                 Timer& stopLockTimer);

    // The start lock time; 0 or less is ignored. A running lock restarts when it changes.
    void SetWaitStart(std::int32_t ms);

    // A change of CTS or DSR, handed over by the watcher.
    Outcome OnLineChange(const ModemEvent& event);

    bool Armed(Side side) const { return side == Side::Start ? startArmed_ : stopArmed_; }
    // Switches a barrier between armed and locked.
    void Toggle(Side side);
    // After a start or a stop: the lock timer starts (a running one keeps its count)
    // and an armed barrier is locked.
    void EngageStartLock();
    void EngageStopLock();
    // A lock timer ran out: it stops, and the barrier is armed if its command is
    // enabled now.
    void LockTimerExpired(Side side);

    std::uint32_t LastStatus() const { return lastStatus_; }

    static QString Describe(const Outcome& outcome);

private:
    Action Serve(bool lineOn, Side side, core::Tick tick);

    IBarrierHost& host_;
    const core::Settings& settings_;
    Timer& startLockTimer_;
    Timer& stopLockTimer_;
    bool startArmed_ = false;
    bool stopArmed_ = false;
    // No real status word has this value, so the first change is always taken. It is
    // kept across closing and reopening the port.
    std::uint32_t lastStatus_ = kNoStatus;
};

} // namespace timing
