#pragma once

#include <QString>

namespace timing {

// The port number of a port list item such as "COM5" or "COM5 (ttyUSB0)": the digits
// that follow the first three characters. "Keine" and anything else give 0.
int PortNumberFromItem(const QString& item);

} // namespace timing
