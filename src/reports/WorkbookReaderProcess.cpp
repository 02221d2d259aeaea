/*
 * Reads a workbook's list in a separate helper process and turns the helper's JSON reply back into
 * rows. The helper builds its reply with Answer. ReadList starts the helper with the path, the
 * column count and an optional blank-row flag, then collects its standard output under a time
 * limit and a size limit. It hands the bytes to ParseAnswer, which rejects anything that is not a
 * rows array or an error string. Every failure reaches the caller as nullopt with a message that
 * names the workbook.
 */
#include "WorkbookReaderProcess.h"

#include "core/InstallLayout.h"
#include "protocol/ProtocolTextFile.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace reports {

namespace {

// A sheet has no more rows than this.
constexpr qsizetype kMaxRows = 1048576;

// Puts the path first in the message, so ReadList can later tell whether a text already names the
// file.
QString Unreadable(const QString& path, const QString& why) {
    return u"Die Arbeitsmappe %1 kann nicht gelesen werden: %2"_s.arg(path, why);
}

} // namespace

QString WorkbookReaderProcess::ProgramName() {
    return u"chronivo-workbook-reader"_s;
}

// With rows present, the object holds only "rows", an array of string arrays; with nullopt it
// holds only "error". The two keys never appear together.
QByteArray WorkbookReaderProcess::Answer(const std::optional<QList<QStringList>>& rows,
                                         const QString& error) {
    QJsonObject answer;
    if (!rows) {
        answer.insert(u"error"_s, error);
    } else {
        QJsonArray list;
        for (const QStringList& row : *rows) {
            QJsonArray cells;
            for (const QString& cell : row) {
                // One character more than a load keeps, so the loading side still sees
                // that the cell was longer and says so.
                cells.append(cell.left(protocol::kMaxCellLength + 1));
            }
            list.append(cells);
        }
        answer.insert(u"rows"_s, list);
    }
    return QJsonDocument(answer).toJson(QJsonDocument::Compact);
}

std::optional<QList<QStringList>> WorkbookReaderProcess::ParseAnswer(const QByteArray& answer,
                                                                     int columns, QString* error) {
    const QString garbled = u"Das Leseprogramm hat keine gültige Antwort gegeben."_s;
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(answer, &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isObject()) {
        *error = garbled;
        return std::nullopt;
    }
    const QJsonObject object = doc.object();
    // An "error" key wins over any rows. An empty or non-string error text still fails, with the
    // garbled message, so the caller never gets an empty reason.
    if (object.contains(u"error"_s)) {
        const QJsonValue text = object.value(u"error"_s);
        *error = text.isString() && !text.toString().isEmpty() ? text.toString() : garbled;
        return std::nullopt;
    }
    const QJsonValue list = object.value(u"rows"_s);
    if (!list.isArray() || list.toArray().size() > kMaxRows) {
        *error = garbled;
        return std::nullopt;
    }
    QList<QStringList> rows;
    for (const QJsonValue row : list.toArray()) {
        // Rejecting longer rows here keeps the index c below columns in the inner loop.
        if (!row.isArray() || row.toArray().size() > columns) {
            *error = garbled;
            return std::nullopt;
        }
        // Rows come back exactly columns wide: a shorter row is padded with empty strings. For
        // example, with columns 3, ["a","b"] becomes ["a","b",""].
        QStringList cells(columns);
        qsizetype c = 0;
        for (const QJsonValue cell : row.toArray()) {
            if (!cell.isString()) {
                *error = garbled;
                return std::nullopt;
            }
            cells[c++] = cell.toString();
        }
        rows.append(cells);
    }
    return rows;
}

std::optional<QList<QStringList>> WorkbookReaderProcess::ReadList(const QString& path, int columns,
                                                                  QString* error) {
    return ReadList(path, columns, Options{}, error);
}

std::optional<QList<QStringList>> WorkbookReaderProcess::ReadList(const QString& path, int columns,
                                                                  const Options& options,
                                                                  QString* error) {
    // The helper comes from options or from the install layout. Standard input and standard error
    // go to the null device, so the helper can neither wait for input nor write to a pipe nobody
    // reads.
    const QString program = options.program.isEmpty()
                                ? core::InstallLayout::ForThisProgram().HelperProgram(ProgramName())
                                : options.program;
    if (!QFileInfo(program).isExecutable()) {
        *error = Unreadable(path, u"Das Leseprogramm %1 fehlt."_s.arg(program));
        return std::nullopt;
    }
    QProcess process;
    process.setProgram(program);
    QStringList arguments{path, QString::number(columns)};
    if (options.end == ListEnd::BlankRow) {
        arguments << u"--to-blank-row"_s;
    }
    process.setArguments(arguments);
    process.setStandardErrorFile(QProcess::nullDevice());
    process.setStandardInputFile(QProcess::nullDevice());
    // The clock starts before the process, so the read loop's deadline also counts the time spent
    // starting.
    QElapsedTimer clock;
    clock.start();
    process.start(QIODevice::ReadOnly);
    // The 1 ms floor keeps a zero or negative timeoutMs from reaching waitForStarted, where -1
    // means waiting forever.
    if (!process.waitForStarted(std::max(options.timeoutMs, 1))) {
        *error = Unreadable(
            path, u"Das Leseprogramm %1 startet nicht: %2"_s.arg(program, process.errorString()));
        return std::nullopt;
    }
    // The answer is read as it comes, so a helper that writes without end is stopped at
    // the size limit instead of filling the memory.
    QByteArray answer;
    QString failure;
    // Each pass appends what is readable, then stops on the size limit, on the helper's end or on
    // the deadline, in that order. Otherwise it waits at most 200 ms for output, or for the exit
    // when none came. For example, with 90000 ms allowed and 89950 elapsed, the wait is 50 ms.
    for (;;) {
        answer += process.readAllStandardOutput();
        if (answer.size() > options.maxAnswerSize) {
            failure = u"Das Leseprogramm hat zu viel geantwortet."_s;
            break;
        }
        if (process.state() == QProcess::NotRunning) {
            break;
        }
        const qint64 left = options.timeoutMs - clock.elapsed();
        if (left <= 0) {
            failure = u"Das Lesen hat zu lange gedauert."_s;
            break;
        }
        const int wait = static_cast<int>(std::min<qint64>(left, 200));
        if (!process.waitForReadyRead(wait) && process.state() != QProcess::NotRunning) {
            process.waitForFinished(wait);
        }
    }
    if (!failure.isEmpty()) {
        // The helper is killed and reaped before the message returns, so no stray process outlives
        // the call.
        process.kill();
        process.waitForFinished(5000);
        *error = Unreadable(path, failure);
        return std::nullopt;
    }
    // Output written between the last read and the exit is still buffered, so it is collected once
    // more before parsing.
    answer += process.readAllStandardOutput();
    // A crash or a non-zero exit code rejects the reply even when its bytes would parse.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        *error = Unreadable(path, u"Das Leseprogramm ist abgebrochen."_s);
        return std::nullopt;
    }
    QString why;
    auto rows = ParseAnswer(answer, columns, &why);
    if (!rows) {
        // The helper's own errors already name the file.
        *error = why.contains(path) ? why : Unreadable(path, why);
    }
    return rows;
}

} // namespace reports
