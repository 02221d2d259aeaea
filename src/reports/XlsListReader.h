#pragma once

#include "WorkbookReader.h"
#include "ZipReader.h"

#include <QList>
#include <QStringList>
#include <optional>

namespace reports {

// The leading list of the first sheet of a legacy .xls workbook (see WorkbookReader).
// freexl reads most; some workbooks saved by Excel itself it opens without giving a
// handle. Those are converted to .xlsx by LibreOffice when it is installed (the limits are
// those of the converted workbook), otherwise the error says what would read them.
class XlsListReader {
public:
    static std::optional<QList<QStringList>> Read(const QString& path, int columns,
                                                  const ZipReader::Limits& limits, QString* error,
                                                  ListEnd end = ListEnd::BlankFirstCell);
    // LibreOffice's program, empty when it is not installed.
    static QString LibreOffice();
};

} // namespace reports
