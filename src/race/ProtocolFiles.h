#pragma once

#include "core/FileDialogFilters.h"

#include <QDateTime>
#include <QString>

namespace race {

class RaceSession;

// What loading a file into the race did.
struct LoadOutcome {
    bool ok = false;
    // The German text for the operator when nothing was loaded.
    QString error;
    // Cells cut to the protocol's cell length.
    int shortenedCells = 0;
};

// Loads a start list or protocol into the race. The file's content decides the reader
// (a workbook or the protocol text), not the dialog's entry or the extension: a workbook
// read as text would replace the start list with its zip bytes. The race before ends in
// its own crash copy, the race clock is cleared and the first row without a time is
// selected. A file that cannot be read, or text with binary data in it, leaves the
// protocol and its race as they are.
LoadOutcome LoadProtocolFile(RaceSession& session, const QString& path);
// Reads the file as a workbook, whatever it holds; the protocol is replaced only once the
// whole workbook was read.
LoadOutcome LoadProtocolWorkbook(RaceSession& session, const QString& path);

// What the single protocol's exports put around the rows.
struct ExportHeading {
    QString title;
    QString wordTemplate;
    QDateTime now;
};

// Writes the protocol as the kind asks (text, workbook, document, page). The file is
// replaced only once it is complete; false with the German text on failure.
bool SaveProtocolFile(const RaceSession& session, core::FileKind kind, const QString& path,
                      const ExportHeading& heading, QString* error);

} // namespace race
