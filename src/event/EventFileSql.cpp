#include "EventFileSql.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QTimeZone>
#include <QVariant>
#include <array>

using namespace Qt::Literals::StringLiterals;

namespace event::sqlfile {

namespace {

// CreateSchema runs these in order. The last statement creates the only event row, whose id is
// pinned to 1 by its CHECK. WriteHeader and WriteRules update it with WHERE id = 1 and never
// insert it.
constexpr std::array<const char16_t*, 11> kSchema{{
    // Keyed tables without a separate row id: a commit touches one page less each.
    u"CREATE TABLE meta(key TEXT PRIMARY KEY, value TEXT NOT NULL) WITHOUT ROWID",
    u"CREATE TABLE event(id INTEGER PRIMARY KEY CHECK (id = 1), name TEXT NOT NULL, date TEXT,"
    u" place TEXT NOT NULL, organiser TEXT NOT NULL, counting INTEGER NOT NULL,"
    u" best_k INTEGER NOT NULL, missing_run INTEGER NOT NULL, tie_break INTEGER NOT NULL)",
    u"CREATE TABLE penalty_kinds(pos INTEGER PRIMARY KEY, name TEXT NOT NULL,"
    u" ms INTEGER NOT NULL)",
    u"CREATE TABLE classes(pos INTEGER PRIMARY KEY, name TEXT NOT NULL,"
    u" sort_order INTEGER NOT NULL)",
    u"CREATE TABLE crews(pos INTEGER PRIMARY KEY, nr TEXT NOT NULL, crew TEXT NOT NULL,"
    u" car TEXT NOT NULL, class_name TEXT NOT NULL)",
    u"CREATE TABLE runs(idx INTEGER PRIMARY KEY, name TEXT NOT NULL, kind INTEGER NOT NULL)",
    u"CREATE TABLE run_entries(run INTEGER NOT NULL, nr TEXT NOT NULL, pos INTEGER NOT NULL,"
    u" raw_ms INTEGER, penalties TEXT NOT NULL, status INTEGER NOT NULL, start_tick INTEGER,"
    u" finish_tick INTEGER, start_wall INTEGER, finish_wall INTEGER, PRIMARY KEY (run, nr))"
    u" WITHOUT ROWID",
    u"CREATE TABLE journal(seq INTEGER PRIMARY KEY, kind TEXT NOT NULL, run INTEGER NOT NULL,"
    u" nr TEXT NOT NULL, old_value TEXT NOT NULL, new_value TEXT NOT NULL, tick INTEGER,"
    u" wall_ms INTEGER NOT NULL, station_id TEXT NOT NULL, station_seq INTEGER,"
    u" who TEXT NOT NULL)",
    // The journal is the record of who changed which time: nothing may rewrite it.
    u"CREATE TRIGGER journal_no_update BEFORE UPDATE ON journal"
    u" BEGIN SELECT RAISE(ABORT, 'the journal is append-only'); END",
    u"CREATE TRIGGER journal_no_delete BEFORE DELETE ON journal"
    u" BEGIN SELECT RAISE(ABORT, 'the journal is append-only'); END",
    u"INSERT INTO event(id, name, date, place, organiser, counting, best_k, missing_run,"
    u" tie_break) VALUES (1, '', NULL, '', '', 1, 2, 0, 0)",
}};

// These are the eight tables HasSchema requires. The triggers and the event row are not checked.
constexpr std::array<const char16_t*, 8> kTables{{u"meta", u"event", u"penalty_kinds", u"classes",
                                                  u"crews", u"runs", u"run_entries", u"journal"}};

// Always returns false, so callers can write "exec() || Fail(...)" and return the result.
bool Fail(const QSqlQuery& query, QString* error) {
    if (error) {
        *error = query.lastError().text();
    }
    return false;
}

bool Prepare(QSqlQuery& query, const QString& sql, QString* error) {
    return query.prepare(sql) || Fail(query, error);
}

// A null text would be stored as NULL, which the columns refuse.
QVariant Text(const QString& text) {
    // An empty but non-null text passes unchanged.
    return text.isNull() ? QVariant(u""_s) : QVariant(text);
}

// An empty optional becomes a typed null of LongLong, stored as NULL. A value is widened to 64
// bits.
QVariant OptionalInt(const std::optional<std::int32_t>& value) {
    return value ? QVariant(static_cast<qlonglong>(*value))
                 : QVariant(QMetaType(QMetaType::LongLong));
}

// An invalid time is stored as NULL, and a valid one as milliseconds since the epoch.
QVariant WallMs(const QDateTime& time) {
    return time.isValid() ? QVariant(time.toMSecsSinceEpoch())
                          : QVariant(QMetaType(QMetaType::LongLong));
}

QDateTime WallFrom(const QVariant& value) {
    return value.isNull() ? QDateTime() : QDateTime::fromMSecsSinceEpoch(value.toLongLong());
}

// NULL gives an empty optional. Any other value is cut to 32 bits by the cast.
std::optional<std::int32_t> OptionalIntFrom(const QVariant& value) {
    if (value.isNull()) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(value.toLongLong());
}

// Joins the counts with commas: {0, 2, 1} gives "0,2,1", and an empty vector gives "".
QString PenaltyText(const std::vector<int>& counts) {
    QStringList parts;
    for (int count : counts) {
        parts << QString::number(count);
    }
    return parts.join(u',');
}

// The inverse of PenaltyText. "" gives an empty vector and "3,0" gives {3, 0}. "1,,2" fails on the
// empty part and "-1" on the sign, and both return nullopt.
std::optional<std::vector<int>> PenaltiesFrom(const QString& text) {
    std::vector<int> counts;
    if (text.isEmpty()) {
        return counts;
    }
    for (const QString& number : text.split(u',')) {
        bool ok = false;
        const int count = number.toInt(&ok);
        if (!ok || count < 0) {
            return std::nullopt;
        }
        counts.push_back(count);
    }
    return counts;
}

// Writes a whole run's entries with pos counted from 0 in vector order. The bind calls follow the
// column list exactly, and the prepared query is reused for every row.
bool InsertEntryRows(QSqlDatabase& db, int run, const std::vector<RunEntry>& entries,
                     QString* error) {
    QSqlQuery query(db);
    if (!Prepare(query,
                 u"INSERT INTO run_entries(run, nr, pos, raw_ms, penalties, status, start_tick,"
                 u" finish_tick, start_wall, finish_wall) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"_s,
                 error)) {
        return false;
    }
    int pos = 0;
    for (const RunEntry& entry : entries) {
        query.addBindValue(run);
        query.addBindValue(Text(entry.nr));
        query.addBindValue(pos++);
        query.addBindValue(OptionalInt(entry.rawMs));
        query.addBindValue(Text(PenaltyText(entry.penaltyCounts)));
        query.addBindValue(static_cast<int>(entry.status));
        query.addBindValue(OptionalInt(entry.startTick));
        query.addBindValue(OptionalInt(entry.finishTick));
        query.addBindValue(WallMs(entry.startWall));
        query.addBindValue(WallMs(entry.finishWall));
        if (!query.exec()) {
            return Fail(query, error);
        }
    }
    return true;
}

// Accepts only 0 to last. With last 2, the values 0, 1 and 2 pass, while 3, -1 or a non-number
// give nullopt.
template <typename Enum> std::optional<Enum> EnumFrom(const QVariant& value, int last) {
    bool ok = false;
    const int number = value.toInt(&ok);
    if (!ok || number < 0 || number > last) {
        return std::nullopt;
    }
    return static_cast<Enum>(number);
}

// Reads every row of a query, handing each to read; false when the query fails or read
// refuses a row.
template <typename Read>
bool ReadRows(QSqlDatabase& db, const QString& sql, QString* error, Read read) {
    QSqlQuery query(db);
    // After the loop, lastError is checked, because next() returns false on an error as well as at
    // the end of the rows.
    query.setForwardOnly(true);
    if (!query.exec(sql)) {
        return Fail(query, error);
    }
    while (query.next()) {
        if (!read(query)) {
            if (error) {
                *error = u"unexpected value in: %1"_s.arg(sql);
            }
            return false;
        }
    }
    if (query.lastError().isValid()) {
        return Fail(query, error);
    }
    return true;
}

} // namespace

// firstValue gets column 0 of the first row, and is left unchanged when the statement yields no
// row.
bool Exec(QSqlDatabase& db, const QString& sql, QString* error, QString* firstValue) {
    QSqlQuery query(db);
    if (!query.exec(sql)) {
        return Fail(query, error);
    }
    if (firstValue && query.next()) {
        *firstValue = query.value(0).toString();
    }
    return true;
}

namespace {

// Empties a table of numbered rows and fills it again in the order given: `bind` adds
// one item's values after its position.
template <typename Item, typename Bind>
bool ReplaceRows(QSqlDatabase& db, const QString& table, const QString& insertSql,
                 const std::vector<Item>& items, Bind bind, QString* error) {
    // The table is emptied first, so a shorter list leaves no stale rows. An empty list leaves the
    // table empty.
    if (!Exec(db, u"DELETE FROM "_s + table, error)) {
        return false;
    }
    QSqlQuery insert(db);
    if (!Prepare(insert, insertSql, error)) {
        return false;
    }
    int pos = 0;
    for (const Item& item : items) {
        // pos runs from 0, and bind must add the remaining columns in the order of insertSql.
        insert.addBindValue(pos++);
        bind(insert, item);
        if (!insert.exec()) {
            return Fail(insert, error);
        }
    }
    return true;
}

} // namespace

bool CreateSchema(QSqlDatabase& db, QString* error) {
    for (const char16_t* sql : kSchema) {
        if (!Exec(db, QString::fromUtf16(sql), error)) {
            return false;
        }
    }
    return Exec(db, u"PRAGMA application_id = %1"_s.arg(kApplicationId), error) &&
           Exec(db, u"PRAGMA user_version = %1"_s.arg(kSchemaVersion), error);
}

// A failing query means no schema. Extra tables are allowed, and only the eight listed ones must
// exist.
bool HasSchema(QSqlDatabase& db) {
    QSqlQuery query(db);
    if (!query.exec(u"SELECT name FROM sqlite_master WHERE type = 'table'"_s)) {
        return false;
    }
    QStringList names;
    while (query.next()) {
        names << query.value(0).toString();
    }
    for (const char16_t* table : kTables) {
        if (!names.contains(QString::fromUtf16(table))) {
            return false;
        }
    }
    return true;
}

// Writes everything into a freshly created schema. Runs and journal rows are inserted without
// conflict handling, so rows already present would fail. Runs get idx 0, 1, 2 … in vector order,
// and the race grid is written only when it is not empty.
bool WriteContent(QSqlDatabase& db, const EventFileContent& content, QString* error) {
    const Event& event = content.event;
    if (!WriteHeader(db, event, error) || !WriteRules(db, event.rules, error) ||
        !WriteClasses(db, event.classes, error) || !WriteCrews(db, event.crews, error)) {
        return false;
    }
    for (std::size_t i = 0; i < event.runs.size(); ++i) {
        if (!InsertRun(db, static_cast<int>(i), event.runs[i], error)) {
            return false;
        }
    }
    for (const JournalEntry& entry : content.journal) {
        if (!InsertJournal(db, entry, error)) {
            return false;
        }
    }
    return WritePublication(db, content.publication, error) &&
           WriteLastSeq(db, content.lastSeq, error) &&
           (content.raceGrid.isEmpty() || WriteRaceGrid(db, content.raceGrid, error));
}

bool WriteHeader(QSqlDatabase& db, const Event& event, QString* error) {
    QSqlQuery query(db);
    if (!Prepare(query,
                 u"UPDATE event SET name = ?, date = ?, place = ?, organiser = ? WHERE id = 1"_s,
                 error)) {
        return false;
    }
    query.addBindValue(Text(event.name));
    // The date is stored as ISO text (yyyy-MM-dd), and an invalid date as NULL, which the date
    // column allows.
    query.addBindValue(event.date.isValid() ? QVariant(event.date.toString(Qt::ISODate))
                                            : QVariant(QMetaType(QMetaType::QString)));
    query.addBindValue(Text(event.place));
    query.addBindValue(Text(event.organiser));
    return query.exec() || Fail(query, error);
}

bool WriteRules(QSqlDatabase& db, const Rules& rules, QString* error) {
    QSqlQuery query(db);
    if (!Prepare(query,
                 u"UPDATE event SET counting = ?, best_k = ?, missing_run = ?, tie_break = ?"
                 u" WHERE id = 1"_s,
                 error)) {
        return false;
    }
    // Enums are stored as their integer values, which ReadContent range-checks with EnumFrom.
    query.addBindValue(static_cast<int>(rules.counting));
    query.addBindValue(rules.bestK);
    query.addBindValue(static_cast<int>(rules.missingRun));
    query.addBindValue(static_cast<int>(rules.tieBreak));
    if (!query.exec()) {
        return Fail(query, error);
    }
    // The penalty kinds belong to the rules, so the whole list is replaced in the same call.
    return ReplaceRows(
        db, u"penalty_kinds"_s, u"INSERT INTO penalty_kinds(pos, name, ms) VALUES (?, ?, ?)"_s,
        rules.penalties,
        [](QSqlQuery& q, const PenaltyKind& kind) {
            q.addBindValue(Text(kind.name));
            q.addBindValue(kind.ms);
        },
        error);
}

bool WriteClasses(QSqlDatabase& db, const std::vector<ClassDef>& classes, QString* error) {
    return ReplaceRows(
        db, u"classes"_s, u"INSERT INTO classes(pos, name, sort_order) VALUES (?, ?, ?)"_s, classes,
        [](QSqlQuery& q, const ClassDef& def) {
            q.addBindValue(Text(def.name));
            q.addBindValue(def.order);
        },
        error);
}

bool WriteCrews(QSqlDatabase& db, const std::vector<Crew>& crews, QString* error) {
    return ReplaceRows(
        db, u"crews"_s,
        u"INSERT INTO crews(pos, nr, crew, car, class_name) VALUES (?, ?, ?, ?, ?)"_s, crews,
        [](QSqlQuery& q, const Crew& crew) {
            q.addBindValue(Text(crew.nr));
            q.addBindValue(Text(crew.crew));
            q.addBindValue(Text(crew.car));
            q.addBindValue(Text(crew.className));
        },
        error);
}

bool InsertRun(QSqlDatabase& db, int index, const Run& run, QString* error) {
    QSqlQuery insert(db);
    // Fails if a run with this idx already exists, because idx is the primary key. The run's
    // entries follow with pos from 0.
    if (!Prepare(insert, u"INSERT INTO runs(idx, name, kind) VALUES (?, ?, ?)"_s, error)) {
        return false;
    }
    insert.addBindValue(index);
    insert.addBindValue(Text(run.name));
    insert.addBindValue(static_cast<int>(run.kind));
    return (insert.exec() || Fail(insert, error)) && InsertEntryRows(db, index, run.entries, error);
}

// When no run has this idx, nothing is updated and the call still succeeds.
bool RenameRun(QSqlDatabase& db, int index, const QString& name, QString* error) {
    QSqlQuery query(db);
    if (!Prepare(query, u"UPDATE runs SET name = ? WHERE idx = ?"_s, error)) {
        return false;
    }
    query.addBindValue(Text(name));
    query.addBindValue(index);
    return query.exec() || Fail(query, error);
}

bool UpsertEntry(QSqlDatabase& db, int run, const RunEntry& entry, QString* error) {
    QSqlQuery query(db);
    // A new Nr. gets the run's highest pos plus 1, or 0 for the first entry through COALESCE(-1) +
    // 1. On conflict, pos and nr stay untouched, so an entry keeps its place. For example, with
    // pos 0 to 2 taken, a new Nr. gets 3, while a known Nr. keeps its pos and only its times and
    // status change.
    if (!Prepare(query,
                 u"INSERT INTO run_entries(run, nr, pos, raw_ms, penalties, status, start_tick,"
                 u" finish_tick, start_wall, finish_wall) VALUES (?, ?,"
                 u" (SELECT COALESCE(MAX(pos), -1) + 1 FROM run_entries WHERE run = ?),"
                 u" ?, ?, ?, ?, ?, ?, ?)"
                 u" ON CONFLICT(run, nr) DO UPDATE SET raw_ms = excluded.raw_ms,"
                 u" penalties = excluded.penalties, status = excluded.status,"
                 u" start_tick = excluded.start_tick, finish_tick = excluded.finish_tick,"
                 u" start_wall = excluded.start_wall, finish_wall = excluded.finish_wall"_s,
                 error)) {
        return false;
    }
    query.addBindValue(run);
    query.addBindValue(Text(entry.nr));
    // The run is bound a second time, for the pos subquery's placeholder.
    query.addBindValue(run);
    query.addBindValue(OptionalInt(entry.rawMs));
    query.addBindValue(Text(PenaltyText(entry.penaltyCounts)));
    query.addBindValue(static_cast<int>(entry.status));
    query.addBindValue(OptionalInt(entry.startTick));
    query.addBindValue(OptionalInt(entry.finishTick));
    query.addBindValue(WallMs(entry.startWall));
    query.addBindValue(WallMs(entry.finishWall));
    return query.exec() || Fail(query, error);
}

bool InsertJournal(QSqlDatabase& db, const JournalEntry& entry, QString* error) {
    QSqlQuery query(db);
    if (!Prepare(query,
                 u"INSERT INTO journal(seq, kind, run, nr, old_value, new_value, tick, wall_ms,"
                 u" station_id, station_seq, who) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"_s,
                 error)) {
        return false;
    }
    query.addBindValue(static_cast<qlonglong>(entry.seq));
    // The kind is stored by name, and ReadContent turns it back with JournalKindFromName.
    query.addBindValue(JournalKindName(entry.kind));
    query.addBindValue(entry.run);
    query.addBindValue(Text(entry.nr));
    query.addBindValue(Text(entry.oldValue));
    query.addBindValue(Text(entry.newValue));
    query.addBindValue(OptionalInt(entry.tick));
    query.addBindValue(static_cast<qlonglong>(entry.wallMs));
    query.addBindValue(Text(entry.stationId));
    query.addBindValue(entry.stationSeq ? QVariant(static_cast<qlonglong>(*entry.stationSeq))
                                        : QVariant(QMetaType(QMetaType::LongLong)));
    query.addBindValue(Text(entry.who));
    return query.exec() || Fail(query, error);
}

bool WritePublication(QSqlDatabase& db, const std::optional<Publication>& publication,
                      QString* error) {
    // Both keys are deleted first. An empty optional therefore clears the publication, and a
    // present one is written as two fresh rows.
    if (!Exec(db, u"DELETE FROM meta WHERE key IN ('published_official', 'published_at')"_s,
              error)) {
        return false;
    }
    if (!publication) {
        return true;
    }
    QSqlQuery query(db);
    if (!Prepare(query, u"INSERT INTO meta(key, value) VALUES (?, ?), (?, ?)"_s, error)) {
        return false;
    }
    query.addBindValue(u"published_official"_s);
    query.addBindValue(publication->official ? u"1"_s : u"0"_s);
    query.addBindValue(u"published_at"_s);
    // An invalid time is stored as an empty text, which ReadContent reads back as a publication
    // without a time.
    query.addBindValue(Text(publication->at.isValid()
                                ? QString::number(publication->at.toMSecsSinceEpoch())
                                : QString()));
    return query.exec() || Fail(query, error);
}

bool WriteLastSeq(QSqlDatabase& db, std::uint64_t seq, QString* error) {
    QSqlQuery query(db);
    if (!Prepare(query,
                 u"INSERT INTO meta(key, value) VALUES ('last_seq', ?)"
                 u" ON CONFLICT(key) DO UPDATE SET value = excluded.value"_s,
                 error)) {
        return false;
    }
    // Stored as decimal text and read back with toULongLong.
    query.addBindValue(QString::number(seq));
    return query.exec() || Fail(query, error);
}

bool WriteRaceGrid(QSqlDatabase& db, const QString& grid, QString* error) {
    QSqlQuery query(db);
    if (!Prepare(query,
                 u"INSERT INTO meta(key, value) VALUES ('race_grid', ?)"
                 u" ON CONFLICT(key) DO UPDATE SET value = excluded.value"_s,
                 error)) {
        return false;
    }
    query.addBindValue(Text(grid));
    return query.exec() || Fail(query, error);
}

// The reads are chained with &&, so the first failing query or refused row ends the whole read
// with nullopt. Runs are read before entries so that each entry's run can be checked against them.
std::optional<EventFileContent> ReadContent(QSqlDatabase& db, QString* error) {
    EventFileContent content;
    Event& event = content.event;
    int headerRows = 0;
    std::optional<bool> official;
    std::optional<QString> publishedAt;
    bool ok =
        ReadRows(db,
                 u"SELECT name, date, place, organiser, counting, best_k, missing_run, tie_break"
                 u" FROM event"_s,
                 error,
                 [&](const QSqlQuery& q) {
                     // The rows are counted here and checked after every read: exactly one event
                     // row is accepted.
                     ++headerRows;
                     event.name = q.value(0).toString();
                     if (!q.value(1).isNull()) {
                         // A non-null date that is not valid ISO text refuses the row.
                         event.date = QDate::fromString(q.value(1).toString(), Qt::ISODate);
                         if (!event.date.isValid()) {
                             return false;
                         }
                     }
                     event.place = q.value(2).toString();
                     event.organiser = q.value(3).toString();
                     // Counting is accepted from 0 to 2. Missing-run and tie-break values are
                     // accepted as 0 or 1.
                     const auto counting = EnumFrom<Counting>(q.value(4), 2);
                     const auto missing = EnumFrom<MissingRun>(q.value(6), 1);
                     const auto tieBreak = EnumFrom<TieBreak>(q.value(7), 1);
                     if (!counting || !missing || !tieBreak) {
                         return false;
                     }
                     event.rules.counting = *counting;
                     event.rules.bestK = q.value(5).toInt();
                     event.rules.missingRun = *missing;
                     event.rules.tieBreak = *tieBreak;
                     // Clears the penalties so that only the rows of penalty_kinds fill them.
                     event.rules.penalties.clear();
                     return true;
                 }) &&
        ReadRows(db, u"SELECT name, ms FROM penalty_kinds ORDER BY pos"_s, error,
                 [&](const QSqlQuery& q) {
                     event.rules.penalties.push_back(
                         PenaltyKind{q.value(0).toString(), q.value(1).toInt()});
                     return true;
                 }) &&
        ReadRows(db, u"SELECT name, sort_order FROM classes ORDER BY pos"_s, error,
                 [&](const QSqlQuery& q) {
                     event.classes.push_back(ClassDef{q.value(0).toString(), q.value(1).toInt()});
                     return true;
                 }) &&
        ReadRows(db, u"SELECT nr, crew, car, class_name FROM crews ORDER BY pos"_s, error,
                 [&](const QSqlQuery& q) {
                     event.crews.push_back(Crew{q.value(0).toString(), q.value(1).toString(),
                                                q.value(2).toString(), q.value(3).toString()});
                     return true;
                 }) &&
        ReadRows(db, u"SELECT idx, name, kind FROM runs ORDER BY idx"_s, error,
                 [&](const QSqlQuery& q) {
                     // For example, idx 0, 1, 3 fails on the third row, because 3 differs from the
                     // two runs loaded so far.
                     const auto kind = EnumFrom<RunKind>(q.value(2), 1);
                     // Runs are numbered from 0 without gaps.
                     if (!kind ||
                         q.value(0).toLongLong() != static_cast<qlonglong>(event.runs.size())) {
                         return false;
                     }
                     event.runs.push_back(Run{q.value(1).toString(), *kind, {}});
                     return true;
                 }) &&
        ReadRows(db,
                 u"SELECT run, nr, raw_ms, penalties, status, start_tick, finish_tick,"
                 u" start_wall, finish_wall FROM run_entries ORDER BY run, pos"_s,
                 error,
                 [&](const QSqlQuery& q) {
                     // An entry must name a run that is already loaded. The ORDER BY returns
                     // entries in their stored pos order.
                     const qlonglong run = q.value(0).toLongLong();
                     const auto penalties = PenaltiesFrom(q.value(3).toString());
                     // Entry status is accepted from 0 to 4.
                     const auto status = EnumFrom<RunStatus>(q.value(4), 4);
                     if (run < 0 || run >= static_cast<qlonglong>(event.runs.size()) ||
                         !penalties || !status) {
                         return false;
                     }
                     RunEntry entry;
                     entry.nr = q.value(1).toString();
                     entry.rawMs = OptionalIntFrom(q.value(2));
                     entry.penaltyCounts = *penalties;
                     entry.status = *status;
                     entry.startTick = OptionalIntFrom(q.value(5));
                     entry.finishTick = OptionalIntFrom(q.value(6));
                     entry.startWall = WallFrom(q.value(7));
                     entry.finishWall = WallFrom(q.value(8));
                     event.runs[static_cast<std::size_t>(run)].entries.push_back(entry);
                     return true;
                 }) &&
        ReadRows(db,
                 u"SELECT seq, kind, run, nr, old_value, new_value, tick, wall_ms, station_id,"
                 u" station_seq, who FROM journal ORDER BY seq"_s,
                 error,
                 [&](const QSqlQuery& q) {
                     // A kind name that is not known refuses the whole read.
                     const auto kind = JournalKindFromName(q.value(1).toString());
                     if (!kind) {
                         return false;
                     }
                     JournalEntry entry;
                     entry.seq = static_cast<std::uint64_t>(q.value(0).toLongLong());
                     entry.kind = *kind;
                     entry.run = q.value(2).toInt();
                     entry.nr = q.value(3).toString();
                     entry.oldValue = q.value(4).toString();
                     entry.newValue = q.value(5).toString();
                     entry.tick = OptionalIntFrom(q.value(6));
                     entry.wallMs = q.value(7).toLongLong();
                     entry.stationId = q.value(8).toString();
                     if (!q.value(9).isNull()) {
                         entry.stationSeq = static_cast<std::uint64_t>(q.value(9).toLongLong());
                     }
                     entry.who = q.value(10).toString();
                     content.journal.push_back(entry);
                     return true;
                 }) &&
        ReadRows(db, u"SELECT key, value FROM meta"_s, error, [&](const QSqlQuery& q) {
            const QString key = q.value(0).toString();
            const QString value = q.value(1).toString();
            bool number = true;
            if (key == u"last_seq"_s) {
                content.lastSeq = value.toULongLong(&number);
            } else if (key == u"published_official"_s) {
                // Only the exact text "1" counts as official, and any other text gives false.
                official = value == u"1"_s;
            } else if (key == u"published_at"_s) {
                publishedAt = value;
            } else if (key == u"race_grid"_s) {
                content.raceGrid = value;
            }
            return number;
        });
    if (!ok) {
        return std::nullopt;
    }
    // A journal seq above last_seq is inconsistent. The journal is ordered by seq, so back() holds
    // the highest: a highest seq of 12 with last_seq 10 is refused.
    if (headerRows != 1 ||
        (!content.journal.empty() && content.journal.back().seq > content.lastSeq)) {
        if (error) {
            *error = u"inconsistent tables"_s;
        }
        return std::nullopt;
    }
    // A publication exists only if published_official was stored, and published_at alone is
    // ignored. An empty published_at leaves the time invalid.
    if (official) {
        Publication publication{*official, {}};
        if (publishedAt && !publishedAt->isEmpty()) {
            publication.at = QDateTime::fromMSecsSinceEpoch(publishedAt->toLongLong());
        }
        content.publication = publication;
    }
    return content;
}

} // namespace event::sqlfile
