/*
 * Reads the leading list of the first sheet of an .xls workbook with freexl, cell by cell, into
 * rows of a fixed width. When freexl reports success but gives no handle, ReadConverted takes
 * over. It copies the file into a temporary folder and has LibreOffice convert it to .xlsx in a
 * child process. The converted bytes then go to XlsxListReader with the same limits and list end.
 * LibreOffice() locates the program on the search path, for this fallback and for other callers.
 */
#include "XlsListReader.h"

#include "WorkbookReader.h"
#include "XlsxListReader.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>
#include <algorithm>
#include <freexl.h>
#include <sys/resource.h>

using namespace Qt::Literals::StringLiterals;

namespace reports {

namespace {

// Integers print as they are, and doubles go through WorkbookReader::NumberText. The text kinds,
// dates and times included, take freexl's text. A missing text or any other kind gives an empty
// string.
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

// A conversion still running after this many milliseconds is killed.
constexpr int kConvertTimeoutMs = 60000;

// LibreOffice converts the workbook in a folder of its own, with a profile of its own so
// that a LibreOffice the user has open is not disturbed.
std::optional<QList<QStringList>> ReadConverted(const QString& path, int columns,
                                                const ZipReader::Limits& limits, QString* error,
                                                ListEnd end) {
    // Without LibreOffice, the error tells the user how the workbook could still be read.
    const QString office = XlsListReader::LibreOffice();
    if (office.isEmpty()) {
        *error = u"freexl kann diese .xls-Arbeitsmappe nicht lesen. LibreOffice liest sie: "
                 "installieren Sie LibreOffice Calc (Paket libreoffice-calc) oder speichern "
                 "Sie die Liste als .xlsx."_s;
        return std::nullopt;
    }
    QTemporaryDir dir;
    if (!dir.isValid()) {
        *error = u"Kein temporärer Ordner für die Umwandlung: "_s + dir.errorString();
        return std::nullopt;
    }
    // Under a name of our own: LibreOffice names its result after its input.
    const QString input = dir.filePath(u"liste.xls"_s);
    // Working on a copy keeps LibreOffice's output and its profile inside the temporary folder,
    // which is removed when the function returns.
    if (!QFile::copy(path, input)) {
        *error = u"Die Arbeitsmappe kann für die Umwandlung nicht kopiert werden."_s;
        return std::nullopt;
    }
    QProcess process;
    process.setProgram(office);
    process.setArguments(
        {u"--headless"_s, u"--norestore"_s,
         u"-env:UserInstallation="_s + QUrl::fromLocalFile(dir.filePath(u"profil"_s)).toString(),
         u"--convert-to"_s, u"xlsx"_s, u"--outdir"_s, dir.path(), input});
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setStandardInputFile(QProcess::nullDevice());
    // The limits this reader set for itself are not meant for LibreOffice.
    process.setChildProcessModifier([] {
        // Runs in the child before LibreOffice starts. It raises the soft address-space and CPU
        // limits to the hard ones, which needs no privilege. If getrlimit fails, that limit stays
        // as it is.
        for (const int resource : {RLIMIT_AS, RLIMIT_CPU}) {
            rlimit limit{};
            if (getrlimit(resource, &limit) == 0) {
                limit.rlim_cur = limit.rlim_max;
                setrlimit(resource, &limit);
            }
        }
    });
    process.start();
    // A timed-out conversion is killed and reaped, then reported the same way as a failed one.
    if (!process.waitForFinished(kConvertTimeoutMs)) {
        process.kill();
        process.waitForFinished(5000);
        *error = u"LibreOffice hat die .xls-Arbeitsmappe nicht umgewandelt."_s;
        return std::nullopt;
    }
    QFile converted(dir.filePath(u"liste.xlsx"_s));
    // A normal exit without the expected liste.xlsx is still treated as a failed conversion.
    if (process.exitStatus() != QProcess::NormalExit || !converted.open(QIODevice::ReadOnly)) {
        *error = u"LibreOffice hat die .xls-Arbeitsmappe nicht umgewandelt."_s;
        return std::nullopt;
    }
    // The converted file must pass the same total-size limit as a directly read .xlsx before it is
    // loaded into memory.
    if (converted.size() > limits.maxTotalSize) {
        *error = u"Die umgewandelte Arbeitsmappe ist zu groß."_s;
        return std::nullopt;
    }
    return XlsxListReader::Read(converted.readAll(), columns, limits, error, end);
}

} // namespace

QString XlsListReader::LibreOffice() {
    // soffice is tried before libreoffice; the first one found on the search path wins.
    for (const QString& name : {u"soffice"_s, u"libreoffice"_s}) {
        const QString program = QStandardPaths::findExecutable(name);
        if (!program.isEmpty()) {
            return program;
        }
    }
    return {};
}

std::optional<QList<QStringList>> XlsListReader::Read(const QString& path, int columns,
                                                      const ZipReader::Limits& limits,
                                                      QString* error, ListEnd end) {
    const void* handle = nullptr;
    const int opened = freexl_open(QFile::encodeName(path).constData(), &handle);
    if (opened == FREEXL_OK && !handle) {
        // freexl 1.0.6 answers some workbooks saved by Excel this way.
        return ReadConverted(path, columns, limits, error, end);
    }
    // Any handle is closed before the error returns.
    if (opened != FREEXL_OK) {
        if (handle) {
            freexl_close(handle);
        }
        *error = u"Die Datei ist keine lesbare Excel-Arbeitsmappe."_s;
        return std::nullopt;
    }
    unsigned int rowCount = 0;
    unsigned short columnCount = 0;
    // Only sheet 0 is read; its dimensions bound the row loop.
    if (freexl_select_active_worksheet(handle, 0) != FREEXL_OK ||
        freexl_worksheet_dimensions(handle, &rowCount, &columnCount) != FREEXL_OK) {
        freexl_close(handle);
        *error = u"Die Arbeitsmappe hat keine lesbare erste Tabelle."_s;
        return std::nullopt;
    }
    QList<QStringList> rows;
    // Columns beyond the sheet's width stay empty, and columns past columns are never read. For
    // example, a two-column sheet read with columns 4 gives rows like [a, b, "", ""].
    const int used = std::min<int>(columns, columnCount);
    for (unsigned int r = 0; r < rowCount; ++r) {
        QStringList row(columns);
        for (int c = 0; c < used; ++c) {
            FreeXL_CellValue cell;
            // One unreadable cell fails the whole read, and the message gives its 1-based row
            // number.
            if (freexl_get_cell_value(handle, r, static_cast<unsigned short>(c), &cell) !=
                FREEXL_OK) {
                freexl_close(handle);
                *error = u"Die Zelle in Zeile %1 ist nicht lesbar."_s.arg(r + 1);
                return std::nullopt;
            }
            row[c] = CellText(cell);
        }
        // With BlankFirstCell, an empty first cell ends the list. In the other mode only an
        // all-empty row does, so a row with an empty first cell but other content is kept. The
        // ending row itself is never included.
        if (end == ListEnd::BlankFirstCell
                ? row.value(0).isEmpty()
                : std::all_of(row.cbegin(), row.cend(),
                              [](const QString& c) { return c.isEmpty(); })) {
            break;
        }
        rows.append(row);
    }
    freexl_close(handle);
    return rows;
}

} // namespace reports
