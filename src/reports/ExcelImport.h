#pragma once

#include "protocol/ProtocolModel.h"

#include <QList>
#include <QStringList>
#include <optional>

namespace reports {

// A start list read from a workbook (in a process of its own, see WorkbookReaderProcess):
// sheet row 1 the header, the rows below the crews, seven cells each (columns A to G onto
// the protocol's columns, G the hidden one). In the data rows a "Zeit" or "Split" that is
// not blank carries two decimal places. Cells longer than protocol::kMaxCellLength are
// cut; shortenedCells (may be null) tells how many.
std::optional<QList<QStringList>> ReadStartList(const QString& path, QString* error,
                                                int* shortenedCells = nullptr);

// A list whose first row has an integer in "Nr." starts with a crew: it has no titles.
bool StartsWithCrew(const QList<QStringList>& list);

// Gives a time text two decimal places: "12" becomes "12,00", "12,5" becomes "12,50";
// a text with two or more places after its last comma stays as it is.
QString WithTwoDecimals(const QString& text);

// Replaces the protocol with a start list: rows taken over, ranked, blank header cells
// titled, the open row appended. A list that starts with a crew keeps it as data row 1
// under the standard titles. A list without an entry under its header leaves the header
// and one empty data row. Returns the first untimed row, the open row when every row has
// a time.
int ApplyStartList(const QList<QStringList>& list, protocol::ProtocolModel& model, int accuracy);

// Both steps; the protocol stays unchanged unless the whole workbook was read.
bool ImportExcel(const QString& path, protocol::ProtocolModel& model, int accuracy,
                 int* firstUntimedRow, QString* error, int* shortenedCells = nullptr);

} // namespace reports
