#include "CrashSafeStore.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace protocol {

namespace {

constexpr int kFormat = 1;
const QString kMarkerPrefix = u"running-"_s;
const QString kMarkerSuffix = u".lock"_s;

bool HasData(const ProtocolModel& model) {
    for (int r = 1; r < model.RowCount(); ++r) {
        for (int c = 0; c < kColumnCount; ++c) {
            if (!model.Cell(c, r).isEmpty()) {
                return true;
            }
        }
    }
    return false;
}

struct RaceFile {
    QString path;
    qint64 sequence = 0;
    QString instance;
};

// Races of an earlier version: named by the time of day and the process id, which is
// all that orders them; they are older than every race with a sequence.
const QString kLegacyRun = u"legacy"_s;
const QString kLegacyMarker = u"running.lock"_s;

// race-<sequence>-<instance id><suffix>, newest (highest sequence) first; the copies
// of earlier versions (.json) among them.
QList<RaceFile> ListRaceFiles(const QString& folder, const QString& suffix) {
    static const QRegularExpression legacy(u"^race-\\d{8}-\\d{6}-\\d{3}-\\d+(-\\d+)?\\.json$"_s);
    const QRegularExpression pattern(
        u"^race-(\\d{1,18})-([0-9a-f]{16})(\\.json|%1)$"_s.arg(QRegularExpression::escape(suffix)));
    QDir dir(folder);
    QList<RaceFile> files;
    for (const QString& name : dir.entryList({u"race-*"_s}, QDir::Files)) {
        const QRegularExpressionMatch m = pattern.match(name);
        if (m.hasMatch()) {
            files.append({dir.filePath(name), m.captured(1).toLongLong(), m.captured(2)});
        } else if (legacy.match(name).hasMatch()) {
            files.append({dir.filePath(name), 0, kLegacyRun});
        }
    }
    std::sort(files.begin(), files.end(), [](const RaceFile& a, const RaceFile& b) {
        return a.sequence != b.sequence ? a.sequence > b.sequence : a.path > b.path;
    });
    return files;
}

// A copy of an earlier version.
std::optional<RaceSnapshot> ReadJsonSnapshot(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    return ParseSnapshot(f.readAll());
}

QString ErrnoText() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

QByteArray SnapshotBytes(const RaceSnapshot& snapshot) {
    QJsonArray rows;
    for (const QStringList& row : snapshot.rows) {
        rows.append(QJsonArray::fromStringList(row));
    }
    QJsonObject o;
    o[u"format"_s] = kFormat;
    o[u"current"_s] = snapshot.currentRow;
    o[u"raceStarted"_s] = snapshot.raceStarted;
    o[u"raceStartTick"_s] = static_cast<qint64>(snapshot.raceStartTick);
    o[u"canSort"_s] = snapshot.canSort;
    o[u"bootId"_s] = snapshot.bootId;
    o[u"ended"_s] = snapshot.ended;
    if (snapshot.savedAt.isValid()) {
        o[u"savedAt"_s] = snapshot.savedAt.toUTC().toString(Qt::ISODateWithMs);
    }
    o[u"rows"_s] = rows;
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

std::optional<RaceSnapshot> ParseSnapshot(const QByteArray& bytes) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        return std::nullopt;
    }
    const QJsonObject o = doc.object();
    if (o[u"format"_s].toInt() != kFormat || !o[u"rows"_s].isArray()) {
        return std::nullopt;
    }
    RaceSnapshot s;
    for (const QJsonValue& row : o[u"rows"_s].toArray()) {
        if (!row.isArray()) {
            return std::nullopt;
        }
        QStringList cells;
        for (const QJsonValue& cell : row.toArray()) {
            cells.append(cell.toString());
        }
        if (cells.size() != kColumnCount) {
            return std::nullopt;
        }
        s.rows.append(cells);
    }
    if (s.rows.size() < 2) {
        return std::nullopt;
    }
    s.currentRow = o[u"current"_s].toInt(1);
    s.raceStarted = o[u"raceStarted"_s].toBool();
    s.raceStartTick = static_cast<core::Tick>(o[u"raceStartTick"_s].toInteger());
    s.canSort = o[u"canSort"_s].toBool();
    s.bootId = o[u"bootId"_s].toString();
    s.ended = o[u"ended"_s].toBool();
    if (o.contains(u"savedAt"_s)) {
        s.savedAt = QDateTime::fromString(o[u"savedAt"_s].toString(), Qt::ISODateWithMs);
    }
    return s;
}

// Writes the copies one after another, in the order they were handed over. A copy for
// the file of the copy still waiting replaces it: only the newest state of a race
// needs to reach the disk, and copies of different races all do.
class CrashSafeStore::Writer {
public:
    using Done = std::function<void(qint64 job, bool ok, const QString& error)>;

    Writer(QString folder, std::shared_ptr<RaceCopyFiles> files, Done done)
        : folder_(std::move(folder)), files_(std::move(files)), done_(std::move(done)),
          thread_([this] { Run(); }) {}

    ~Writer() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }

    void Put(const QString& path, RaceSnapshot snapshot) {
        {
            std::lock_guard lock(mutex_);
            ++lastJob_;
            if (!queue_.empty() && queue_.back().path == path) {
                queue_.back().snapshot = std::move(snapshot);
                queue_.back().job = lastJob_;
            } else {
                queue_.push_back({path, std::move(snapshot), lastJob_});
            }
        }
        wake_.notify_all();
    }

    // Returns the result of the last copy handled, once nothing is left to write.
    void WaitIdle(qint64* job, bool* ok, QString* error) {
        std::unique_lock lock(mutex_);
        idle_.wait(lock, [this] { return queue_.empty() && !busy_; });
        *job = doneJob_;
        *ok = doneOk_;
        *error = doneError_;
    }

    int Written() const { return written_.load(); }

private:
    struct Job {
        QString path;
        RaceSnapshot snapshot;
        qint64 job = 0;
    };

    void Run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
            if (queue_.empty()) {
                files_->Release(); // stopping, and everything is written
                return;
            }
            Job job = std::move(queue_.front());
            queue_.pop_front();
            busy_ = true;
            lock.unlock();
            QString error;
            bool ok = files_->Write(job.path, job.snapshot, &error);
            if (!ok && !QDir(folder_).exists() && QDir().mkpath(folder_)) {
                // The folder went away under the running program: make it again.
                ok = files_->Write(job.path, job.snapshot, &error);
            }
            if (ok) {
                written_.fetch_add(1);
            }
            if (job.snapshot.ended) {
                // The race is over: its file is not written again.
                files_->Release();
            }
            done_(job.job, ok, error);
            lock.lock();
            doneJob_ = job.job;
            doneOk_ = ok;
            doneError_ = error;
            busy_ = false;
            if (queue_.empty()) {
                idle_.notify_all();
            }
        }
    }

    const QString folder_;
    const std::shared_ptr<RaceCopyFiles> files_;
    const Done done_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<Job> queue_;
    bool busy_ = false;
    bool stop_ = false;
    qint64 lastJob_ = 0;
    qint64 doneJob_ = 0;
    bool doneOk_ = true;
    QString doneError_;
    std::atomic<int> written_{0};
    std::thread thread_;
};

CrashSafeStore::CrashSafeStore(ProtocolModel& model, QString folder,
                               std::unique_ptr<RaceCopyFiles> files,
                               std::function<RaceState()> raceState, QObject* parent)
    : QObject(parent), model_(model), folder_(std::move(folder)), files_(std::move(files)),
      raceState_(std::move(raceState)),
      instanceId_(QString::number(QRandomGenerator::system()->generate64() | (1ULL << 63), 16)) {
    writer_ = std::make_unique<Writer>(
        folder_, files_, [this](qint64 job, bool ok, const QString& error) {
            QMetaObject::invokeMethod(
                this, [this, job, ok, error] { WriteDone(job, ok, error); }, Qt::QueuedConnection);
        });
    connect(&model_, &ProtocolModel::protocolChanged, this, &CrashSafeStore::ScheduleWrite);
    // A reset or clear empties the model in one step: the old race is taken while its
    // rows are still there, and what follows belongs to a new race.
    connect(&model_, &QAbstractItemModel::modelAboutToBeReset, this, &CrashSafeStore::EndRace);
    connect(&model_, &QAbstractItemModel::modelReset, this, &CrashSafeStore::StartRace);
}

CrashSafeStore::~CrashSafeStore() {
    writer_.reset();
    for (const auto& [fd, path] : staleMarkers_) {
        ::close(fd);
    }
    if (markerFd_ >= 0) {
        ::close(markerFd_);
    }
}

bool CrashSafeStore::Open() {
    QDir().mkpath(folder_);
    FindStaleMarkers();
    const bool marked = TakeMarker();
    if (marked) {
        PruneOldRaces();
    }
    currentFile_ = NewRaceFile();
    open_ = true;
    return marked;
}

void CrashSafeStore::FindStaleMarkers() {
    const QDir dir(folder_);
    // The one marker of an earlier version, left by a run that did not end in order.
    if (QFile::exists(dir.filePath(kLegacyMarker))) {
        QLockFile legacy(dir.filePath(kLegacyMarker));
        legacy.setStaleLockTime(0);
        if (legacy.tryLock(0)) {
            legacy.unlock();
            staleIds_.insert(kLegacyRun);
        }
    }
    const QStringList names =
        dir.entryList({kMarkerPrefix + u"*"_s + kMarkerSuffix}, QDir::Files | QDir::Hidden);
    for (const QString& name : names) {
        const QString path = dir.filePath(name);
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        // A live run holds its marker locked; only a dead one leaves it free. This run
        // keeps it locked until the restore question is answered, so that a run started
        // meanwhile does not offer the same race.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            continue;
        }
        staleMarkers_.append({fd, path});
        staleIds_.insert(name.mid(kMarkerPrefix.size(),
                                  name.size() - kMarkerPrefix.size() - kMarkerSuffix.size()));
    }
}

bool CrashSafeStore::TakeMarker() {
    markerPath_ = QDir(folder_).filePath(kMarkerPrefix + instanceId_ + kMarkerSuffix);
    // Locked under another name first: a marker is never seen unlocked while its run lives.
    const QByteArray draft = QFile::encodeName(markerPath_ + u".new"_s);
    const int fd = ::open(draft.constData(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        SetHealth(false, ErrnoText());
        return false;
    }
    const QByteArray pid = QByteArray::number(::getpid()) + '\n';
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::write(fd, pid.constData(), pid.size()) < 0 ||
        ::rename(draft.constData(), QFile::encodeName(markerPath_).constData()) != 0) {
        SetHealth(false, ErrnoText());
        ::unlink(draft.constData());
        ::close(fd);
        return false;
    }
    markerFd_ = fd;
    return true;
}

void CrashSafeStore::DismissPreviousRuns() {
    for (const auto& [fd, path] : staleMarkers_) {
        ::unlink(QFile::encodeName(path).constData());
        ::close(fd);
    }
    staleMarkers_.clear();
    staleIds_.clear();
}

void CrashSafeStore::PruneOldRaces() {
    const QList<RaceFile> files = ListRaceFiles(folder_, files_->Suffix());
    for (qsizetype i = kKeptRaces; i < files.size(); ++i) {
        // A race that was not over in order may still be waiting to be offered.
        const std::optional<RaceSnapshot> s = ReadRace(files.at(i).path);
        if (s && s->ended) {
            QFile::remove(files.at(i).path);
        }
    }
}

QString CrashSafeStore::NewRaceFile() {
    const QList<RaceFile> files = ListRaceFiles(folder_, files_->Suffix());
    if (!files.isEmpty()) {
        lastSequence_ = std::max(lastSequence_, files.constFirst().sequence);
    }
    ++lastSequence_;
    return QDir(folder_).filePath(u"race-%1-%2%3"_s.arg(lastSequence_, 10, 10, QLatin1Char('0'))
                                      .arg(instanceId_, files_->Suffix()));
}

std::optional<RaceSnapshot> CrashSafeStore::ReadRace(const QString& path) const {
    return path.endsWith(u".json"_s) ? ReadJsonSnapshot(path) : files_->Read(path);
}

std::optional<RaceOffer> CrashSafeStore::LastRace() const {
    bool newerUnreadable = false;
    for (const RaceFile& f : ListRaceFiles(folder_, files_->Suffix())) {
        if (!staleIds_.contains(f.instance) || f.path == currentFile_) {
            continue;
        }
        if (std::optional<RaceSnapshot> s = ReadRace(f.path)) {
            return RaceOffer{std::move(*s), f.path, newerUnreadable};
        }
        newerUnreadable = true;
    }
    return std::nullopt;
}

bool CrashSafeStore::UnreadableRace(QString* fileName) const {
    for (const RaceFile& f : ListRaceFiles(folder_, files_->Suffix())) {
        if (staleIds_.contains(f.instance) && f.path != currentFile_ && !ReadRace(f.path)) {
            if (fileName) {
                *fileName = f.path;
            }
            return true;
        }
    }
    return false;
}

void CrashSafeStore::ScheduleWrite() {
    if (!open_ || pending_) {
        return;
    }
    pending_ = true;
    // A posted call runs once the current event is handled and ahead of the repaint
    // that shows its result, which is posted at low priority.
    QMetaObject::invokeMethod(this, &CrashSafeStore::WritePending, Qt::QueuedConnection);
}

void CrashSafeStore::WritePending() {
    if (pending_) {
        Enqueue(false);
    }
}

void CrashSafeStore::Enqueue(bool ended) {
    pending_ = false;
    if (!open_ || currentFile_.isEmpty()) {
        return;
    }
    // A race that has nothing in it yet leaves no file behind.
    if (!fileStarted_ && !HasData(model_)) {
        return;
    }
    RaceSnapshot s;
    // A shallow copy: the rows are shared until the model changes them.
    s.rows = model_.Rows();
    const RaceState state = raceState_ ? raceState_() : RaceState{};
    s.currentRow = state.currentRow;
    s.raceStarted = state.raceStarted;
    s.raceStartTick = state.raceStartTick;
    s.bootId = state.bootId;
    s.canSort = model_.canSort;
    s.ended = ended;
    s.savedAt = QDateTime::currentDateTimeUtc();
    fileStarted_ = true;
    writer_->Put(currentFile_, std::move(s));
}

void CrashSafeStore::EndRace() {
    if (!open_ || currentFile_.isEmpty()) {
        return;
    }
    if (fileStarted_ || HasData(model_)) {
        Enqueue(true);
    }
    pending_ = false;
    // Nothing reaches this race's file any more, whatever happens before the next race.
    currentFile_.clear();
}

void CrashSafeStore::StartRace() {
    if (!open_) {
        return;
    }
    currentFile_ = NewRaceFile();
    fileStarted_ = false;
}

void CrashSafeStore::BeginRace() {
    EndRace();
    StartRace();
}

void CrashSafeStore::Flush() {
    WritePending();
    qint64 job = 0;
    bool ok = true;
    QString error;
    writer_->WaitIdle(&job, &ok, &error);
    WriteDone(job, ok, error);
}

void CrashSafeStore::Shutdown() {
    if (open_) {
        EndRace();
    }
    Flush();
    open_ = false;
    if (markerFd_ >= 0) {
        ::unlink(QFile::encodeName(markerPath_).constData());
        ::close(markerFd_);
        markerFd_ = -1;
    }
}

int CrashSafeStore::WriteCount() const {
    return writer_->Written();
}

void CrashSafeStore::WriteDone(qint64 job, bool ok, const QString& error) {
    // Results arrive in order, but Flush may have taken a later one already.
    if (job <= appliedJob_) {
        return;
    }
    appliedJob_ = job;
    if (ok && markerFd_ < 0 && open_) {
        // The folder can be written again: this run is marked as running from now on.
        if (!TakeMarker()) {
            return;
        }
    }
    SetHealth(ok, error);
}

void CrashSafeStore::SetHealth(bool healthy, const QString& error) {
    const bool changed = healthy != healthy_ || (!healthy && error != lastError_);
    healthy_ = healthy;
    lastError_ = healthy ? QString() : error;
    if (changed) {
        emit HealthChanged(healthy_, lastError_);
    }
}

} // namespace protocol
