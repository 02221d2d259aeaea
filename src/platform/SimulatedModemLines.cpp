/*
 * Simulates modem lines for tests with one mutex guarding all state and one condition variable
 * serving two waiters. WaitForChange sleeps on it until a line changes, the device goes away or
 * Interrupt is called. AwaitWaiting sleeps on it until a watcher has entered WaitForChange. Each
 * test-side setter changes the lines under the lock through Change, which also bumps the change
 * counts, and then notifies.
 */
#include "SimulatedModemLines.h"

#include "ThreadPriority.h"

using namespace Qt::Literals::StringLiterals;

namespace platform {

bool SimulatedModemLines::Open(int number, QString* error) {
    std::lock_guard lock(mutex_);
    QString fail;
    // Swapping takes the failure text and clears it, so it affects exactly one Open.
    fail.swap(failNextOpen_);
    if (fail.isEmpty() && !present_) {
        fail = u"Unable to open com port: No such file or directory"_s;
    }
    if (!fail.isEmpty()) {
        if (error) {
            *error = fail;
        }
        return false;
    }
    open_ = true;
    // A fresh open clears an Interrupt left from the watcher of the previous session.
    interrupt_ = false;
    number_ = number;
    return true;
}

void SimulatedModemLines::Close() {
    std::lock_guard lock(mutex_);
    open_ = false;
}

bool SimulatedModemLines::Read(timing::LineSample* sample) {
    std::lock_guard lock(mutex_);
    // Counted even when the read fails, so a test sees every attempt.
    ++readCount_;
    if (!open_ || !present_) {
        return false;
    }
    *sample = lines_;
    return true;
}

timing::IModemLines::Wait SimulatedModemLines::WaitForChange(const timing::LineSample& handled) {
    std::unique_lock lock(mutex_);
    ++waitCount_;
    waiting_ = true;
    // Wakes AwaitWaiting, which waits for waiting_ on the same variable.
    cv_.notify_all();
    cv_.wait(lock, [&] { return interrupt_ || !present_ || lines_ != handled; });
    waiting_ = false;
    // Interrupt is checked first, so it wins even when the lines also changed or the device was
    // unplugged.
    if (interrupt_) {
        return Wait::Interrupted;
    }
    return present_ ? Wait::Changed : Wait::Lost;
}

void SimulatedModemLines::WatcherStarted() {
    if (raisePriority_) {
        RaiseThreadPriority();
    }
}

void SimulatedModemLines::Interrupt() {
    {
        std::lock_guard lock(mutex_);
        interrupt_ = true;
    }
    cv_.notify_all();
}

void SimulatedModemLines::Change(std::uint32_t status) {
    // The change counts rise only for lines that really flip: from status 0, SetLine with the CTS
    // bit on adds one to ctsChanges and leaves dsrChanges alone.
    const std::uint32_t flipped = lines_.status ^ status;
    if (flipped & timing::kStatusCts) {
        ++lines_.ctsChanges;
    }
    if (flipped & timing::kStatusDsr) {
        ++lines_.dsrChanges;
    }
    lines_.status = status;
}

void SimulatedModemLines::SetStatus(std::uint32_t status) {
    {
        std::lock_guard lock(mutex_);
        Change(status);
    }
    cv_.notify_all();
}

void SimulatedModemLines::SetLine(std::uint32_t bit, bool on) {
    {
        std::lock_guard lock(mutex_);
        Change(on ? (lines_.status | bit) : (lines_.status & ~bit));
    }
    cv_.notify_all();
}

void SimulatedModemLines::Pulse(std::uint32_t bit) {
    {
        std::lock_guard lock(mutex_);
        const std::uint32_t before = lines_.status;
        // A line that is already on cannot pulse, and nothing changes or wakes.
        if (before & bit) {
            return;
        }
        // On and back off: the status ends where it started, and only the change count has grown
        // by one.
        Change(before | bit);
        Change(before);
    }
    cv_.notify_all();
}

void SimulatedModemLines::Unplug() {
    {
        std::lock_guard lock(mutex_);
        present_ = false;
    }
    cv_.notify_all();
}

void SimulatedModemLines::Plug() {
    std::lock_guard lock(mutex_);
    // No notify, since no wait predicate becomes true when the device returns.
    present_ = true;
}

void SimulatedModemLines::FailNextOpen(const QString& error) {
    std::lock_guard lock(mutex_);
    failNextOpen_ = error;
}

bool SimulatedModemLines::IsOpen() const {
    std::lock_guard lock(mutex_);
    return open_;
}

int SimulatedModemLines::OpenedNumber() const {
    std::lock_guard lock(mutex_);
    return number_;
}

int SimulatedModemLines::WaitCount() const {
    std::lock_guard lock(mutex_);
    return waitCount_;
}

bool SimulatedModemLines::AwaitWaiting(int count, int timeoutMs) {
    std::unique_lock lock(mutex_);
    // Returns false on timeout; the predicate also holds when the watcher is already waiting at
    // the time of the call.
    return cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                        [&] { return waiting_ && waitCount_ >= count; });
}

bool SimulatedModemLines::Waiting() const {
    std::lock_guard lock(mutex_);
    return waiting_;
}

int SimulatedModemLines::ReadCount() const {
    std::lock_guard lock(mutex_);
    return readCount_;
}

} // namespace platform
