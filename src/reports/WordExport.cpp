/*
 * Writes the protocol as a Word document through DocxTableWriter, optionally on a template read
 * into memory, and saves it through QSaveFile. It also supplies a date-time stamp text and the
 * template's file name.
 */
#include "WordExport.h"

#include "Branding.h"
#include "DocxTableWriter.h"
#include "ExportRows.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

using namespace Qt::Literals::StringLiterals;

namespace reports {

namespace {

// Templates over 32 MiB are refused before being read into memory.
constexpr qint64 kMaxTemplateSize = 32LL * 1024 * 1024;

} // namespace

QString DateTimeStamp(const QDateTime& local) {
    QString stamp = local.toString(u"yyyy-MM-dd-HH-mm"_s);
    // Any space in the formatted text becomes '0'.
    stamp.replace(u' ', u'0');
    return stamp;
}

QString WordTemplateName() {
    return u"Protokollvorlage.docx"_s;
}

bool ExportWord(const protocol::ProtocolModel& model, const QString& title,
                const QString& templatePath, const QString& path, const QDateTime& now,
                QString* error) {
    std::optional<QByteArray> templateBytes;
    // An empty path or a path that is not a regular file leaves templateBytes empty, and the
    // writer builds the document without a template. An existing template that cannot be opened or
    // is too large fails the export.
    if (!templatePath.isEmpty() && QFileInfo(templatePath).isFile()) {
        QFile file(templatePath);
        if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxTemplateSize) {
            *error = u"Die Word-Vorlage %1 kann nicht gelesen werden."_s.arg(templatePath);
            return false;
        }
        templateBytes = file.readAll();
    }
    const DocxTableWriter::Properties properties{u"Zeitenprotokoll "_s + title, Branding::Author(),
                                                 now};
    const auto document =
        DocxTableWriter::Write(ExportRows(model), properties, templateBytes, error);
    if (!document) {
        return false;
    }
    QSaveFile file(path);
    // Only a complete write followed by commit replaces the target file.
    if (!file.open(QIODevice::WriteOnly) || file.write(*document) != document->size() ||
        !file.commit()) {
        *error = u"Die Datei %1 kann nicht geschrieben werden: %2"_s.arg(path, file.errorString());
        return false;
    }
    return true;
}

} // namespace reports
