#pragma once

#include "ZipReader.h"

#include <QByteArray>
#include <QList>
#include <QStringList>
#include <optional>

namespace reports {

// Where a list read from a sheet ends.
enum class ListEnd {
    // At the first row whose cell in column A is empty: the protocol's lists.
    BlankFirstCell,
    // At the first row without any cell among the columns read: a start list whose first
    // column may be empty in every row.
    BlankRow,
};

// Reads the list at the top of a workbook's first sheet: the rows from row 1 down to, not
// including, the first row whose cell in column A holds an empty text. Each row holds the
// first `columns` cells as text. The file's content decides the format (.xlsx or the
// legacy .xls), not its name.
class WorkbookReader {
public:
    struct Limits {
        qint64 maxFileSize = 64LL * 1024 * 1024;
        ZipReader::Limits zip;
    };

    static std::optional<QList<QStringList>> ReadList(const QString& path, int columns,
                                                      QString* error);
    static std::optional<QList<QStringList>> ReadList(const QString& path, int columns,
                                                      const Limits& limits, QString* error,
                                                      ListEnd end = ListEnd::BlankFirstCell);

    // Whether a file's first bytes are those of a workbook: the zip signature (.xlsx) or
    // the OLE2 signature (legacy .xls).
    static bool IsWorkbook(const QByteArray& head);
    static bool IsZip(const QByteArray& head);
    static bool IsOle2(const QByteArray& head);

    // A number as a cell's text: integers without a fraction, others with up to 15
    // significant digits, the decimal separator a comma as in the protocol's times.
    static QString NumberText(double value);
};

} // namespace reports
