#pragma once

#include <cstdint>

namespace timing {

// Which of the ports "COM1" to "COM16" exist and are free: bit n-1 set for COM n, the
// upper 16 bits hold the highest number found (0 when none).
class IPortProbe {
public:
    virtual ~IPortProbe() = default;
    virtual std::uint32_t EnumerateComPorts() = 0;
};

} // namespace timing
