#include "EventFileWorker.h"

#include "EventFileSql.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>
#include <QUuid>
#include <QVariant>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace event {

namespace {

std::int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

using sqlfile::Exec;

bool SyncPath(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// Opens a connection to the file at path; with mustExist the file is never created (a
// stick pulled and put back elsewhere must not leave an empty event behind).
QString OpenDb(QSqlDatabase& db, const QString& name, const QString& path, bool mustExist) {
    db = QSqlDatabase::addDatabase(u"QSQLITE"_s, name);
    // A write never waits for another program: the file is locked for this one.
    db.setConnectOptions(u"QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=0"_s);
    QString uri = QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded);
    if (mustExist) {
        uri += u"?mode=rw"_s;
    }
    db.setDatabaseName(uri);
    if (!db.open()) {
        return db.lastError().text();
    }
    return {};
}

void RemoveDb(QSqlDatabase& db, const QString& name) {
    if (name.isEmpty()) {
        return;
    }
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(name);
}

} // namespace

EventFileWorker::EventFileWorker(QString connectionName, std::function<void()> wake)
    : baseName_(std::move(connectionName)), wake_(std::move(wake)) {}

EventFileWorker::~EventFileWorker() {
    if (isRunning()) {
        Detach();
        Job stop;
        stop.kind = Job::Kind::Stop;
        {
            std::lock_guard lock(mutex_);
            jobs_.push_back(std::move(stop));
        }
        jobsChanged_.notify_all();
        wait();
    }
}

QString EventFileWorker::Call(Job job) {
    if (!isRunning()) {
        start();
    }
    auto reply = std::make_shared<std::promise<QString>>();
    std::future<QString> result = reply->get_future();
    job.reply = reply;
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    jobsChanged_.notify_all();
    return result.get();
}

QString EventFileWorker::CreateFile(const QString& path, const EventFileContent& content) {
    Job job;
    job.kind = Job::Kind::Create;
    job.path = path;
    job.content = std::make_shared<const EventFileContent>(content);
    return Call(std::move(job));
}

QString EventFileWorker::Attach(const QString& path) {
    Job job;
    job.kind = Job::Kind::Attach;
    job.path = path;
    return Call(std::move(job));
}

QString EventFileWorker::SaveAs(const QString& path, const EventFileContent& content) {
    Job job;
    job.kind = Job::Kind::SaveAs;
    job.path = path;
    job.content = std::make_shared<const EventFileContent>(content);
    return Call(std::move(job));
}

void EventFileWorker::Detach() {
    if (!isRunning()) {
        return;
    }
    Job job;
    job.kind = Job::Kind::Detach;
    Call(std::move(job));
}

void EventFileWorker::Enqueue(std::uint64_t seq, Apply apply) {
    if (!isRunning()) {
        start();
    }
    Job job;
    job.item = Item{seq, std::move(apply)};
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    jobsChanged_.notify_all();
}

void EventFileWorker::Flush() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return jobs_.empty() && !busy_; });
}

std::vector<EventFileWorker::Notice> EventFileWorker::TakeNotices() {
    std::lock_guard lock(mutex_);
    std::vector<Notice> taken;
    taken.swap(notices_);
    return taken;
}

bool EventFileWorker::HasPending() const {
    std::lock_guard lock(mutex_);
    return pendingShared_;
}

void EventFileWorker::Notify(Notice notice) {
    bool first = false;
    {
        std::lock_guard lock(mutex_);
        first = notices_.empty();
        notices_.push_back(std::move(notice));
    }
    if (first && wake_) {
        wake_();
    }
}

void EventFileWorker::run() {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            jobsChanged_.wait(lock, [this] { return !jobs_.empty(); });
            job = std::move(jobs_.front());
            jobs_.pop_front();
            busy_ = true;
        }
        const bool stop = job.kind == Job::Kind::Stop;
        if (!stop) {
            Handle(job);
        }
        {
            std::lock_guard lock(mutex_);
            busy_ = false;
        }
        idle_.notify_all();
        if (stop) {
            CloseConnection();
            return;
        }
    }
}

void EventFileWorker::Handle(Job& job) {
    const std::int64_t dequeued = NowNs();
    QString result;
    switch (job.kind) {
    case Job::Kind::Write:
        pending_.push_back(std::move(job.item));
        ProcessPending(dequeued);
        break;
    case Job::Kind::Create:
        CloseConnection();
        pending_.clear();
        result = WriteNewFile(job.path, *job.content, baseName_ + u"-new"_s);
        if (result.isEmpty()) {
            result = OpenConnection(job.path, false);
        }
        break;
    case Job::Kind::Attach:
        CloseConnection();
        pending_.clear();
        result = OpenConnection(job.path, false);
        break;
    case Job::Kind::SaveAs: {
        // Over the open file itself it would replace the file under its own connection; a
        // file that went away may be written again where it was.
        if (db_.isOpen() &&
            QFileInfo(job.path).absoluteFilePath() == QFileInfo(path_).absoluteFilePath()) {
            result = u"die Veranstaltung wird schon in dieser Datei gespeichert"_s;
            break;
        }
        result = WriteNewFile(job.path, *job.content, baseName_ + u"-new"_s);
        if (!result.isEmpty()) {
            break;
        }
        // The old file may be gone with its stick: closing it must not stop the new one.
        const QString old = path_;
        CloseConnection();
        result = OpenConnection(job.path, false);
        if (!result.isEmpty()) {
            // Stay with the old file; what waits is tried there again with the next change.
            if (!old.isEmpty() && !OpenConnection(old, true).isEmpty()) {
                path_ = old;
                reopen_ = true;
            }
            break;
        }
        // The new file holds everything that waited for the old one.
        while (!pending_.empty()) {
            Notify(Notice{true, pending_.front().seq, {}, {}});
            pending_.pop_front();
        }
        break;
    }
    case Job::Kind::Detach:
        if (!pending_.empty()) {
            ProcessPending(dequeued);
        }
        CloseConnection();
        pending_.clear();
        break;
    case Job::Kind::Stop:
        break;
    }
    {
        std::lock_guard lock(mutex_);
        pendingShared_ = !pending_.empty();
    }
    if (job.reply) {
        job.reply->set_value(result);
    }
}

void EventFileWorker::ProcessPending(std::int64_t dequeuedNs) {
    if (path_.isEmpty()) {
        Notify(Notice{false, pending_.front().seq, {}, u"keine Datei geöffnet"_s});
        return;
    }
    if (reopen_) {
        // After a failure the connection may hold a broken file handle (a stick pulled
        // and put back): start again from the path, which must still hold the file.
        const QString path = path_;
        CloseConnection();
        const QString error = OpenConnection(path, true);
        if (!error.isEmpty()) {
            path_ = path;
            Notify(Notice{false, pending_.front().seq, path, error});
            return;
        }
    }
    while (!pending_.empty()) {
        QString error;
        if (!Commit(pending_.front(), &error)) {
            reopen_ = true;
            Notify(Notice{false, pending_.front().seq, path_, error});
            return;
        }
        lastItemNs_.store(NowNs() - dequeuedNs);
        Notify(Notice{true, pending_.front().seq, {}, {}});
        pending_.pop_front();
    }
}

bool EventFileWorker::Commit(const Item& item, QString* error) {
    if (!db_.isOpen()) {
        *error = u"die Datei ist nicht geöffnet"_s;
        return false;
    }
    if (!Exec(db_, u"BEGIN IMMEDIATE"_s, error)) {
        return false;
    }
    if (item.apply(db_, error) && sqlfile::WriteLastSeq(db_, item.seq, error)) {
        // A file deleted or replaced under the connection still takes writes, into a file
        // no one can reach any more.
        if (!StillThere()) {
            *error = u"die Datei wurde entfernt oder ersetzt"_s;
        } else if (Exec(db_, u"COMMIT"_s, error)) {
            lastSeq_ = item.seq;
            return true;
        }
    }
    QString ignored;
    Exec(db_, u"ROLLBACK"_s, &ignored);
    return false;
}

QString EventFileWorker::OpenConnection(const QString& path, bool sameAsBefore) {
    connectionName_ = u"%1-%2"_s.arg(baseName_).arg(++connectionCount_);
    QString error = OpenDb(db_, connectionName_, path, true);
    // The exclusive lock is taken before the first access, so the file needs no shared
    // index beside it and a second program cannot write the same event.
    QString mode;
    QString fileId;
    QString lastSeq;
    if (error.isEmpty() && Exec(db_, u"PRAGMA locking_mode = EXCLUSIVE"_s, &error) &&
        Exec(db_, u"PRAGMA journal_mode = WAL"_s, &error, &mode) &&
        Exec(db_, u"PRAGMA synchronous = FULL"_s, &error) &&
        Exec(db_, u"BEGIN IMMEDIATE"_s, &error) &&
        Exec(db_, u"SELECT value FROM meta WHERE key = 'file_id'"_s, &error, &fileId) &&
        Exec(db_, u"SELECT value FROM meta WHERE key = 'last_seq'"_s, &error, &lastSeq) &&
        Exec(db_, u"COMMIT"_s, &error)) {
        struct stat info {};
        if (mode.compare(u"wal"_s, Qt::CaseInsensitive) != 0) {
            error = u"kein Schreiben über ein Vorablog möglich (%1)"_s.arg(mode);
        } else if (sameAsBefore && (fileId != fileId_ || lastSeq.toULongLong() != lastSeq_)) {
            // Someone put another file (or an older copy) where the event was: writing on
            // there would mix two events or leave a gap in the journal.
            error = u"an diesem Ort liegt nicht mehr die Datei dieser Veranstaltung"_s;
        } else if (::stat(QFile::encodeName(path).constData(), &info) != 0) {
            error = QString::fromLocal8Bit(std::strerror(errno));
        } else {
            path_ = path;
            reopen_ = false;
            fileId_ = fileId;
            lastSeq_ = lastSeq.toULongLong();
            device_ = info.st_dev;
            inode_ = info.st_ino;
            return {};
        }
    }
    CloseConnection();
    return error;
}

bool EventFileWorker::StillThere() const {
    struct stat info {};
    return ::stat(QFile::encodeName(path_).constData(), &info) == 0 && info.st_dev == device_ &&
           info.st_ino == inode_;
}

void EventFileWorker::CloseConnection() {
    RemoveDb(db_, connectionName_);
    connectionName_.clear();
    path_.clear();
}

QString EventFileWorker::WriteNewFile(const QString& path, const EventFileContent& content,
                                      const QString& connectionName) {
    const QString draft = path + u".new"_s;
    QFile::remove(draft);
    QFile::remove(draft + u"-journal"_s);
    QSqlDatabase db;
    QString error = OpenDb(db, connectionName, draft, false);
    QString mode;
    const bool written =
        error.isEmpty() && Exec(db, u"PRAGMA synchronous = FULL"_s, &error) &&
        Exec(db, u"BEGIN IMMEDIATE"_s, &error) && sqlfile::CreateSchema(db, &error) &&
        sqlfile::WriteContent(db, content, &error) &&
        Exec(db,
             u"INSERT INTO meta(key, value) VALUES ('file_id', '%1')"_s.arg(
                 QUuid::createUuid().toString(QUuid::WithoutBraces)),
             &error) &&
        Exec(db, u"COMMIT"_s, &error) && Exec(db, u"PRAGMA journal_mode = WAL"_s, &error, &mode);
    RemoveDb(db, connectionName);
    if (!written || !SyncPath(draft)) {
        if (error.isEmpty()) {
            error = u"die neue Datei lässt sich nicht auf den Datenträger schreiben"_s;
        }
        QFile::remove(draft);
        QFile::remove(draft + u"-journal"_s);
        QFile::remove(draft + u"-wal"_s);
        return error;
    }
    // A log left beside an older file of this name would be replayed into the new one.
    QFile::remove(path + u"-wal"_s);
    QFile::remove(path + u"-shm"_s);
    if (std::rename(QFile::encodeName(draft).constData(), QFile::encodeName(path).constData()) !=
        0) {
        QFile::remove(draft);
        return QString::fromLocal8Bit(std::strerror(errno));
    }
    SyncPath(QFileInfo(path).absolutePath());
    return {};
}

} // namespace event
