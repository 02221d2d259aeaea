/*
 * Keeps a race's crash copy in a file it holds open between writes. Write either builds the whole
 * file anew through EventFileWorker::WriteNewFile and then opens it, or replaces the grid in one
 * transaction on the open connection. Open sets up the SQLite connection and records the file's
 * device and inode, which StillThere compares with the path's current ones. Every failure goes
 * through Release, which drops the connection and clears path_, so the next Write starts over with
 * a new file.
 */
#include "RaceCopyFile.h"

#include "EventFile.h"
#include "EventFileSql.h"
#include "EventFileWorker.h"

#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

using namespace Qt::Literals::StringLiterals;

namespace event {

namespace {

// Numbers the instances so that the connection names of one instance differ from every other
// instance's.
std::atomic<int> gCopies{0};

using sqlfile::Exec;

// Fills device and inode from stat; false, with errno set by stat, when the path cannot be
// reached.
bool Identify(const QString& path, dev_t* device, ino_t* inode) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) {
        return false;
    }
    *device = info.st_dev;
    *inode = info.st_ino;
    return true;
}

} // namespace

RaceCopyFile::RaceCopyFile() : baseName_(u"race-copy-%1"_s.arg(++gCopies)) {}

RaceCopyFile::~RaceCopyFile() {
    Release();
}

QString RaceCopyFile::Suffix() const {
    return u".chev"_s;
}

bool RaceCopyFile::Write(const QString& path, const protocol::RaceSnapshot& snapshot,
                         QString* error) {
    // A different path, or a file removed or replaced under the connection, drops the connection;
    // that empties path_ and leads into the branch below.
    if (path != path_ || !StillThere()) {
        Release();
    }
    const QString grid = QString::fromUtf8(protocol::SnapshotBytes(snapshot));
    if (path_.isEmpty()) {
        // Every copy holds the whole race, so the file is made anew whenever this writer
        // does not hold it (first copy, after a failure, removed or replaced under it):
        // it holds this copy from its first byte on the disk.
        EventFileContent content;
        content.event = PlainRaceEvent();
        content.raceGrid = grid;
        const QString made =
            EventFileWorker::WriteNewFile(path, content, u"%1-new"_s.arg(baseName_));
        if (!made.isEmpty()) {
            if (error) {
                *error = made;
            }
            return false;
        }
        // Written; a failure to open it for the next copies is reported with that copy.
        Open(path, nullptr);
        return true;
    }
    QString failure;
    // StillThere is checked after the commit, so a commit into a file that is no longer at the
    // path does not count as a written copy.
    if (Exec(db_, u"BEGIN IMMEDIATE"_s, &failure) && sqlfile::WriteRaceGrid(db_, grid, &failure) &&
        Exec(db_, u"COMMIT"_s, &failure) && StillThere()) {
        return true;
    }
    if (failure.isEmpty()) {
        failure = u"die Datei wurde entfernt oder ersetzt"_s;
    }
    Exec(db_, u"ROLLBACK"_s, nullptr);
    // Release empties path_, so the next copy makes the file anew.
    Release();
    if (error) {
        *error = failure;
    }
    return false;
}

bool RaceCopyFile::Open(const QString& path, QString* error) {
    // Each open gets a new name, e.g. "race-copy-1-3" for the third open of the first instance.
    connection_ = u"%1-%2"_s.arg(baseName_).arg(++connections_);
    db_ = QSqlDatabase::addDatabase(u"QSQLITE"_s, connection_);
    // Never waits for another program, and never makes a file where none is.
    db_.setConnectOptions(u"QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=0"_s);
    db_.setDatabaseName(QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded) + u"?mode=rw"_s);
    QString failure;
    QString mode;
    if (!db_.open()) {
        failure = db_.lastError().text();
    } else if (Exec(db_, u"PRAGMA locking_mode = EXCLUSIVE"_s, &failure) &&
               Exec(db_, u"PRAGMA journal_mode = WAL"_s, &failure, &mode) &&
               Exec(db_, u"PRAGMA synchronous = FULL"_s, &failure)) {
        // journal_mode answers with the mode in effect, which stays the old one when WAL cannot be
        // set.
        if (mode.compare(u"wal"_s, Qt::CaseInsensitive) != 0) {
            failure = u"kein Schreiben über ein Vorablog möglich (%1)"_s.arg(mode);
        } else if (!Identify(path, &device_, &inode_)) {
            failure = QString::fromLocal8Bit(std::strerror(errno));
        } else {
            path_ = path;
            return true;
        }
    }
    Release();
    if (error) {
        *error = failure;
    }
    return false;
}

bool RaceCopyFile::StillThere() const {
    dev_t device = 0;
    ino_t inode = 0;
    return !path_.isEmpty() && Identify(path_, &device, &inode) && device == device_ &&
           inode == inode_;
}

void RaceCopyFile::Release() {
    if (connection_.isEmpty()) {
        return;
    }
    db_.close();
    // The handle is cleared before removeDatabase, so no copy of the connection is still in use
    // when it is removed.
    db_ = QSqlDatabase();
    QSqlDatabase::removeDatabase(connection_);
    connection_.clear();
    path_.clear();
}

std::optional<protocol::RaceSnapshot> RaceCopyFile::Read(const QString& path) const {
    const std::optional<EventFileContent> content = EventFile::Read(path);
    if (!content || content->raceGrid.isEmpty()) {
        return std::nullopt;
    }
    return protocol::ParseSnapshot(content->raceGrid.toUtf8());
}

} // namespace event
