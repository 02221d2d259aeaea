#pragma once

#include "core/Tick.h"

#include <atomic>

namespace testsupport {

// A millisecond counter that only moves when a test moves it. It may be read from a
// watcher thread while the test moves it.
class FakeTicks : public core::ITickSource {
public:
    explicit FakeTicks(core::Tick start = 1000) : now_(start) {}
    core::Tick Now() const override { return now_.load(); }
    void Set(core::Tick t) { now_.store(t); }
    void Advance(std::int32_t ms) { now_.store(core::TickAdd(now_.load(), ms)); }

private:
    std::atomic<core::Tick> now_;
};

} // namespace testsupport
