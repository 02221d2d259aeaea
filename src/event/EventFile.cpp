/*
 * Keeps one event file open for writing and checks any file before it is used. A process-wide set
 * of file keys stops two event files in this process from sharing a file, and a probe of SQLite's
 * lock bytes refuses files that another process has open. Read checks a file in stages: first its
 * raw header, then a private copy opened through a throwaway connection. Only after that does it
 * hand back the content. Create, Open and SaveAs start or redirect an EventFileWorker, and every
 * change updates content_ at once and queues a closure with the next sequence number.
 */
#include "EventFile.h"

#include "EventFileSql.h"
#include "EventFileWorker.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QVariant>
#include <QtEndian>
#include <atomic>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace event {

namespace {

// Each QSqlDatabase connection name takes the next value, so check connections and worker
// connections get distinct names in Qt's process-wide connection registry.
std::atomic<int> gConnections{0};

// The files the event files of this process have open. Such a file is never opened, read
// or replaced by another one here: closing any descriptor of a file drops every lock this
// process holds on it, the database's included.
std::mutex gOpenMutex;
// The set is built on first use, and every access goes through gOpenMutex (OpenHere, SetPath).
QSet<QString>& OpenFiles() {
    static QSet<QString> files;
    return files;
}

// The canonical path resolves links and "..", so two spellings of one file give one key. It is
// empty for a file that does not exist yet, as before Create, and then the absolute path stands
// in.
QString FileKey(const QString& path) {
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? info.absoluteFilePath() : canonical;
}

bool OpenHere(const QString& key) {
    std::lock_guard lock(gOpenMutex);
    return OpenFiles().contains(key);
}

QString Shown(const QString& path) {
    return QDir::toNativeSeparators(path);
}

QString NotAnEvent(const QString& path) {
    return u"Die Datei \u201E%1\u201C ist keine Veranstaltungsdatei."_s.arg(Shown(path));
}

QString Newer(const QString& path) {
    return u"Die Datei \u201E%1\u201C wurde mit einer neueren Version geschrieben. Sie bleibt "
           u"unverändert; zum Öffnen wird die neuere Version des Programms gebraucht."_s.arg(
               Shown(path));
}

QString Damaged(const QString& path) {
    return u"Die Datei \u201E%1\u201C ist beschädigt und kann nicht geöffnet werden. Sie "
           u"bleibt unverändert."_s.arg(Shown(path));
}

QString Unreadable(const QString& path, const QString& reason) {
    return u"Die Datei \u201E%1\u201C kann nicht gelesen werden (%2)."_s.arg(Shown(path), reason);
}

QString InUse(const QString& path) {
    return u"Die Datei \u201E%1\u201C wird schon von einem anderen Programm benutzt."_s.arg(
        Shown(path));
}

// A worker failure whose text contains "locked" in any case is shown to the operator as the in-use
// message instead of the raw reason.
QString NotWritable(const QString& path, const QString& reason) {
    if (reason.contains(u"locked"_s, Qt::CaseInsensitive)) {
        return InUse(path);
    }
    return u"Die Datei \u201E%1\u201C kann nicht zum Schreiben geöffnet werden (%2)."_s.arg(
        Shown(path), reason);
}

QString NotCreated(const QString& path, const QString& reason) {
    return u"Die Veranstaltung kann nicht als \u201E%1\u201C gespeichert werden (%2)."_s.arg(
        Shown(path), reason);
}

QString WriteFailedText(const QString& path, const QString& reason) {
    return u"Die Veranstaltung kann nicht in \u201E%1\u201C gespeichert werden (%2). Die "
           u"Zeitnahme läuft weiter, und nichts geht verloren: bitte die Veranstaltung mit "
           u"\u201ESpeichern unter\u201C an einem anderen Ort speichern."_s.arg(Shown(path),
                                                                                reason);
}

// Whether another process holds the database's lock on the file (a writer keeps it while it
// has the file open). Asked without taking a lock, so the file is not touched. A copy of a
// file that is being written could be torn, so such a file is not checked at all.
bool LockedElsewhere(const QString& path) {
    // Where SQLite keeps its locks: the byte at 1 GiB and the 511 after it.
    constexpr off_t kLockBytes = 0x40000000;
    // The descriptor exists only to ask fcntl. A file that cannot be opened counts as not locked,
    // and Read then reports it through its own open.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    // F_GETLK asks whether a write lock on these 512 bytes would conflict. The kernel overwrites
    // probe with a conflicting lock, or sets l_type to F_UNLCK when there is none. POSIX never
    // reports the caller's own locks, so only other processes show up here.
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    probe.l_start = kLockBytes;
    probe.l_len = 512;
    // When fcntl itself fails, the file is treated as not locked.
    const bool locked = ::fcntl(fd, F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
    ::close(fd);
    return locked;
}

// Runs the statement and takes column 0 of its first row. It is false when the statement fails or
// yields no row, and *value is then left unchanged.
bool Pragma(QSqlDatabase& db, const QString& sql, QVariant* value) {
    QSqlQuery query(db);
    if (!query.exec(sql) || !query.next()) {
        return false;
    }
    *value = query.value(0);
    return true;
}

enum class Verdict { Ok, NotAnEvent, Newer, Damaged };

// The checks on a private copy of the file (and its log): whatever the database does on
// opening, the operator's file is never touched.
Verdict CheckCopy(const QString& copy, std::optional<EventFileContent>* content) {
    // Starts as Damaged, so any path below that sets no other verdict refuses the file.
    const QString name = u"event-file-check-%1"_s.arg(++gConnections);
    Verdict verdict = Verdict::Damaged;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, name);
        db.setDatabaseName(copy);
        QVariant appId;
        QVariant version;
        QVariant check;
        if (!db.open() || !Pragma(db, u"PRAGMA application_id"_s, &appId) ||
            !Pragma(db, u"PRAGMA user_version"_s, &version)) {
            verdict = Verdict::Damaged;
        } else if (appId.toInt() != sqlfile::kApplicationId) {
            verdict = Verdict::NotAnEvent;
        } else if (version.toInt() > sqlfile::kSchemaVersion) {
            verdict = Verdict::Newer;
        } else if (version.toInt() < 1 || !Pragma(db, u"PRAGMA quick_check"_s, &check) ||
                   check.toString() != u"ok"_s || !sqlfile::HasSchema(db)) {
            verdict = Verdict::Damaged;
        } else {
            // ReadContent's reason is dropped, and the operator sees only the Damaged text.
            QString ignored;
            *content = sqlfile::ReadContent(db, &ignored);
            verdict = *content ? Verdict::Ok : Verdict::Damaged;
        }
        db.close();
    }
    // Runs after the block, so the QSqlDatabase handle for this name is already destroyed when the
    // connection is removed.
    QSqlDatabase::removeDatabase(name);
    return verdict;
}

} // namespace

EventFile::EventFile(QObject* parent) : QObject(parent) {}

EventFile::~EventFile() {
    // Passes false, so no Committed or WriteFailed signal is emitted while the object is being
    // destroyed.
    Shutdown(false);
}

std::optional<EventFileContent> EventFile::Read(const QString& path, QString* error) {
    // Returning nullopt from the lambda lets each refusal be a single return. error may be null.
    const auto refuse = [error](const QString& text) {
        if (error) {
            *error = text;
        }
        return std::nullopt;
    };
    // OpenHere comes first and || short-circuits. So LockedElsewhere never opens and closes a
    // descriptor on a file this process holds, which would drop the process's locks on it.
    if (OpenHere(FileKey(path)) || LockedElsewhere(path)) {
        return refuse(InUse(path));
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return refuse(Unreadable(path, file.errorString()));
    }
    // The header tells most files apart without a database ever opening them.
    const QByteArray head = file.read(100);
    file.close();
    static constexpr char kMagic[] = "SQLite format 3";
    // The SQLite header is 100 bytes. sizeof kMagic counts the terminating NUL, so all 16 bytes
    // are compared. A shorter or empty file is NotAnEvent, not Damaged.
    if (head.size() < 100 || !head.startsWith(QByteArrayView(kMagic, sizeof kMagic))) {
        return refuse(NotAnEvent(path));
    }
    // SQLite's header stores user_version at offset 60 and application_id at offset 68, both as
    // big-endian 32-bit values.
    const auto version = qFromBigEndian<std::int32_t>(head.constData() + 60);
    const auto appId = qFromBigEndian<std::int32_t>(head.constData() + 68);
    if (appId != sqlfile::kApplicationId) {
        return refuse(NotAnEvent(path));
    }
    if (version > sqlfile::kSchemaVersion) {
        return refuse(Newer(path));
    }

    // The temporary folder and the copies in it are removed when dir goes out of scope. The -wal
    // log is copied too, so changes still only in the log are checked and read.
    QTemporaryDir dir;
    const QString copy = dir.filePath(u"check.sqlite"_s);
    const QString log = path + u"-wal"_s;
    if (!dir.isValid() || !QFile::copy(path, copy) ||
        (QFile::exists(log) && !QFile::copy(log, copy + u"-wal"_s))) {
        return refuse(Unreadable(path, u"keine Kopie zum Prüfen möglich"_s));
    }
    // The copies get owner read/write, whatever rights the operator's file had, so the check
    // connection can write to them when it opens them.
    for (const QString& made : {copy, copy + u"-wal"_s}) {
        if (QFile::exists(made)) {
            QFile::setPermissions(made, QFile::ReadOwner | QFile::WriteOwner);
        }
    }
    std::optional<EventFileContent> content;
    // Damaged leaves the switch and falls to the refusal after it.
    switch (CheckCopy(copy, &content)) {
    case Verdict::Ok:
        return content;
    case Verdict::NotAnEvent:
        return refuse(NotAnEvent(path));
    case Verdict::Newer:
        return refuse(Newer(path));
    case Verdict::Damaged:
        break;
    }
    return refuse(Damaged(path));
}

bool EventFile::Create(const QString& path, const Event& event, QString* error) {
    // The in-use check is skipped when path is this object's own file, because that file is in
    // OpenFiles and locked by this process.
    if (FileKey(path) != key_ && (OpenHere(FileKey(path)) || LockedElsewhere(path))) {
        if (error) {
            *error = InUse(path);
        }
        return false;
    }
    // The current file is closed before the new one is written. A failed Create therefore leaves
    // this object with no file open.
    Shutdown(true);
    EventFileContent content;
    content.event = event;
    // Qt::QueuedConnection posts DeliverNotices to this object's event loop instead of running it
    // inside the callback.
    worker_ = std::make_unique<EventFileWorker>(u"event-file-%1"_s.arg(++gConnections), [this] {
        QMetaObject::invokeMethod(this, &EventFile::DeliverNotices, Qt::QueuedConnection);
    });
    // An empty text means success, and any other text is the worker's reason.
    const QString failure = worker_->CreateFile(path, content);
    if (!failure.isEmpty()) {
        worker_.reset();
        if (error) {
            *error = NotCreated(path, failure);
        }
        return false;
    }
    // content_ is replaced only once the file is written, so the old content stays in memory on
    // failure.
    content_ = std::move(content);
    SetPath(path);
    return true;
}

bool EventFile::Open(const QString& path, QString* error) {
    // Reopening the current file closes it first, because Read refuses any file in OpenFiles. If
    // Read then fails, the object stays closed.
    if (FileKey(path) == key_) {
        Shutdown(true);
    }
    // For any other path, the current file stays open through Read, so a refused Open keeps it.
    std::optional<EventFileContent> content = Read(path, error);
    if (!content) {
        return false;
    }
    Shutdown(true);
    worker_ = std::make_unique<EventFileWorker>(u"event-file-%1"_s.arg(++gConnections), [this] {
        QMetaObject::invokeMethod(this, &EventFile::DeliverNotices, Qt::QueuedConnection);
    });
    const QString failure = worker_->Attach(path);
    if (!failure.isEmpty()) {
        worker_.reset();
        if (error) {
            *error = NotWritable(path, failure);
        }
        return false;
    }
    content_ = std::move(*content);
    SetPath(path);
    return true;
}

bool EventFile::SaveAs(const QString& path, QString* error) {
    // SaveAs writes from the running worker, so it needs an open event.
    if (!worker_) {
        if (error) {
            *error = NotCreated(path, u"keine Veranstaltung geöffnet"_s);
        }
        return false;
    }
    if (FileKey(path) != key_ && (OpenHere(FileKey(path)) || LockedElsewhere(path))) {
        if (error) {
            *error = InUse(path);
        }
        return false;
    }
    // content_ holds every change, committed or not, so the new file gets the whole state in
    // memory.
    const QString failure = worker_->SaveAs(path, content_);
    // Delivers whatever notices the save produced before returning.
    DeliverNotices();
    if (!failure.isEmpty()) {
        if (error) {
            *error = NotCreated(path, failure);
        }
        return false;
    }
    // SetPath runs only on success, so on failure path_ and the open-file set still name the
    // previous file.
    SetPath(path);
    return true;
}

void EventFile::Close() {
    Shutdown(true);
}

void EventFile::Shutdown(bool deliver) {
    if (!worker_) {
        return;
    }
    // Detach comes before DeliverNotices, so notices from the worker's last attempt are included.
    worker_->Detach();
    if (deliver) {
        DeliverNotices();
    }
    worker_.reset();
    SetPath({});
}

// Runs under gOpenMutex. The old key is dropped, and a new one is inserted only for a non-empty
// path, so an empty path leaves IsOpen false.
void EventFile::SetPath(const QString& path) {
    std::lock_guard lock(gOpenMutex);
    OpenFiles().remove(key_);
    path_ = path;
    key_ = path.isEmpty() ? QString() : FileKey(path);
    if (!key_.isEmpty()) {
        OpenFiles().insert(key_);
    }
}

bool EventFile::HasUncommitted() const {
    return worker_ && worker_->HasPending();
}

bool EventFile::ValidRun(int run) const {
    return run >= 0 && run < static_cast<int>(content_.event.runs.size());
}

// IsOpen() implies worker_ here, because path_ is set only after a worker exists and is cleared
// right after it goes. lastSeq counts queued changes, not committed ones.
std::uint64_t EventFile::Queue(std::function<bool(QSqlDatabase&, QString*)> apply) {
    const std::uint64_t seq = ++content_.lastSeq;
    worker_->Enqueue(seq, std::move(apply));
    return seq;
}

std::uint64_t EventFile::SetHeader(const QString& name, const QDate& date, const QString& place,
                                   const QString& organiser) {
    if (!IsOpen()) {
        return 0;
    }
    Event& event = content_.event;
    event.name = name;
    event.date = date;
    event.place = place;
    event.organiser = organiser;
    // The lambda captures a copy of the whole Event taken now, so later in-memory changes cannot
    // reach this write.
    return Queue([header = event](QSqlDatabase& db, QString* error) {
        return sqlfile::WriteHeader(db, header, error);
    });
}

std::uint64_t EventFile::SetRules(const Rules& rules) {
    if (!IsOpen()) {
        return 0;
    }
    content_.event.rules = rules;
    return Queue([rules](QSqlDatabase& db, QString* error) {
        return sqlfile::WriteRules(db, rules, error);
    });
}

std::uint64_t EventFile::SetClasses(const std::vector<ClassDef>& classes) {
    if (!IsOpen()) {
        return 0;
    }
    content_.event.classes = classes;
    return Queue([classes](QSqlDatabase& db, QString* error) {
        return sqlfile::WriteClasses(db, classes, error);
    });
}

std::uint64_t EventFile::SetCrews(const std::vector<Crew>& crews) {
    if (!IsOpen()) {
        return 0;
    }
    content_.event.crews = crews;
    return Queue([crews](QSqlDatabase& db, QString* error) {
        return sqlfile::WriteCrews(db, crews, error);
    });
}

std::uint64_t EventFile::AddRun(const Run& run) {
    if (!IsOpen()) {
        return 0;
    }
    // The index equals the number of runs before the new one. This keeps idx numbered from 0
    // without gaps, which ReadContent requires.
    const int index = static_cast<int>(content_.event.runs.size());
    content_.event.runs.push_back(run);
    return Queue([index, run](QSqlDatabase& db, QString* error) {
        return sqlfile::InsertRun(db, index, run, error);
    });
}

std::uint64_t EventFile::RenameRun(int run, const QString& name) {
    if (!IsOpen() || !ValidRun(run)) {
        return 0;
    }
    content_.event.runs[static_cast<std::size_t>(run)].name = name;
    return Queue([run, name](QSqlDatabase& db, QString* error) {
        return sqlfile::RenameRun(db, run, name, error);
    });
}

namespace {
// Mirrors the SQL upsert. An entry with the same Nr. is replaced where it stands, and otherwise
// the entry goes last, so reloading gives the same order.
void UpsertInMemory(Run& run, const RunEntry& entry) {
    for (RunEntry& existing : run.entries) {
        if (existing.nr == entry.nr) {
            existing = entry;
            return;
        }
    }
    run.entries.push_back(entry);
}
} // namespace

std::uint64_t EventFile::UpsertRunEntry(int run, const RunEntry& entry) {
    if (!IsOpen() || !ValidRun(run)) {
        return 0;
    }
    UpsertInMemory(content_.event.runs[static_cast<std::size_t>(run)], entry);
    return Queue([run, entry](QSqlDatabase& db, QString* error) {
        return sqlfile::UpsertEntry(db, run, entry, error);
    });
}

std::uint64_t EventFile::AppendJournal(const JournalEntry& entry) {
    if (!IsOpen()) {
        return 0;
    }
    JournalEntry line = entry;
    // This is the number Queue is about to assign. For example, lastSeq 41 gives line.seq 42, and
    // Queue then returns 42.
    line.seq = content_.lastSeq + 1;
    content_.journal.push_back(line);
    return Queue([line](QSqlDatabase& db, QString* error) {
        return sqlfile::InsertJournal(db, line, error);
    });
}

std::uint64_t EventFile::RecordTime(int run, const RunEntry& entry, const JournalEntry& line) {
    if (!IsOpen() || !ValidRun(run)) {
        return 0;
    }
    UpsertInMemory(content_.event.runs[static_cast<std::size_t>(run)], entry);
    JournalEntry journaled = line;
    journaled.seq = content_.lastSeq + 1;
    content_.journal.push_back(journaled);
    // Both writes share one closure and therefore one transaction. The first failure stops the
    // second, and the closure returns false.
    return Queue([run, entry, journaled](QSqlDatabase& db, QString* error) {
        return sqlfile::UpsertEntry(db, run, entry, error) &&
               sqlfile::InsertJournal(db, journaled, error);
    });
}

std::uint64_t EventFile::Publish(bool official, const QDateTime& at) {
    if (!IsOpen()) {
        return 0;
    }
    const Publication publication{official, at};
    content_.publication = publication;
    return Queue([publication](QSqlDatabase& db, QString* error) {
        return sqlfile::WritePublication(db, publication, error);
    });
}

void EventFile::Flush() {
    if (worker_) {
        worker_->Flush();
    }
    DeliverNotices();
}

std::int64_t EventFile::LastCommitNanoseconds() const {
    // Returns 0 when no file is open.
    return worker_ ? worker_->LastItemNanoseconds() : 0;
}

void EventFile::DeliverNotices() {
    if (!worker_) {
        return;
    }
    // A committed notice reports its sequence number. Any other notice becomes the German
    // WriteFailed text naming the notice's path and reason.
    for (const EventFileWorker::Notice& notice : worker_->TakeNotices()) {
        if (notice.committed) {
            emit Committed(notice.seq);
        } else {
            emit WriteFailed(WriteFailedText(notice.path, notice.error));
        }
    }
}

} // namespace event
