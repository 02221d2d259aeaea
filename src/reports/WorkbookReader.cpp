/*
 * Reads the list on a workbook's first sheet after checking the file's size and its leading
 * signature. Zip content goes to XlsxListReader and OLE2 content to XlsListReader. NumberText
 * offers numbers as text with a comma as decimal separator.
 */
#include "WorkbookReader.h"

#include "XlsListReader.h"
#include "XlsxListReader.h"

#include <QFile>
#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace reports {

QString WorkbookReader::NumberText(double value) {
    QString text;
    // Whole numbers below 1e15 convert exactly through qint64, so 42.0 gives "42". Fractions, NaN
    // and infinities take the 'G' path, so 12.25 gives "12,25".
    if (std::isfinite(value) && std::fabs(value) < 1e15 && value == std::floor(value)) {
        text = QString::number(static_cast<qint64>(value));
    } else {
        text = QString::number(value, 'G', 15);
    }
    text.replace(u'.', u',');
    return text;
}

bool WorkbookReader::IsZip(const QByteArray& head) {
    return head.startsWith("PK\x03\x04");
}

bool WorkbookReader::IsOle2(const QByteArray& head) {
    return head.startsWith(QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8));
}

bool WorkbookReader::IsWorkbook(const QByteArray& head) {
    return IsZip(head) || IsOle2(head);
}

std::optional<QList<QStringList>> WorkbookReader::ReadList(const QString& path, int columns,
                                                           QString* error) {
    return ReadList(path, columns, Limits{}, error);
}

std::optional<QList<QStringList>> WorkbookReader::ReadList(const QString& path, int columns,
                                                           const Limits& limits, QString* error,
                                                           ListEnd end) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error =
            u"Die Arbeitsmappe %1 kann nicht geöffnet werden: %2"_s.arg(path, file.errorString());
        return std::nullopt;
    }
    // The size is checked before any content is read, so an oversized file is rejected without
    // loading it.
    if (file.size() > limits.maxFileSize) {
        *error = u"Die Arbeitsmappe %1 ist zu groß."_s.arg(path);
        return std::nullopt;
    }
    const QByteArray magic = file.peek(8);
    std::optional<QList<QStringList>> rows;
    QString why;
    if (IsZip(magic)) {
        // The zip reader receives the whole file in memory, while the OLE2 reader receives the
        // path, so the file is closed first.
        rows = XlsxListReader::Read(file.readAll(), columns, limits.zip, &why, end);
    } else if (IsOle2(magic)) {
        file.close();
        rows = XlsListReader::Read(path, columns, limits.zip, &why, end);
    } else {
        why = u"Die Datei ist keine Excel-Arbeitsmappe."_s;
    }
    // Each reason from the readers is wrapped with the path.
    if (!rows) {
        *error = u"Die Arbeitsmappe %1 kann nicht gelesen werden: %2"_s.arg(path, why);
    }
    return rows;
}

} // namespace reports
