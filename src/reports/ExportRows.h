#pragma once

#include "protocol/ProtocolModel.h"

#include <QList>
#include <QStringList>

namespace reports {

// Columns every export writes: "Nr." to "Platz"; the hidden column never leaves the program.
inline constexpr int kExportColumns = protocol::Platz + 1;

// The rows the exports write: the header row and every result row, without the open row
// that always ends the protocol; each row holds the exported columns.
QList<QStringList> ExportRows(const protocol::ProtocolModel& model);

} // namespace reports
