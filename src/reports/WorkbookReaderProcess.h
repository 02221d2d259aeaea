#pragma once

#include "WorkbookReader.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace reports {

// Reads a workbook's list (see WorkbookReader) in a process of its own, the helper
// program chronivo-workbook-reader. A fault in a reading library (freexl on a crafted
// .xls, say) then ends that process and not the race: the helper crashing, hanging past
// the time limit, or writing anything but a well-formed answer is an error like any
// other unreadable workbook.
class WorkbookReaderProcess {
public:
    struct Options {
        // The helper; empty: the installed one beside this program (core::InstallLayout).
        QString program;
        // Ends a helper that has not answered by then. A legacy workbook that freexl
        // cannot read is converted by LibreOffice first, which takes seconds.
        int timeoutMs = 90000;
        // Bytes of answer taken at most; the cells are cut to protocol::kMaxCellLength,
        // so a real list stays far below.
        qint64 maxAnswerSize = 256LL * 1024 * 1024;
        // Where the list ends (see WorkbookReader).
        ListEnd end = ListEnd::BlankFirstCell;
    };

    static std::optional<QList<QStringList>> ReadList(const QString& path, int columns,
                                                      QString* error);
    static std::optional<QList<QStringList>> ReadList(const QString& path, int columns,
                                                      const Options& options, QString* error);

    // The helper's answer: the list (cells cut to protocol::kMaxCellLength) or an error,
    // as a JSON object.
    static QByteArray Answer(const std::optional<QList<QStringList>>& rows, const QString& error);
    // Reads an answer; nullopt with an error text for anything malformed.
    static std::optional<QList<QStringList>> ParseAnswer(const QByteArray& answer, int columns,
                                                         QString* error);

    // The helper's name, as installed in the program's helper folder.
    static QString ProgramName();
};

} // namespace reports
