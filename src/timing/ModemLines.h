#pragma once

#include "core/Tick.h"

#include <QMetaType>
#include <cstdint>

namespace timing {

// Bits of the modem-status word. Only CTS (stop barrier) and DSR (start barrier) are
// used; ring and carrier take part in comparisons only.
inline constexpr std::uint32_t kStatusCts = 0x10;
inline constexpr std::uint32_t kStatusDsr = 0x20;
inline constexpr std::uint32_t kStatusRing = 0x40;
inline constexpr std::uint32_t kStatusCarrier = 0x80;

// The lines as read at one moment: their levels as a status word, and how often CTS
// and DSR have changed since the port was opened. The counts come from the driver
// where it keeps them, so a change that was undone before the lines were read still
// shows.
struct LineSample {
    std::uint32_t status = 0;
    std::uint32_t ctsChanges = 0;
    std::uint32_t dsrChanges = 0;

    friend bool operator==(const LineSample&, const LineSample&) = default;
};

// One change of the barrier lines as the watcher saw it: the tick taken the moment it
// woke for the change, the status word read right after, and how often each line came
// on since the change handed over before. A line that came on and went off again
// before it was read counts as on at this tick.
struct ModemEvent {
    core::Tick tick = 0;
    std::uint32_t status = 0;
    std::uint32_t ctsRises = 0;
    std::uint32_t dsrRises = 0;

    bool CtsSeenOn() const { return (status & kStatusCts) != 0 || ctsRises > 0; }
    bool DsrSeenOn() const { return (status & kStatusDsr) != 0 || dsrRises > 0; }
};

// Builds the event for the change from `before` to `now`. Where the driver keeps no
// counts (or they disagree with the levels), a changed level counts as one change.
ModemEvent MakeModemEvent(core::Tick tick, const LineSample& before, const LineSample& now);

} // namespace timing

Q_DECLARE_METATYPE(timing::ModemEvent)
