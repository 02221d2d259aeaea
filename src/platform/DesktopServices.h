/*
 * Declares the reports' IDesktop interface as carried out by Qt's desktop services.
 */
#pragma once

#include "reports/IDesktop.h"

namespace platform {

class DesktopServices : public reports::IDesktop {
public:
    bool Open(const QUrl& url) override;
};

} // namespace platform
