#pragma once

#include "FakeTicks.h"
#include "timing/Timer.h"
#include "timing/TimerScheduler.h"

#include <QPointer>
#include <cstdint>
#include <map>

namespace testsupport {

// Timers whose time a test moves by hand. Advance fires every countdown that runs out
// on the way, in order of time, each at its own moment (a repeating timer again after
// its interval). The tick counter, if given, moves along.
class ManualTimers : public timing::TimerScheduler {
public:
    explicit ManualTimers(FakeTicks* ticks = nullptr) : ticks_(ticks) {}

    void Arm(timing::Timer& timer, int ms) override {
        armed_[&timer] = {now_ + ms, ms, QPointer<timing::Timer>(&timer)};
    }
    void Cancel(timing::Timer& timer) override { armed_.erase(&timer); }

    std::int64_t Now() const { return now_; }
    bool Armed(const timing::Timer& timer) const {
        return armed_.count(const_cast<timing::Timer*>(&timer)) != 0;
    }
    // When the timer runs out next, or -1.
    std::int64_t DueAt(const timing::Timer& timer) const {
        const auto it = armed_.find(const_cast<timing::Timer*>(&timer));
        return it == armed_.end() ? -1 : it->second.due;
    }

    void Advance(std::int64_t ms) {
        const std::int64_t target = now_ + ms;
        for (;;) {
            auto next = armed_.end();
            for (auto it = armed_.begin(); it != armed_.end(); ++it) {
                if (it->second.due <= target &&
                    (next == armed_.end() || it->second.due < next->second.due)) {
                    next = it;
                }
            }
            if (next == armed_.end()) {
                break;
            }
            MoveTo(next->second.due);
            timing::Timer* timer = next->first;
            next->second.due += next->second.interval;
            if (next->second.guard) {
                timer->Expire();
            } else {
                armed_.erase(next);
            }
        }
        MoveTo(target);
    }

private:
    struct Entry {
        std::int64_t due;
        int interval;
        QPointer<timing::Timer> guard;
    };

    void MoveTo(std::int64_t t) {
        if (ticks_) {
            ticks_->Advance(static_cast<std::int32_t>(t - now_));
        }
        now_ = t;
    }

    FakeTicks* ticks_;
    std::int64_t now_ = 0;
    std::map<timing::Timer*, Entry> armed_;
};

} // namespace testsupport
