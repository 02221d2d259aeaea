#pragma once

#include <QString>

namespace platform {

// The lock file that serial programs on Linux agree on: "LCK..ttyUSB0" in the lock
// folder, holding the owner's process id as ten right-aligned digits and a newline.
// A file whose process is gone is stale and does not count.
class PortLock {
public:
    PortLock() = default;
    PortLock(const PortLock&) = delete;
    PortLock& operator=(const PortLock&) = delete;
    ~PortLock() { Release(); }

    static QString FilePath(const QString& lockDir, const QString& device);
    // True when a living process (this one included) has locked the device.
    static bool Held(const QString& lockDir, const QString& device);

    // Writes our lock file. False only when somebody else holds the device; a lock
    // folder we may not write to is no obstacle.
    bool Acquire(const QString& lockDir, const QString& device);
    // Removes our lock file if it is still ours.
    void Release();

private:
    QString path_;
};

} // namespace platform
