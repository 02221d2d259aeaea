/*
 * Decides, for each line change, whether the stop barrier on CTS and the start barrier on DSR
 * fire. OnLineChange drops unchanged statuses and applies the Alg setting, then Serve checks each
 * side in turn: its lock timer, its armed flag and the host's enabled state, and only then calls
 * the host's command. EngageStartLock, EngageStopLock and LockTimerExpired move the armed flags
 * around each start and stop, and every flip is reported to the host through Toggle. Describe
 * turns an Outcome into a short German text.
 */
#include "LightBarrier.h"

#include "Timer.h"

using namespace Qt::Literals::StringLiterals;

namespace timing {

LightBarrier::LightBarrier(IBarrierHost& host, const core::Settings& settings,
                           Timer& startLockTimer, Timer& stopLockTimer)
    : host_(host), settings_(settings), startLockTimer_(startLockTimer),
      stopLockTimer_(stopLockTimer) {
    // A stored start lock time of 0 or less is ignored; the timer keeps its own.
    if (startLockTimer_.Interval() <= 0) {
        // The 3000 ms default is used only when the timer has no positive interval of its own. A
        // positive stored waitStart then replaces either value.
        startLockTimer_.SetInterval(kDefaultWaitStartMs);
    }
    SetWaitStart(settings_.waitStart);
    // The stop lock always lasts 500 ms; no setting changes it.
    stopLockTimer_.SetInterval(kStopLockMs);
}

void LightBarrier::SetWaitStart(std::int32_t ms) {
    if (ms > 0) {
        // Timer restarts only when the interval really changes, so setting the same value leaves a
        // running lock alone.
        startLockTimer_.SetInterval(ms);
    }
}

LightBarrier::Outcome LightBarrier::OnLineChange(const ModemEvent& event) {
    Outcome out;
    // A pulse that came and went between two reads leaves the status as it was; its
    // counted rise still makes it a change.
    if (event.status == lastStatus_ && event.ctsRises == 0 && event.dsrRises == 0) {
        // An identical status with no counted rises (a repeated wake, for example) touches neither
        // barrier.
        out.reason = Reason::SameStatus;
        return out;
    }
    // The status is remembered before the Alg check, so a change that Alg drops still counts as
    // seen for the next comparison.
    lastStatus_ = event.status;
    const bool cts = event.CtsSeenOn();
    const bool dsr = event.DsrSeenOn();
    switch (settings_.alg) {
    case 0:
        if (!cts && !dsr) {
            out.reason = Reason::AlgNoLine;
            return out;
        }
        break;
    case 1:
        if (cts && dsr) {
            // For example, status 0x30 (CTS 0x10 and DSR 0x20 both on) under Alg 1 is dropped
            // here, and neither barrier is asked.
            out.reason = Reason::AlgBothLines;
            return out;
        }
        break;
    default:
        out.reason = Reason::AlgOff;
        return out;
    }
    // The stop side first: a car that finishes may free the start side for the next.
    out.stop = Serve(cts, Side::Stop, event.tick);
    out.start = Serve(dsr, Side::Start, event.tick);
    return out;
}

LightBarrier::Action LightBarrier::Serve(bool lineOn, Side side, core::Tick tick) {
    if (!lineOn) {
        return Action::None;
    }
    const bool start = side == Side::Start;
    // The order of these checks decides the reported Action: a running lock timer wins over a
    // locked flag, and a locked flag wins over a disabled command.
    if ((start ? startLockTimer_ : stopLockTimer_).Enabled()) {
        return Action::LockTime;
    }
    if (!Armed(side)) {
        return Action::Locked;
    }
    if (!(start ? host_.StartEnabled() : host_.StopEnabled())) {
        return Action::NotEnabled;
    }
    if (start) {
        host_.TriggerStart(tick);
    } else {
        host_.TriggerStop(tick);
    }
    return Action::Triggered;
}

void LightBarrier::Toggle(Side side) {
    bool& armed = side == Side::Start ? startArmed_ : stopArmed_;
    armed = !armed;
    host_.BarrierFlagsChanged();
}

void LightBarrier::EngageStartLock() {
    startLockTimer_.SetEnabled(true);
    // The flag is flipped only when the barrier is armed, so engaging the lock twice never arms it
    // by accident.
    if (startArmed_) {
        Toggle(Side::Start);
    }
}

void LightBarrier::EngageStopLock() {
    stopLockTimer_.SetEnabled(true);
    if (stopArmed_) {
        Toggle(Side::Stop);
    }
}

void LightBarrier::LockTimerExpired(Side side) {
    const bool start = side == Side::Start;
    (start ? startLockTimer_ : stopLockTimer_).SetEnabled(false);
    const bool enabled = start ? host_.StartEnabled() : host_.StopEnabled();
    // A barrier that is already armed stays as it is. A barrier whose command is disabled stays
    // locked until the operator arms it.
    if (enabled && !Armed(side)) {
        Toggle(side);
    }
}

QString LightBarrier::Describe(const Outcome& outcome) {
    switch (outcome.reason) {
    case Reason::SameStatus:
        return u"ignoriert: Status unverändert"_s;
    case Reason::AlgNoLine:
        return u"ignoriert: keine Leitung an"_s;
    case Reason::AlgBothLines:
        return u"ignoriert: beide Leitungen an (Algorithmus Aus)"_s;
    case Reason::AlgOff:
        return u"ignoriert: Algorithmus aus"_s;
    case Reason::Taken:
        break;
    }
    auto side = [](Action a, const QString& what) -> QString {
        switch (a) {
        case Action::Triggered:
            return what;
        case Action::LockTime:
            return what + u" ignoriert: Sperrzeit läuft"_s;
        case Action::Locked:
            return what + u" ignoriert: LS gesperrt"_s;
        case Action::NotEnabled:
            return what + u" ignoriert: nicht möglich"_s;
        case Action::None:
        // A side with no text is left out of the result, such as one whose line was off.
        case Action::NotReached:
            break;
        }
        return {};
    };
    QStringList parts;
    // The stop side is listed first, and the parts are joined with "; ". For example, a triggered
    // stop and a start still in its lock time give "Stopp; Start ignoriert: Sperrzeit läuft".
    for (const QString& p : {side(outcome.stop, u"Stopp"_s), side(outcome.start, u"Start"_s)}) {
        if (!p.isEmpty()) {
            parts << p;
        }
    }
    return parts.isEmpty() ? u"keine Wirkung"_s : parts.join(u"; "_s);
}

} // namespace timing
