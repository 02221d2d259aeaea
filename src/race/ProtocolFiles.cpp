/*
 * Loads a race protocol from a file into a RaceSession and writes it out as text, workbook,
 * document or page. LoadProtocolFile peeks at the file's first bytes and hands the path to either
 * the workbook importer or the text reader. After a successful read, both paths clear the engine's
 * race start and select the first untimed row reported by the reader. A failed load returns ok
 * false with a German message for the operator. SaveProtocolFile picks the writer by FileKind and
 * passes its failure text back only when saving fails.
 */
#include "ProtocolFiles.h"

#include "RaceSession.h"
#include "protocol/CrashSafeStore.h"
#include "protocol/ProtocolTextFile.h"
#include "reports/ExcelExport.h"
#include "reports/ExcelImport.h"
#include "reports/HtmlReport.h"
#include "reports/WordExport.h"
#include "reports/WorkbookReader.h"
#include "timing/TimingEngine.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace Qt::Literals::StringLiterals;

namespace race {

namespace {

// A missing file and an unreadable one get different messages, chosen by checking existence. The
// path is shown with the platform's separators.
QString CannotReadText(const QString& path) {
    const QString shown = QDir::toNativeSeparators(path);
    if (!QFileInfo::exists(path)) {
        return u"Die Datei %1 gibt es nicht. Das Protokoll bleibt, wie es war."_s.arg(shown);
    }
    return u"Die Datei %1 kann nicht gelesen werden. Das Protokoll bleibt, wie es war."_s.arg(
        shown);
}

LoadOutcome LoadText(RaceSession& session, const QString& path) {
    LoadOutcome outcome;
    QFile file(path);
    // A directory is turned away before opening, so it gets the same message as an unreadable
    // file.
    if (QFileInfo(path).isDir() || !file.open(QIODevice::ReadOnly)) {
        outcome.error = CannotReadText(path);
        return outcome;
    }
    // The whole file is read into memory so the text reader works on a buffer. The file's error
    // state is checked afterwards because readAll does not report failure itself.
    QBuffer text;
    text.setData(file.readAll());
    if (file.error() != QFileDevice::NoError) {
        outcome.error = CannotReadText(path);
        return outcome;
    }
    // Any NUL byte counts as binary. This check runs before BeginRace, so a rejected file leaves
    // the current race and its copy alone.
    if (text.data().contains('\0')) {
        outcome.error = u"Die Datei %1 ist keine Textdatei (sie enthält binäre Daten). Das "
                        "Protokoll bleibt, wie es war."_s.arg(QDir::toNativeSeparators(path));
        return outcome;
    }
    // CrashStore is null until OpenCrashStore has created a store, and then no new race is begun.
    if (protocol::CrashSafeStore* store = session.CrashStore()) {
        store->BeginRace();
    }
    // The reader fills in the row to select; it starts at -1 and is passed on as it comes back.
    int row = -1;
    const protocol::FileResult read =
        protocol::ReadProtocolText(session.Protocol(), text, session.Settings().acc, &row);
    session.Engine().ClearRaceStart();
    session.Engine().SelectFirstUntimedRow(row);
    outcome.ok = true;
    // From the read result only the count of cut cells reaches the caller.
    outcome.shortenedCells = read.shortenedCells;
    return outcome;
}

} // namespace

LoadOutcome LoadProtocolWorkbook(RaceSession& session, const QString& path) {
    LoadOutcome outcome;
    int first = -1;
    // The model is reset only once the whole workbook was read; the reset ends the race
    // before in its copy.
    if (!reports::ImportExcel(path, session.Protocol(), session.Settings().acc, &first,
                              &outcome.error, &outcome.shortenedCells)) {
        return outcome;
    }
    // A race clock measured from a race that is no longer on screen would be wrong.
    session.Engine().ClearRaceStart();
    session.Engine().SelectFirstUntimedRow(first);
    outcome.ok = true;
    return outcome;
}

LoadOutcome LoadProtocolFile(RaceSession& session, const QString& path) {
    QFile file(path);
    if (QFileInfo(path).isDir() || !file.open(QIODevice::ReadOnly)) {
        // Aggregate order is ok, error, shortenedCells.
        return {false, CannotReadText(path), 0};
    }
    // peek reads the first 8 bytes without consuming them. The file is closed because the chosen
    // loader opens the path again itself. A shorter file simply gives a shorter head.
    const QByteArray head = file.peek(8);
    file.close();
    return reports::WorkbookReader::IsWorkbook(head) ? LoadProtocolWorkbook(session, path)
                                                     : LoadText(session, path);
}

bool SaveProtocolFile(const RaceSession& session, core::FileKind kind, const QString& path,
                      const ExportHeading& heading, QString* error) {
    const protocol::ProtocolModel& model = session.Protocol();
    QString failure;
    bool saved = false;
    switch (kind) {
    case core::FileKind::Text:
        // Only ok of the text writer's result is used, so the message is built here. The other
        // writers fill failure themselves.
        saved = protocol::SaveProtocolText(model, path).ok;
        if (!saved) {
            failure = u"Der Schreibfehler der Datei: "_s + path;
        }
        break;
    case core::FileKind::Excel:
        saved = reports::ExportExcel(model, heading.title, path, &failure);
        break;
    case core::FileKind::Word:
        saved = reports::ExportWord(model, heading.title, heading.wordTemplate, path, heading.now,
                                    &failure);
        break;
    case core::FileKind::Html:
        saved = reports::WriteHtmlReport(model, heading.title, path, &failure);
        break;
    }
    // error may be null. On success it is left unchanged.
    if (!saved && error) {
        *error = failure;
    }
    return saved;
}

} // namespace race
