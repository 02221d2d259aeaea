#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QStringList>
#include <optional>

namespace reports {

// A Word document (.docx) holding one table, built in one pass over the rows: the first
// row is the header, repeated on every printed page. With a template the table is
// appended to the end of the template's body and everything else of the template is
// kept; without one the table stands in a new A4 document.
class DocxTableWriter {
public:
    struct Properties {
        QString title;
        QString author;
        QDateTime created;
    };

    static std::optional<QByteArray> Write(const QList<QStringList>& rows,
                                           const Properties& properties,
                                           const std::optional<QByteArray>& templateDocx,
                                           QString* error);

    // The table element alone, written with the "w" prefix of WordprocessingML.
    static QByteArray TableXml(const QList<QStringList>& rows);
    // Text for XML content: escaped, and characters that XML cannot carry dropped.
    static QByteArray XmlText(const QString& text);
};

} // namespace reports
