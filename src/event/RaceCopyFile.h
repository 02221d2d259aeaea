#pragma once

#include "protocol/CrashSafeStore.h"

#include <QSqlDatabase>
#include <QString>
#include <sys/types.h>

namespace event {

// A race's crash copy kept as an event file of its own in the program's data folder: a
// plain race (no name, one run) whose grid is one value of the file, replaced by one
// committed transaction per copy (write-ahead log, synchronous FULL). The file is made
// complete under another name and renamed into place, so it is either there whole or not
// at all, and it stays locked for this writer while the race runs. Whenever the writer
// does not hold the file (first copy, after a failure, removed or replaced under it), it
// is made anew with the whole race: none is ever written through a connection to a file
// that is gone.
class RaceCopyFile : public protocol::RaceCopyFiles {
public:
    RaceCopyFile();
    ~RaceCopyFile() override;

    QString Suffix() const override;
    bool Write(const QString& path, const protocol::RaceSnapshot& snapshot,
               QString* error) override;
    void Release() override;
    // Read as "Veranstaltung öffnen" reads a file: checked on a copy, never changed.
    std::optional<protocol::RaceSnapshot> Read(const QString& path) const override;

private:
    bool Open(const QString& path, QString* error);
    bool StillThere() const;

    const QString baseName_;
    int connections_ = 0;
    QString connection_;
    QSqlDatabase db_;
    QString path_;
    dev_t device_ = 0;
    ino_t inode_ = 0;
};

} // namespace event
