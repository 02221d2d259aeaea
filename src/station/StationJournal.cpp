/*
 * Stores one event's impulses and their acknowledgments by peers in SQLite, using a uniquely named
 * Qt connection for each instance. Add inserts by (event, station, seq) and tells a repeat from a
 * conflicting impulse by comparing it with the stored payload. Impulses replays everything in
 * insertion order, and Unacked lists this station's own impulses that still lack acknowledgments,
 * using the acks that MarkAcked records. Failures are kept in error_ rather than thrown.
 */
#include "StationJournal.h"

#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

using namespace Qt::StringLiterals;

namespace station {

namespace {

// The kind column is only informational; the payload carries the whole impulse. Enum values not
// listed here give an empty string.
QString KindText(ImpulseKind kind) {
    switch (kind) {
    case ImpulseKind::Start:
        return u"start"_s;
    case ImpulseKind::Stop:
        return u"stop"_s;
    case ImpulseKind::Correction:
        return u"correction"_s;
    }
    return {};
}

} // namespace

// A UUID in the connection name lets several journals, even on the same file, coexist, and lets
// the destructor remove exactly its own connection.
StationJournal::StationJournal(QString path, QString eventId)
    : connection_(u"station-journal-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces)),
      eventId_(std::move(eventId)) {
    QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, connection_);
    db.setDatabaseName(path);
    if (!db.open()) {
        error_ = db.lastError().text();
        return;
    }
    // The chain stops at the first failing statement, leaving open_ false and error_ set. WAL with
    // synchronous FULL syncs each commit to disk before the insert returns.
    open_ = Exec(u"PRAGMA journal_mode=WAL"_s) && Exec(u"PRAGMA synchronous=FULL"_s) &&
            Exec(u"CREATE TABLE IF NOT EXISTS station_impulses ("
                 "event TEXT NOT NULL, station TEXT NOT NULL, seq INTEGER NOT NULL, "
                 "own INTEGER NOT NULL, kind TEXT NOT NULL, wall_ms INTEGER NOT NULL, "
                 "payload BLOB NOT NULL, journaled_at INTEGER NOT NULL, "
                 "PRIMARY KEY (event, station, seq))"_s) &&
            Exec(u"CREATE TABLE IF NOT EXISTS station_acks ("
                 "event TEXT NOT NULL, station TEXT NOT NULL, seq INTEGER NOT NULL, "
                 "peer TEXT NOT NULL, PRIMARY KEY (event, station, seq, peer))"_s);
}

StationJournal::~StationJournal() {
    {
        QSqlDatabase db = QSqlDatabase::database(connection_, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(connection_);
}

bool StationJournal::Exec(const QString& sql) {
    QSqlQuery query(QSqlDatabase::database(connection_, false));
    if (!query.exec(sql)) {
        error_ = query.lastError().text();
        return false;
    }
    return true;
}

// own marks impulses stamped by this station; only those are returned by Unacked. When the
// database is not open, Add always reports Failed.
IStationJournal::Append StationJournal::Add(const Impulse& impulse, bool own) {
    if (!open_) {
        return Append::Failed;
    }
    QSqlQuery query(QSqlDatabase::database(connection_, false));
    query.prepare(u"INSERT OR IGNORE INTO station_impulses "
                  "(event, station, seq, own, kind, wall_ms, payload, journaled_at) "
                  "VALUES (?, ?, ?, ?, ?, ?, ?, ?)"_s);
    query.addBindValue(eventId_);
    query.addBindValue(impulse.stationId);
    query.addBindValue(static_cast<qint64>(impulse.seq));
    query.addBindValue(own ? 1 : 0);
    query.addBindValue(KindText(impulse.kind));
    query.addBindValue(static_cast<qint64>(impulse.wallMs));
    query.addBindValue(EncodeImpulse(impulse));
    query.addBindValue(QDateTime::currentMSecsSinceEpoch());
    if (!query.exec()) {
        error_ = query.lastError().text();
        return Append::Failed;
    }
    // One affected row means a new impulse. Zero means the key already existed, so the stored
    // payload is compared with the new impulse.
    if (query.numRowsAffected() == 1) {
        return Append::Added;
    }
    QSqlQuery stored(QSqlDatabase::database(connection_, false));
    stored.prepare(u"SELECT payload FROM station_impulses WHERE event = ? AND station = ? AND "
                   "seq = ?"_s);
    stored.addBindValue(eventId_);
    stored.addBindValue(impulse.stationId);
    stored.addBindValue(static_cast<qint64>(impulse.seq));
    if (!stored.exec() || !stored.next()) {
        error_ = stored.lastError().text();
        return Append::Failed;
    }
    const auto known = ParseImpulse(stored.value(0).toByteArray(), eventId_);
    // An equal impulse is a Duplicate; a different or unparsable payload under the same key is a
    // Conflict.
    return known.value && *known.value == impulse ? Append::Duplicate : Append::Conflict;
}

// MAX over no rows is NULL, which reads as 0. An error also gives 0, with error_ set.
std::int64_t StationJournal::LastSeq(const QString& station) const {
    QSqlQuery query(QSqlDatabase::database(connection_, false));
    query.prepare(u"SELECT MAX(seq) FROM station_impulses WHERE event = ? AND station = ?"_s);
    query.addBindValue(eventId_);
    query.addBindValue(station);
    if (!query.exec() || !query.next()) {
        error_ = query.lastError().text();
        return 0;
    }
    return query.value(0).toLongLong();
}

// Rowid order is insertion order. Payloads that fail to parse are silently skipped.
std::vector<Impulse> StationJournal::Impulses() const {
    std::vector<Impulse> impulses;
    QSqlQuery query(QSqlDatabase::database(connection_, false));
    query.prepare(u"SELECT payload FROM station_impulses WHERE event = ? ORDER BY rowid"_s);
    query.addBindValue(eventId_);
    if (!query.exec()) {
        error_ = query.lastError().text();
        return impulses;
    }
    while (query.next()) {
        const auto parsed = ParseImpulse(query.value(0).toByteArray(), eventId_);
        if (parsed.value) {
            impulses.push_back(*parsed.value);
        }
    }
    return impulses;
}

// The primary key makes repeated acks from the same peer harmless.
void StationJournal::MarkAcked(const QString& station, std::int64_t seq, const QString& peer) {
    QSqlQuery query(QSqlDatabase::database(connection_, false));
    query.prepare(u"INSERT OR IGNORE INTO station_acks (event, station, seq, peer) "
                  "VALUES (?, ?, ?, ?)"_s);
    query.addBindValue(eventId_);
    query.addBindValue(station);
    query.addBindValue(static_cast<qint64>(seq));
    query.addBindValue(peer);
    if (!query.exec()) {
        error_ = query.lastError().text();
    }
}

// With no peers, any single ack removes an impulse from the list. Otherwise an impulse stays until
// every listed peer has acked it. Example: with peers B and C and only B acked, the count is 1 <
// 2, so the impulse is returned.
std::vector<Impulse> StationJournal::Unacked(const QStringList& peers) const {
    std::vector<Impulse> impulses;
    QSqlQuery query(QSqlDatabase::database(connection_, false));
    QString sql = u"SELECT payload FROM station_impulses i WHERE i.event = ? AND i.own = 1 AND "_s;
    if (peers.isEmpty()) {
        sql += u"NOT EXISTS (SELECT 1 FROM station_acks a WHERE a.event = i.event AND "
               "a.station = i.station AND a.seq = i.seq)"_s;
    } else {
        QStringList marks;
        for (qsizetype i = 0; i < peers.size(); ++i) {
            marks << u"?"_s;
        }
        sql += u"(SELECT COUNT(DISTINCT a.peer) FROM station_acks a WHERE a.event = i.event "
               "AND a.station = i.station AND a.seq = i.seq AND a.peer IN (%1)) < ?"_s.arg(
                   marks.join(u", "_s));
    }
    sql += u" ORDER BY i.seq"_s;
    query.prepare(sql);
    // Values are bound in placeholder order: the event, then each peer for the IN list, then the
    // count to compare with.
    query.addBindValue(eventId_);
    for (const QString& peer : peers) {
        query.addBindValue(peer);
    }
    if (!peers.isEmpty()) {
        query.addBindValue(static_cast<qint64>(peers.size()));
    }
    if (!query.exec()) {
        error_ = query.lastError().text();
        return impulses;
    }
    while (query.next()) {
        const auto parsed = ParseImpulse(query.value(0).toByteArray(), eventId_);
        if (parsed.value) {
            impulses.push_back(*parsed.value);
        }
    }
    return impulses;
}

} // namespace station
