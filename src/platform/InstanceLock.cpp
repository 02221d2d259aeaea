/*
 * Gives one process an exclusive flock on a file whose path PathFor derives from a title and a
 * working folder. TryLock opens or creates the file and keeps its descriptor open; the destructor
 * closes it, which drops the lock.
 */
#include "InstanceLock.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace platform {

InstanceLock::InstanceLock(QString path) : path_(std::move(path)) {}

InstanceLock::~InstanceLock() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

InstanceLock::Result InstanceLock::TryLock() {
    // A second call after success reports Taken again without opening the file anew.
    if (fd_ >= 0) {
        return Result::Taken;
    }
    const int fd = ::open(QFile::encodeName(path_).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        return Result::Unavailable;
    }
    // LOCK_NB makes the call fail at once instead of waiting; EWOULDBLOCK means another process
    // holds the lock, and any other failure means Unavailable.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const bool held = errno == EWOULDBLOCK;
        ::close(fd);
        return held ? Result::HeldByOther : Result::Unavailable;
    }
    fd_ = fd;
    return Result::Taken;
}

QString InstanceLock::PathFor(const QString& title, const QString& workingFolder) {
    const QFileInfo info(workingFolder);
    // The canonical path resolves symbolic links, so two routes to one folder share a lock; it is
    // empty for a folder that does not exist, and the absolute path is used then.
    const QString folder =
        info.canonicalFilePath().isEmpty() ? info.absoluteFilePath() : info.canonicalFilePath();
    const QByteArray hash =
        QCryptographicHash::hash(folder.toUtf8(), QCryptographicHash::Sha256).toHex().left(24);
    // The runtime location can be empty, and the temporary folder is used then.
    QString base = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (base.isEmpty()) {
        base = QDir::tempPath();
    }
    return QDir(base).filePath(title + QStringLiteral("-") + QString::fromLatin1(hash) +
                               QStringLiteral(".lock"));
}

} // namespace platform
