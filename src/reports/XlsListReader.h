#pragma once

#include <QList>
#include <QStringList>
#include <optional>

namespace reports {

// The leading list of the first sheet of a legacy .xls workbook (see WorkbookReader).
class XlsListReader {
public:
    static std::optional<QList<QStringList>> Read(const QString& path, int columns, QString* error);
};

} // namespace reports
