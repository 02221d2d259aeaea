#pragma once

#include <cstdint>

namespace core {

// A tick is the millisecond counter since boot reduced to 32 bits; it wraps after
// 2^32 ms (about 49.7 days) and is kept as a signed 32-bit number.
using Tick = std::int32_t;

// Time value between two ticks taken in order. The subtraction is done on unsigned
// 32-bit numbers so that a run across the wrap still measures correctly.
inline std::int32_t TickDiff(Tick later, Tick earlier) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(later) -
                                     static_cast<std::uint32_t>(earlier));
}

inline Tick TickAdd(Tick tick, std::int32_t ms) {
    return static_cast<Tick>(static_cast<std::uint32_t>(tick) + static_cast<std::uint32_t>(ms));
}

class ITickSource {
public:
    virtual ~ITickSource() = default;
    virtual Tick Now() const = 0;
};

} // namespace core
