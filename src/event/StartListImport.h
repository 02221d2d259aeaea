#pragma once

#include "EventTypes.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace event {

// A start list as a club has it: row 0 the column titles, the rows below one crew each.
// Rows may be shorter than the title row; a missing cell is blank.
using Table = QList<QStringList>;

// Text files larger than this are not start lists.
constexpr qint64 kMaxStartListFileSize = 16LL * 1024 * 1024;

// The separator of a text list, decided by its first lines: the one of TAB, ";" and ","
// that most of them contain outside quotes (TAB before ";" before "," when equal). A list
// with none of them has one column (TAB is returned).
QChar DetectSeparator(const QString& text);

// A text list into cells. The bytes are UTF-16 with its byte-order mark, UTF-8 (with or
// without mark) or else Windows-1252. A cell in double quotes may hold separators, line
// ends and doubled quotes; cells are trimmed and cut to protocol::kMaxCellLength
// (shortenedCells, may be null, tells how many). Empty lines at the end are dropped, those
// in between kept as empty rows, so that row numbers stay those of the file. Binary
// content (a NUL character) is refused.
std::optional<Table> ParseTextTable(const QByteArray& bytes, QString* error,
                                    int* shortenedCells = nullptr);
// The same for a file; refuses files over kMaxStartListFileSize.
std::optional<Table> ReadTextTable(const QString& path, QString* error,
                                   int* shortenedCells = nullptr);

// Which column of the file (0-based) feeds which part of a crew; -1: none.
struct ColumnMapping {
    int nr = -1;
    int driverName = -1;
    int driverFirstName = -1;
    int coDriverName = -1;
    int coDriverFirstName = -1;
    int car = -1;
    int className = -1;
    bool operator==(const ColumnMapping&) const = default;
};

// The titles of a table (row 0), as many as its widest row has cells.
QStringList ColumnTitles(const Table& table);
// The mapping the titles suggest: the usual German titles and some common ones, case
// and a trailing dot or colon ignored. Each column feeds at most one target.
ColumnMapping GuessMapping(const QStringList& titles);

// A mapping remembered for files with these titles: the key does not change with case or
// surrounding blanks of a title, and is safe as a QSettings key.
QString MappingKey(const QStringList& titles);
QString MappingToString(const ColumnMapping& mapping);
// nullopt for a text MappingToString did not write.
std::optional<ColumnMapping> MappingFromString(const QString& text);
// A mapping whose columns all lie inside a table of `columns` columns.
bool MappingFits(const ColumnMapping& mapping, int columns);

struct ImportProblem {
    enum class Kind {
        // Nothing can be imported until the file or the mapping is changed.
        Error,
        // Imported only when the operator says so (the text says what happens then).
        Confirm,
        // For information; the import goes ahead as shown.
        Note,
    };
    Kind kind = Kind::Error;
    QString text;
    bool operator==(const ImportProblem&) const = default;
};

struct ImportResult {
    // In the file's order.
    std::vector<Crew> crews;
    // The row of the file (1 = the title row) each crew comes from.
    std::vector<int> rows;
    std::vector<ImportProblem> problems;
    // Classes of the crews that are not among the known ones, in order of appearance.
    QStringList newClasses;

    bool HasErrors() const;
    bool NeedsConfirmation() const;
    // Whether the crews may be taken over; `confirmed`: the operator has agreed to every
    // Confirm problem.
    bool Importable(bool confirmed) const;
    QStringList ProblemTexts() const;
};

// The crews of a table under a mapping. Names are joined "Vorname Name", driver and
// co-driver with "/" into "Fahrer/Beifahrer"; blanks inside cells are collapsed. Rows
// without any cell are left out. A row without "Nr." is an error; a number that comes
// again is a Confirm problem (only its first row is taken); a blank class leaves the
// crew without a class (a note says which rows); a class not in knownClasses (when that
// list is not empty) is a note and listed in newClasses.
ImportResult Apply(const Table& table, const ColumnMapping& mapping,
                   const QStringList& knownClasses = {});

} // namespace event
