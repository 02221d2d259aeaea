#pragma once

#include "timing/IModemLines.h"

#include <QString>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace platform {

// Modem lines that a test or benchmark moves by hand, behaving as a driver with change
// counts does: every change of CTS or DSR is counted, a waiting watcher wakes, and a
// pulse can come and go before the watcher reads the lines. Used with the real watcher
// thread and hand-over, since no machine here has a serial port with modem lines.
class SimulatedModemLines : public timing::IModemLines {
public:
    bool Open(int number, QString* error) override;
    void Close() override;
    bool Read(timing::LineSample* sample) override;
    Wait WaitForChange(const timing::LineSample& handled) override;
    void Interrupt() override;
    // Raises the watcher's priority as the real device does, when asked to.
    void WatcherStarted() override;
    void SetRaisePriority(bool on) { raisePriority_ = on; }

    // Sets CTS and DSR to the bits of `status` (other bits are kept as given).
    void SetStatus(std::uint32_t status);
    void SetLine(std::uint32_t bit, bool on);
    // The line comes on and goes off again before anybody can read it.
    void Pulse(std::uint32_t bit);
    // The device disappears (waiting watchers wake with Lost) or comes back.
    void Unplug();
    void Plug();
    // The next Open fails with this text (empty: opens normally).
    void FailNextOpen(const QString& error);

    bool IsOpen() const;
    int OpenedNumber() const;
    // How often a watcher has begun to wait; a test can wait for the watcher to be
    // ready for the next change.
    int WaitCount() const;
    bool Waiting() const;
    // Blocks until a watcher waits and has begun at least `count` waits in all.
    bool AwaitWaiting(int count, int timeoutMs = 5000);
    int ReadCount() const;

private:
    void Change(std::uint32_t status);

    mutable std::mutex mutex_;
    std::condition_variable cv_;
    timing::LineSample lines_;
    bool open_ = false;
    bool present_ = true;
    bool interrupt_ = false;
    bool waiting_ = false;
    int number_ = 0;
    int waitCount_ = 0;
    int readCount_ = 0;
    QString failNextOpen_;
    bool raisePriority_ = false;
};

} // namespace platform
