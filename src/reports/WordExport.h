#pragma once

#include "protocol/ProtocolModel.h"

#include <QDateTime>
#include <QString>

namespace reports {

// The local date and time as "yyyy-mm-dd-hh-mm" (hour of 24), the name of a document
// written for showing.
QString DateTimeStamp(const QDateTime& local);

// The template beside the executable that a Word export uses when it exists.
QString WordTemplateName();

// Writes the protocol as a Word document with one table: the header row and every
// result row. An existing template at templatePath receives the table at its end and is
// not changed itself. The file is replaced only once the whole document is written.
bool ExportWord(const protocol::ProtocolModel& model, const QString& title,
                const QString& templatePath, const QString& path, const QDateTime& now,
                QString* error);

} // namespace reports
