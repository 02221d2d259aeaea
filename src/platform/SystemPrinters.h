/*
 * Qt-backed implementation of the reports module's printer check interface.
 */
#pragma once

#include "reports/IPrinters.h"

namespace platform {

class SystemPrinters : public reports::IPrinters {
public:
    bool HasPrinter() const override;
};

} // namespace platform
