#pragma once

#include <QString>

namespace platform {

// One running program per title and working folder: two of them would write the same
// autosave. The lock is an flock on a file named after both, held for the life of the
// process, so a killed program never leaves it taken.
class InstanceLock {
public:
    enum class Result { Taken, HeldByOther, Unavailable };

    explicit InstanceLock(QString path);
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    Result TryLock();

    // The lock file of a title in a working folder: in the user's runtime folder, named
    // by the title and a hash of the folder's absolute path, so that nothing is written
    // into the working folder itself.
    static QString PathFor(const QString& title, const QString& workingFolder);

private:
    QString path_;
    int fd_ = -1;
};

} // namespace platform
