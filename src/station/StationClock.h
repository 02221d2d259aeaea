#pragma once

#include "core/Tick.h"

#include <cstdint>
#include <ctime>

namespace station {

// The clocks a station stamps its impulses with: its monotonic tick and its wall clock.
class IStationClock {
public:
    virtual ~IStationClock() = default;
    virtual std::int64_t WallUs() const = 0; // microseconds since the epoch (UTC)
    virtual core::Tick Tick() const = 0;
};

// The system's clocks; a shift moves the wall clock by a fixed amount, so that a test
// can run a station whose clock is off by a known offset.
class SystemStationClock : public IStationClock {
public:
    explicit SystemStationClock(std::int64_t shiftUs = 0) : shiftUs_(shiftUs) {}

    std::int64_t WallUs() const override {
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        return static_cast<std::int64_t>(now.tv_sec) * 1'000'000 + now.tv_nsec / 1000 + shiftUs_;
    }
    core::Tick Tick() const override {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        const auto ms = static_cast<std::uint64_t>(now.tv_sec) * 1000u +
                        static_cast<std::uint64_t>(now.tv_nsec / 1'000'000);
        return static_cast<core::Tick>(static_cast<std::uint32_t>(ms));
    }

private:
    std::int64_t shiftUs_;
};

} // namespace station
