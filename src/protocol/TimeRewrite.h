#pragma once

#include "ProtocolModel.h"
#include "core/Tick.h"

#include <optional>

namespace protocol {

// Writes the time texts of the protocol again at the given accuracy from the values the
// rows keep: "Zeit" of a finished row from its time value; "Split" of a finished row as
// the gap to row 1's time value (as the ranking writes it); "Split" of a running row as
// the time from the race's first start to its own start tick (as the start writes it).
// A text is only written again when it is what one of the accuracies makes of that
// value: a time pasted from the stop-time list, typed or read from a file has no value
// of its own and stays as it is. No row moves; returns the number of cells written.
int RewriteTimeTexts(ProtocolModel& model, int accuracy, std::optional<core::Tick> raceStartTick);

} // namespace protocol
