#pragma once

#include "ProtocolModel.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

class QIODevice;

namespace protocol {

// What came of reading or writing a protocol file.
struct FileResult {
    bool ok = true;
    QString error;
    // Cells cut to kMaxCellLength while reading.
    int shortenedCells = 0;
};

// The longest cell a load takes over. A cell of megabytes (a crafted or broken file)
// would hold up every repaint of the grid, and with it the run buttons and F5/F9.
constexpr qsizetype kMaxCellLength = 1000;
// Cuts every longer cell to kMaxCellLength characters (never inside a surrogate pair);
// returns how many were cut.
int ShortenLongCells(QList<QStringList>& rows);
// The operator's note after a load that cut cells.
QString ShortenedCellsText(int count);

// The protocol text file: one line per row, each of the six visible cells followed by
// a TAB ("" written as " "), CR LF after every line. Rows without a start number are
// not written. The text is Windows-1252 when every character has a place there and
// reads back unchanged, else UTF-8 with a byte-order mark.
QByteArray ProtocolTextBytes(const ProtocolModel& model);
FileResult WriteProtocolText(const ProtocolModel& model, QIODevice& device);
// Replaces the named file in one step: on failure the previous file stays intact.
FileResult SaveProtocolText(const ProtocolModel& model, const QString& fileName);

// Reading: UTF-8 when the bytes are valid UTF-8 (a byte-order mark is dropped), else
// Windows-1252.
QString DecodeProtocolText(const QByteArray& bytes);
QByteArray EncodeProtocolText(const QString& text);

// One line without its line end into at most seven fields. A line with a TAB is split
// at TABs, any other at semicolons; a run of separators counts as one, a separator at
// the start gives an empty first field, and empty fields become " ".
QStringList SplitProtocolLine(const QString& line);
// A header line: its first field contains the title of the number column. Only the
// first field is looked at, so a crew called "Nr. 1 Racing" is still read.
bool IsHeaderLine(const QStringList& fields);
// The data rows of a file's bytes, header lines left out.
QList<QStringList> ParseProtocolText(const QByteArray& bytes);

// Replaces the protocol with the rows read, ranks it (accuracy as in the settings) and
// appends the empty row that receives the next start. Returns the row to make current:
// the first row without a time.
int PutProtocolRows(ProtocolModel& model, const QList<QStringList>& rows, int accuracy);
// Reads a whole device; the protocol is left untouched when it cannot be read or holds
// binary content (a NUL byte: a workbook, an image), which no text list contains.
FileResult ReadProtocolText(ProtocolModel& model, QIODevice& device, int accuracy,
                            int* firstUntimedRow);
FileResult LoadProtocolText(ProtocolModel& model, const QString& fileName, int accuracy,
                            int* firstUntimedRow);

} // namespace protocol
