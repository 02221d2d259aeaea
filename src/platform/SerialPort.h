#pragma once

#include "ComPortTable.h"
#include "PortLock.h"
#include "timing/IModemLines.h"

#include <atomic>
#include <pthread.h>
#include <termios.h>

namespace platform {

// A serial port's modem lines through termios. Open raises DTR and RTS and keeps them
// on; the port runs at 9600 bit/s with 5 data bits, no parity and one stop bit and
// nothing is ever sent or read. While open, the device is held the way Linux serial
// programs agree on: an exclusive flock on it and a lock file with our process id.
//
// Changes of CTS and DSR are awaited with TIOCMIWAIT where the driver offers it (the
// change counts of TIOCGICOUNT keep a pulse that was over before the lines were read);
// where it does not, the lines are polled every millisecond.
class SerialPort : public timing::IModemLines {
public:
    explicit SerialPort(SerialEnvironment environment = {});
    ~SerialPort() override;

    bool Open(int number, QString* error) override;
    void Close() override;
    bool Read(timing::LineSample* sample) override;
    Wait WaitForChange(const timing::LineSample& handled) override;
    void Interrupt() override;
    // The watcher gets a raised priority where the system allows it, so that a busy
    // machine does not delay the moment it takes for a change.
    void WatcherStarted() override;

    bool IsOpen() const { return fd_ >= 0; }
    QString Device() const { return device_; }
    // True once the driver refused TIOCMIWAIT and the lines are polled instead.
    bool Polling() const { return polling_; }

private:
    bool Fail(const char* prefix, int error, QString* text);

    SerialEnvironment env_;
    QString device_;
    int fd_ = -1;
    termios saved_{};
    bool termiosChanged_ = false;
    bool linesRaised_ = false;
    bool exclusive_ = false;
    bool countsValid_ = false;
    std::atomic<bool> polling_{false};
    PortLock lock_;
    std::atomic<bool> interrupt_{false};
    std::atomic<bool> inWait_{false};
    std::atomic<pthread_t> waiter_{};
};

} // namespace platform
