#pragma once

#include <QList>
#include <QString>

namespace core {

// The descriptions the file dialogs show for each file type.
struct FileTypeLabels {
    QString web = QStringLiteral("Webseite");
    QString text = QStringLiteral("Textdatei");
    QString word = QStringLiteral("MS Word");
    QString excel = QStringLiteral("MS Excel");
};

enum class FileKind { Text, Excel, Word, Html };

struct FileFilterEntry {
    FileKind kind;
    QString label;
    QString pattern; // e.g. "*.txt"
    QString Text() const { return label + QStringLiteral(" (") + pattern + QStringLiteral(")"); }
};

// The open dialog reads start lists; the save dialog writes the protocol. The chosen
// entry, not the file's extension, decides the reader or writer. Filter indexes count
// from 1 over these lists.
QList<FileFilterEntry> OpenDialogEntries(const FileTypeLabels& labels);
QList<FileFilterEntry> SaveDialogEntries(const FileTypeLabels& labels);

} // namespace core
