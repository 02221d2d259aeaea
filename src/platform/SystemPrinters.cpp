/*
 * Reports whether Qt's printer list names at least one printer.
 */
#include "SystemPrinters.h"

#include <QPrinterInfo>

namespace platform {

bool SystemPrinters::HasPrinter() const {
    return !QPrinterInfo::availablePrinterNames().isEmpty();
}

} // namespace platform
