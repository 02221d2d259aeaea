#pragma once

#include <QString>

namespace platform {

// The kernel's name for the current boot; empty when it cannot be read. Millisecond
// ticks from different boots cannot be compared.
QString BootId();

} // namespace platform
