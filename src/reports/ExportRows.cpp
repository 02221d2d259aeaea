/*
 * Copies rows 0 up to but not including LastRow(), each cut to the first kExportColumns cells. A
 * LastRow() of 5 gives rows 0 to 4.
 */
#include "ExportRows.h"

namespace reports {

QList<QStringList> ExportRows(const protocol::ProtocolModel& model) {
    QList<QStringList> rows;
    const int last = model.LastRow();
    rows.reserve(last);
    for (int r = 0; r < last; ++r) {
        QStringList row;
        row.reserve(kExportColumns);
        for (int c = 0; c < kExportColumns; ++c) {
            row.append(model.Cell(c, r));
        }
        rows.append(row);
    }
    return rows;
}

} // namespace reports
