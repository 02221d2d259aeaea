#pragma once

#include <QLockFile>
#include <QString>

#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

// Leaves the marker of a run that was killed: a child process takes the lock and ends
// without releasing it, as a program killed with SIGKILL does.
inline bool LeaveStaleMarker(const QString& path) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        QLockFile lock(path);
        const bool locked = lock.tryLock(0);
        ::_exit(locked ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace testsupport
