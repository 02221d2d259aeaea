#pragma once

#include "core/Tick.h"

namespace platform {

// CLOCK_MONOTONIC in milliseconds, reduced to 32 bits.
class MonotonicTickSource : public core::ITickSource {
public:
    core::Tick Now() const override;
};

} // namespace platform
