/*
 * Turns the protocol's exported rows into Excel workbook bytes through WorkbookWriter. For a file
 * export it writes those bytes through QSaveFile, so the target changes only after a complete
 * write.
 */
#include "ExcelExport.h"

#include "Branding.h"
#include "ExportRows.h"
#include "WorkbookWriter.h"

#include <QSaveFile>

using namespace Qt::Literals::StringLiterals;

namespace reports {

std::optional<QByteArray> ExcelWorkbookBytes(const protocol::ProtocolModel& model,
                                             const QString& title, QString* error) {
    const WorkbookWriter::Properties properties{Branding::Author(), title, Branding::SitePage(),
                                                title};
    return WorkbookWriter::Write(ExportRows(model), properties, error);
}

bool ExportExcel(const protocol::ProtocolModel& model, const QString& title, const QString& path,
                 QString* error) {
    // On failure the writer has already filled error, so it is passed on unchanged.
    const auto workbook = ExcelWorkbookBytes(model, title, error);
    if (!workbook) {
        return false;
    }
    QSaveFile file(path);
    // A short write counts as failure. Without commit, QSaveFile discards its temporary file and
    // leaves an existing file untouched.
    if (!file.open(QIODevice::WriteOnly) || file.write(*workbook) != workbook->size() ||
        !file.commit()) {
        *error = u"Die Datei %1 kann nicht geschrieben werden: %2"_s.arg(path, file.errorString());
        return false;
    }
    return true;
}

} // namespace reports
