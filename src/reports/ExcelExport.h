#pragma once

#include "protocol/ProtocolModel.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace reports {

// The protocol as an Excel workbook: the header row and every result row, columns "Nr."
// to "Platz", all as text exactly as the protocol shows them, on one sheet named after
// the application.
std::optional<QByteArray> ExcelWorkbookBytes(const protocol::ProtocolModel& model,
                                             const QString& title, QString* error);

// Writes that workbook to a file, replacing it only once the whole workbook is written.
bool ExportExcel(const protocol::ProtocolModel& model, const QString& title, const QString& path,
                 QString* error);

} // namespace reports
