#pragma once

#include "ComPortTable.h"
#include "timing/IPortProbe.h"

#include <cstdint>

namespace platform {

// Which of COM1 to COM16 exist and are free. A port counts when its device opens and is
// a real serial line (for the ports on the board: a UART that the kernel knows); a
// port that another program holds (a live lock file, an exclusive flock or exclusive
// mode) and the system console are left out. The probe leaves every device as it found
// it: it changes no setting and holds no lock when it returns.
std::uint32_t EnumerateComPorts(const SerialEnvironment& environment = {});

class SerialPortProbe : public timing::IPortProbe {
public:
    explicit SerialPortProbe(SerialEnvironment environment = {}) : env_(std::move(environment)) {}
    std::uint32_t EnumerateComPorts() override { return platform::EnumerateComPorts(env_); }

private:
    SerialEnvironment env_;
};

} // namespace platform
