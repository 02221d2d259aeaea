#pragma once

#include <QString>
#include <cstdint>
#include <optional>

namespace core {

// Cell texts are judged with blanks and control characters (everything up to U+0020)
// removed from both ends.
QString TrimCell(const QString& s);
bool IsBlank(const QString& s);

// A decimal 32-bit integer with an optional sign; blanks around it are allowed.
// Anything else, and a value out of range, gives no number.
std::optional<std::int32_t> ParseInt32(const QString& s);

} // namespace core
