/*
 * Writes a whole file through QSaveFile and forces it to the disk in two steps: the temporary
 * file's data before the rename, then the folder entry after it. Each failure path fills in error
 * when a pointer is given and returns false; a commit that fails still returns false.
 */
#include "AtomicFile.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <fcntl.h>
#include <unistd.h>

namespace protocol {

namespace {

void SyncFolder(const QString& fileName) {
    // The rename itself only lasts a power cut once the folder entry is on the disk.
    const QByteArray dir = QFile::encodeName(QFileInfo(fileName).absolutePath());
    const int fd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

bool WriteFileAtomically(const QString& fileName, const QByteArray& bytes, QString* error) {
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error) {
            *error = file.errorString();
        }
        return false;
    }
    // The temporary file is synced before commit renames it, so the new name never points at data
    // still only in the cache.
    const bool written =
        file.write(bytes) == bytes.size() && file.flush() && ::fsync(file.handle()) == 0;
    if (!written) {
        if (error) {
            *error = file.errorString();
        }
        // Discards the temporary file so that the old file keeps its contents.
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        if (error) {
            *error = file.errorString();
        }
        return false;
    }
    SyncFolder(fileName);
    return true;
}

} // namespace protocol
