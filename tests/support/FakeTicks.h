#pragma once

#include "core/Tick.h"

namespace testsupport {

// A millisecond counter that only moves when a test moves it.
class FakeTicks : public core::ITickSource {
public:
    explicit FakeTicks(core::Tick start = 1000) : now_(start) {}
    core::Tick Now() const override { return now_; }
    void Set(core::Tick t) { now_ = t; }
    void Advance(std::int32_t ms) { now_ = core::TickAdd(now_, ms); }

private:
    core::Tick now_;
};

} // namespace testsupport
