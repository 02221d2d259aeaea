#pragma once

#include "EventFileTypes.h"

#include <QSqlDatabase>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

// The tables of an event file and the statements that read and write them. Every function
// works inside the caller's transaction and reports the database's error text on failure.
namespace event::sqlfile {

// "CHEV" in the file's header: the mark of an event file among SQLite files.
inline constexpr std::int32_t kApplicationId = 0x43484556;
// The layout of the tables below; a file with a higher number was written by a newer
// program and is not opened.
inline constexpr int kSchemaVersion = 1;

// Runs one statement; with firstValue, the first column of its first row (left as it was
// when there is none).
bool Exec(QSqlDatabase& db, const QString& sql, QString* error, QString* firstValue = nullptr);

// Tables, triggers and the header marks of a new, empty file.
bool CreateSchema(QSqlDatabase& db, QString* error);
// Whether every table this version needs is there.
bool HasSchema(QSqlDatabase& db);

// The whole content into a file that has the schema and no rows.
bool WriteContent(QSqlDatabase& db, const EventFileContent& content, QString* error);
// The whole content; nullopt with error set when a table cannot be read or holds values
// this version never writes.
std::optional<EventFileContent> ReadContent(QSqlDatabase& db, QString* error);

bool WriteHeader(QSqlDatabase& db, const Event& event, QString* error);
bool WriteRules(QSqlDatabase& db, const Rules& rules, QString* error);
bool WriteClasses(QSqlDatabase& db, const std::vector<ClassDef>& classes, QString* error);
bool WriteCrews(QSqlDatabase& db, const std::vector<Crew>& crews, QString* error);
bool InsertRun(QSqlDatabase& db, int index, const Run& run, QString* error);
bool RenameRun(QSqlDatabase& db, int index, const QString& name, QString* error);
// Replaces the entry of the same Nr. in the run, keeping its place, or adds it at the end.
bool UpsertEntry(QSqlDatabase& db, int run, const RunEntry& entry, QString* error);
bool InsertJournal(QSqlDatabase& db, const JournalEntry& entry, QString* error);
bool WritePublication(QSqlDatabase& db, const std::optional<Publication>& publication,
                      QString* error);
bool WriteLastSeq(QSqlDatabase& db, std::uint64_t seq, QString* error);
// The plain race's grid (replacing the one before).
bool WriteRaceGrid(QSqlDatabase& db, const QString& grid, QString* error);

} // namespace event::sqlfile
