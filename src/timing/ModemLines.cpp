#include "ModemLines.h"

namespace timing {

namespace {

// Off-to-on transitions of one line, from its level before, its level now and the
// number of changes counted in between.
std::uint32_t Rises(bool wasOn, bool isOn, std::uint32_t changes) {
    // An odd number of changes flips the level; if the count says otherwise the driver
    // missed one, and the levels are the truth.
    if (((changes & 1u) != 0) != (wasOn != isOn)) {
        ++changes;
    }
    return wasOn ? changes / 2 : (changes + 1) / 2;
}

} // namespace

ModemEvent MakeModemEvent(core::Tick tick, const LineSample& before, const LineSample& now) {
    ModemEvent e;
    e.tick = tick;
    e.status = now.status;
    e.ctsRises = Rises((before.status & kStatusCts) != 0, (now.status & kStatusCts) != 0,
                       now.ctsChanges - before.ctsChanges);
    e.dsrRises = Rises((before.status & kStatusDsr) != 0, (now.status & kStatusDsr) != 0,
                       now.dsrChanges - before.dsrChanges);
    return e;
}

} // namespace timing
