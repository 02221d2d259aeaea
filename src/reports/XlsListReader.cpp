#include "XlsListReader.h"

#include "WorkbookReader.h"

#include <QFile>
#include <freexl.h>

using namespace Qt::Literals::StringLiterals;

namespace reports {

namespace {

QString CellText(const FreeXL_CellValue& cell) {
    switch (cell.type) {
    case FREEXL_CELL_INT:
        return QString::number(cell.value.int_value);
    case FREEXL_CELL_DOUBLE:
        return WorkbookReader::NumberText(cell.value.double_value);
    case FREEXL_CELL_TEXT:
    case FREEXL_CELL_SST_TEXT:
    case FREEXL_CELL_DATE:
    case FREEXL_CELL_DATETIME:
    case FREEXL_CELL_TIME:
        return cell.value.text_value ? QString::fromUtf8(cell.value.text_value) : QString();
    default:
        return {};
    }
}

} // namespace

std::optional<QList<QStringList>> XlsListReader::Read(const QString& path, int columns,
                                                      QString* error) {
    const void* handle = nullptr;
    if (freexl_open(QFile::encodeName(path).constData(), &handle) != FREEXL_OK) {
        if (handle) {
            freexl_close(handle);
        }
        *error = u"Die Datei ist keine lesbare Excel-Arbeitsmappe."_s;
        return std::nullopt;
    }
    unsigned int rowCount = 0;
    unsigned short columnCount = 0;
    if (freexl_select_active_worksheet(handle, 0) != FREEXL_OK ||
        freexl_worksheet_dimensions(handle, &rowCount, &columnCount) != FREEXL_OK) {
        freexl_close(handle);
        *error = u"Die Arbeitsmappe hat keine lesbare erste Tabelle."_s;
        return std::nullopt;
    }
    QList<QStringList> rows;
    const int used = std::min<int>(columns, columnCount);
    for (unsigned int r = 0; r < rowCount; ++r) {
        QStringList row(columns);
        for (int c = 0; c < used; ++c) {
            FreeXL_CellValue cell;
            if (freexl_get_cell_value(handle, r, static_cast<unsigned short>(c), &cell) !=
                FREEXL_OK) {
                freexl_close(handle);
                *error = u"Die Zelle in Zeile %1 ist nicht lesbar."_s.arg(r + 1);
                return std::nullopt;
            }
            row[c] = CellText(cell);
        }
        if (row.value(0).isEmpty()) {
            break;
        }
        rows.append(row);
    }
    freexl_close(handle);
    return rows;
}

} // namespace reports
