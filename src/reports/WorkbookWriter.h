#pragma once

#include <QByteArray>
#include <QList>
#include <QStringList>
#include <optional>

namespace reports {

// An Excel workbook (.xlsx) with one sheet holding a block of text cells from A1: every
// cell bordered, the header row bold with a heavier border, the columns as wide as their
// texts, printed in portrait with the header repeated on every page.
class WorkbookWriter {
public:
    struct Properties {
        QString author;
        QString subject;
        QString comments;
        QString sheetName;
    };

    static std::optional<QByteArray> Write(const QList<QStringList>& rows,
                                           const Properties& properties, QString* error);

    // A sheet name Excel accepts: at most 31 characters, none of []:*?/\, no apostrophe
    // at either end, never empty.
    static QString SheetName(const QString& wanted);
    // The text without the characters XML cannot hold; control characters stay when the
    // writer escapes them (cell texts).
    static QString XmlSafe(const QString& text, bool controlsEscaped);
};

} // namespace reports
