#pragma once

#include "protocol/ProtocolModel.h"

#include <QByteArray>
#include <QString>

class QIODevice;

namespace reports {

// The results page: one fixed HTML page with the protocol as a table under "Ergebnisse",
// in ISO-8859-1 bytes as the page declares, lines ending in CR LF.
//
// Every text taken from the protocol or the title is escaped: a crew name cannot add
// markup to the page, and a letter outside ISO-8859-1 arrives as a character reference.
QByteArray HtmlReportBytes(const protocol::ProtocolModel& model, const QString& title);

// Writes the page to a device; false when the device refused the bytes.
bool WriteHtmlReport(const protocol::ProtocolModel& model, const QString& title, QIODevice& out);

// Writes the page to a file, replacing it only once the whole page is written. On
// failure the error names the file and an older file of that name stays as it was.
bool WriteHtmlReport(const protocol::ProtocolModel& model, const QString& title,
                     const QString& path, QString* error);

// Text for the page: '&', '<', '>' and '"' as entities, characters of ISO-8859-1 as one
// byte each, every other character as a numeric character reference.
QByteArray HtmlText(const QString& text);

} // namespace reports
