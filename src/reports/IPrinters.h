#pragma once

namespace reports {

// Whether the machine has a printer to print the protocol on.
class IPrinters {
public:
    virtual ~IPrinters() = default;
    virtual bool HasPrinter() const = 0;
};

} // namespace reports
