#pragma once

#include "WorkbookReaderProcess.h"
#include "event/StartListImport.h"

#include <QString>
#include <optional>

namespace reports {

// The most columns a start list's workbook is read with; those beyond are not offered.
constexpr int kStartListColumns = 64;

// A start list file as a table of cells (row 0 the titles) for the import with column
// mapping. The content decides the reader: a workbook (zip or OLE2) is read in the reader
// process down to its first blank row, with the columns that are empty in every row cut
// from the right; any other file is read as text (event::ReadTextTable). shortenedCells
// (may be null) tells how many cells were cut to protocol::kMaxCellLength.
std::optional<event::Table> ReadTable(const QString& path, QString* error,
                                      int* shortenedCells = nullptr);
std::optional<event::Table> ReadTable(const QString& path,
                                      const WorkbookReaderProcess::Options& options, QString* error,
                                      int* shortenedCells = nullptr);

} // namespace reports
