#pragma once

#include "ModemLines.h"

#include <QString>

namespace timing {

// The modem lines of one serial port, opened by its "COM" number. The real device
// lives in the platform layer; tests and benchmarks script a simulated one.
//
// Open, Close and Read are called from the thread that owns the port; WaitForChange
// only from the watcher thread; Interrupt from any thread.
class IModemLines {
public:
    enum class Wait { Changed, Interrupted, Lost };

    virtual ~IModemLines() = default;

    // Opens the port with DTR and RTS raised. On failure nothing stays open and the
    // error holds "Unable to open com port: " or "Unable to set com state: " with the
    // system's text.
    virtual bool Open(int number, QString* error) = 0;
    virtual void Close() = 0;

    // Reads the levels and change counts now; false when the port is gone.
    virtual bool Read(LineSample* sample) = 0;

    // Blocks until CTS or DSR differ from `handled` (returns at once when they already
    // do), until Interrupt() is called, or until the device is lost.
    virtual Wait WaitForChange(const LineSample& handled) = 0;

    // Makes a pending or the next WaitForChange return Interrupted; stays in force
    // until the next Open. Returns only once no WaitForChange is blocked any more.
    virtual void Interrupt() = 0;

    // Called on the watcher thread before it first waits; the place to give the thread
    // what it needs to wake promptly.
    virtual void WatcherStarted() {}
};

} // namespace timing
