#pragma once

#include "core/Tick.h"

namespace timing {

// What the light barriers need of the window: whether the Start and Stop commands are
// enabled right now, the commands themselves (which check that again), and a word
// whenever a lock flag changed so the icons can follow.
class IBarrierHost {
public:
    virtual ~IBarrierHost() = default;
    virtual bool StartEnabled() const = 0;
    virtual bool StopEnabled() const = 0;
    virtual void TriggerStart(core::Tick tick) = 0;
    virtual void TriggerStop(core::Tick tick) = 0;
    virtual void BarrierFlagsChanged() = 0;
};

} // namespace timing
