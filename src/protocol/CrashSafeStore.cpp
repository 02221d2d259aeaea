#include "CrashSafeStore.h"

#include "AtomicFile.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace Qt::Literals::StringLiterals;

namespace protocol {

namespace {

constexpr int kFormat = 1;
const QString kMarkerName = u"running.lock"_s;
const QString kRacePrefix = u"race-"_s;
const QString kRaceSuffix = u".json"_s;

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
    return s;
}

CrashSafeStore::CrashSafeStore(ProtocolModel& model, QString folder,
                               std::function<RaceState()> raceState, QObject* parent)
    : QObject(parent), model_(model), folder_(std::move(folder)), raceState_(std::move(raceState)) {
    connect(&model_, &ProtocolModel::protocolChanged, this, &CrashSafeStore::ScheduleWrite);
    // A reset or clear empties the model in one step: the old race is written while its
    // rows are still there, and what follows belongs to a new race.
    connect(&model_, &QAbstractItemModel::modelAboutToBeReset, this, &CrashSafeStore::Flush);
    connect(&model_, &QAbstractItemModel::modelReset, this, &CrashSafeStore::BeginRace);
}

CrashSafeStore::~CrashSafeStore() = default;

bool CrashSafeStore::Open() {
    if (!QDir().mkpath(folder_)) {
        return false;
    }
    const QString markerPath = QDir(folder_).filePath(kMarkerName);
    const bool markerLeft = QFile::exists(markerPath);
    marker_ = std::make_unique<QLockFile>(markerPath);
    // Only a dead owner makes the marker stale, however long a race has been running.
    marker_->setStaleLockTime(0);
    // A marker whose owner still runs belongs to another instance, not to a crash.
    previousUnclean_ = marker_->tryLock(0) && markerLeft;
    PruneOldRaces();
    currentFile_ = NewRaceFile();
    open_ = true;
    return true;
}

QStringList CrashSafeStore::RaceFiles() const {
    QDir dir(folder_);
    const QStringList names =
        dir.entryList({kRacePrefix + u"*"_s + kRaceSuffix}, QDir::Files, QDir::Time);
    QStringList paths;
    for (const QString& n : names) {
        paths.append(dir.filePath(n));
    }
    return paths;
}

void CrashSafeStore::PruneOldRaces() {
    const QStringList files = RaceFiles();
    for (qsizetype i = kKeptRaces; i < files.size(); ++i) {
        QFile::remove(files.at(i));
    }
}

QString CrashSafeStore::NewRaceFile() const {
    const QString stamp = QDateTime::currentDateTime().toString(u"yyyyMMdd-HHmmss-zzz"_s);
    const QString base =
        kRacePrefix + stamp + u"-"_s + QString::number(QCoreApplication::applicationPid());
    QString path = QDir(folder_).filePath(base + kRaceSuffix);
    for (int n = 2; QFile::exists(path) || path == currentFile_; ++n) {
        path = QDir(folder_).filePath(base + u"-"_s + QString::number(n) + kRaceSuffix);
    }
    return path;
}

std::optional<RaceSnapshot> CrashSafeStore::LastRace(QString* fileName) const {
    for (const QString& path : RaceFiles()) {
        if (path == currentFile_) {
            continue;
        }
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) {
            continue;
        }
        if (auto s = ParseSnapshot(f.readAll())) {
            if (fileName) {
                *fileName = path;
            }
            return s;
        }
    }
    return std::nullopt;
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
        Write();
    }
}

void CrashSafeStore::Flush() {
    WritePending();
}

void CrashSafeStore::Write() {
    pending_ = false;
    if (!open_) {
        return;
    }
    // A race that has nothing in it yet leaves no file behind.
    if (!fileCreated_ && !HasData(model_)) {
        return;
    }
    RaceSnapshot s;
    for (int r = 0; r < model_.RowCount(); ++r) {
        s.rows.append(model_.Row(r));
    }
    const RaceState state = raceState_ ? raceState_() : RaceState{};
    s.currentRow = state.currentRow;
    s.raceStarted = state.raceStarted;
    s.raceStartTick = state.raceStartTick;
    s.bootId = state.bootId;
    s.canSort = model_.canSort;
    if (WriteFileAtomically(currentFile_, SnapshotBytes(s), nullptr)) {
        fileCreated_ = true;
        ++writes_;
    }
}

void CrashSafeStore::BeginRace() {
    WritePending();
    if (!open_) {
        return;
    }
    currentFile_ = NewRaceFile();
    fileCreated_ = false;
}

void CrashSafeStore::Shutdown() {
    WritePending();
    if (marker_) {
        marker_->unlock();
    }
    open_ = false;
}

} // namespace protocol
