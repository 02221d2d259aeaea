#pragma once

#include <QByteArray>
#include <QList>
#include <QStringList>
#include <optional>

struct lxw_workbook;
struct lxw_doc_properties;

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

    // The end of every workbook written through libxlsxwriter: the document's properties
    // set, the workbook closed (freed either way) and the file it wrote read back. status
    // is libxlsxwriter's status so far; a failure anywhere gives nullopt and the German
    // message.
    static std::optional<QByteArray> CloseAndRead(lxw_workbook* workbook, int status,
                                                  lxw_doc_properties* properties,
                                                  const QString& path, QString* error);
};

} // namespace reports
