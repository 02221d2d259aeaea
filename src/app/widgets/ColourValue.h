#pragma once

#include <QColor>
#include <cstdint>

namespace app {

// A colour value as the settings keep it: red in the lowest byte, green in the next,
// blue in the third; a highest byte of 255 names a system colour by its index (window,
// button face, highlight ...), taken from the application's palette.
QColor ColourFromValue(std::int32_t value);

} // namespace app
