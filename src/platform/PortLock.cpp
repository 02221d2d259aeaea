/*
 * Keeps lock files named "LCK.." plus the device in a lock folder, holding the owner's process id
 * right-justified to ten characters plus a line break, so other programs see a serial port as in
 * use. Acquire creates the file exclusively, replaces one whose owner has died and remembers its
 * path. Release removes it only while it still names this process. Held checks a device without
 * taking it.
 */
#include "PortLock.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace platform {

namespace {

// The process id written in a lock file, or 0.
qint64 LockOwner(const QString& path) {
    // A missing or unreadable file, or text that is not a positive number, gives 0; at most 64
    // bytes are read.
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        return 0;
    }
    bool ok = false;
    const qint64 pid = f.read(64).trimmed().toLongLong(&ok);
    return ok && pid > 0 ? pid : 0;
}

bool Alive(qint64 pid) {
    // Signal 0 only tests whether the process exists; EPERM means it exists under another user, so
    // it still counts as alive. errno is read only when kill failed.
    return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

} // namespace

QString PortLock::FilePath(const QString& lockDir, const QString& device) {
    // "/dev/ttyUSB0" -> "LCK..ttyUSB0", "/dev/pts/3" -> "LCK..pts_3".
    QString name = device;
    if (name.startsWith(u"/dev/"_s)) {
        name = name.mid(5);
    }
    name.replace(u'/', u'_');
    return lockDir + u"/LCK.."_s + name;
}

bool PortLock::Held(const QString& lockDir, const QString& device) {
    return Alive(LockOwner(FilePath(lockDir, device)));
}

bool PortLock::Acquire(const QString& lockDir, const QString& device) {
    // Any lock this object already holds is given up first, so it holds at most one.
    Release();
    const QString path = FilePath(lockDir, device);
    // The second attempt follows only the removal of a stale file; if that attempt finds the file
    // again, the loop ends and the port is refused.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const QByteArray native = QFile::encodeName(path);
        // O_EXCL makes creating the file atomic, so of two programs starting together only one
        // creates it.
        const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            const QByteArray text =
                QByteArray::number(static_cast<qint64>(::getpid())).rightJustified(10, ' ') + '\n';
            const bool written = ::write(fd, text.constData(), static_cast<size_t>(text.size())) ==
                                 static_cast<ssize_t>(text.size());
            ::close(fd);
            // When the write falls short, the partial file is removed and path_ stays empty, yet
            // the port is still granted.
            if (written) {
                path_ = path;
            } else {
                ::unlink(native.constData());
            }
            return true;
        }
        if (errno != EEXIST) {
            // No lock folder, or not ours to write: go on without a lock file.
            return true;
        }
        if (Alive(LockOwner(path))) {
            return false;
        }
        // A stale lock of a program that died; take its place.
        ::unlink(native.constData());
    }
    return false;
}

void PortLock::Release() {
    if (path_.isEmpty()) {
        return;
    }
    // A file that now names another process is left in place; path_ is cleared either way.
    if (LockOwner(path_) == static_cast<qint64>(::getpid())) {
        QFile::remove(path_);
    }
    path_.clear();
}

} // namespace platform
