#pragma once

#include "WorkbookReader.h"
#include "ZipReader.h"

#include <QByteArray>
#include <QList>
#include <QStringList>
#include <optional>

namespace reports {

// The leading list of the first sheet of an .xlsx workbook held in memory (see
// WorkbookReader). Reading stops at the row that ends the list, so the rest of a large
// sheet costs nothing.
class XlsxListReader {
public:
    static std::optional<QList<QStringList>> Read(const QByteArray& bytes, int columns,
                                                  const ZipReader::Limits& limits, QString* error,
                                                  ListEnd end = ListEnd::BlankFirstCell);
};

} // namespace reports
