/*
 * Reads a start list file as a table of cells, choosing the reader by the file's first bytes. A
 * workbook goes to the reader process, which stops at the first blank row, and is then trimmed to
 * its used columns. Any other file goes to the text reader.
 */
#include "StartListTable.h"

#include "WorkbookReader.h"
#include "protocol/ProtocolTextFile.h"

#include <QFile>

using namespace Qt::Literals::StringLiterals;

namespace reports {

std::optional<event::Table> ReadTable(const QString& path, QString* error, int* shortenedCells) {
    return ReadTable(path, WorkbookReaderProcess::Options{}, error, shortenedCells);
}

std::optional<event::Table> ReadTable(const QString& path,
                                      const WorkbookReaderProcess::Options& options, QString* error,
                                      int* shortenedCells) {
    QByteArray head;
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            *error = u"Die Datei %1 kann nicht geöffnet werden: %2"_s.arg(path, file.errorString());
            return std::nullopt;
        }
        // Eight bytes cover both signatures. The scope closes the file before either reader opens
        // it.
        head = file.peek(8);
    }
    if (!WorkbookReader::IsWorkbook(head)) {
        return event::ReadTextTable(path, error, shortenedCells);
    }
    WorkbookReaderProcess::Options workbook = options;
    // Overrides any end the caller set: a start list always ends at its first fully blank row.
    workbook.end = ListEnd::BlankRow;
    auto table = WorkbookReaderProcess::ReadList(path, kStartListColumns, workbook, error);
    if (!table) {
        return std::nullopt;
    }
    // Finds the rightmost non-empty column over all rows. Rows ending at columns 3 and 5 give 5,
    // and every row is cut to at most 5 cells; a table without any text leaves only empty rows.
    qsizetype used = 0;
    for (const QStringList& row : *table) {
        for (qsizetype c = row.size(); c > used; --c) {
            if (!row.at(c - 1).isEmpty()) {
                used = c;
                break;
            }
        }
    }
    for (QStringList& row : *table) {
        row.resize(std::min(row.size(), used));
    }
    // The reader process hands over one character more than it keeps, so a cut cell is
    // still seen here.
    const int shortened = protocol::ShortenLongCells(*table);
    if (shortenedCells) {
        *shortenedCells = shortened;
    }
    return table;
}

} // namespace reports
