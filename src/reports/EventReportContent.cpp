/*
 * Turns an event and a chosen scope into EventReportContent: the strings and results that the
 * HTML, Word and Excel writers share. It also renders each section's table as text rows.
 * MakeEventReportContent fills the heading texts, then adds one section for all classes followed
 * by one per class, each with a sheet name unique under case folding. The run names come from the
 * run indexes of the all-classes result. EventReportHeader and EventReportTextRows agree column
 * for column: five crew columns, one per run name, the total only when overall, then two gaps and
 * the note.
 */
#include "EventReportContent.h"

#include "WorkbookWriter.h"

#include <QSet>

using namespace Qt::Literals::StringLiterals;

namespace reports {

namespace {

// Cases in order: a cell not entered is empty, a status other than Ok shows its text even if times
// exist, and Ok without a total is empty. A penalty with a known raw time appends the raw time
// plus the penalty in parentheses. Overall cells that do not count are wrapped in brackets, which
// HtmlTable detects by the leading '['.
QString CellText(const event::ResultCell& cell, bool overall) {
    if (!cell.entered) {
        return {};
    }
    if (cell.status != event::RunStatus::Ok) {
        return event::StatusText(cell.status);
    }
    if (!cell.totalMs) {
        return {};
    }
    QString text = event::ResultTimeText(*cell.totalMs);
    if (cell.penaltyMs > 0 && cell.rawMs) {
        text += u" ("_s + event::ResultTimeText(*cell.rawMs) + u" + "_s +
                event::PenaltyText(cell.penaltyMs) + u')';
    }
    if (overall && !cell.counted) {
        text = u'[' + text + u']';
    }
    return text;
}

QString GapText(const std::optional<std::int64_t>& gap) {
    // An absent gap gives an empty cell; a present one is prefixed with "+".
    return gap ? u"+"_s + event::ResultTimeText(*gap) : QString();
}

// Sheet names compare without regard to case; a later duplicate gets a number.
QString UniqueSheetName(const QString& wanted, QSet<QString>& taken) {
    // Example: "Gesamt" is taken first, so a class named "GESAMT" becomes "GESAMT (2)" and a third
    // such name becomes "GESAMT (3)". The base is cut so that base plus suffix fits Excel's
    // 31-character limit, and trailing spaces are chopped so the cut leaves no space run before
    // the parenthesis.
    QString name = WorkbookWriter::SheetName(wanted);
    for (int n = 2; taken.contains(name.toCaseFolded()); ++n) {
        const QString suffix = u" (%1)"_s.arg(n);
        QString base = WorkbookWriter::SheetName(wanted).left(31 - suffix.size());
        while (base.endsWith(u' ')) {
            base.chop(1);
        }
        name = WorkbookWriter::SheetName(base + suffix);
    }
    taken.insert(name.toCaseFolded());
    return name;
}

} // namespace

EventReportContent MakeEventReportContent(const event::Event& event, EventReportRun run,
                                          const EventPublication& publication) {
    EventReportContent content;
    content.eventName = event.name.trimmed();
    QStringList dateAndPlace;
    if (event.date.isValid()) {
        dateAndPlace.append(event.date.toString(u"dd.MM.yyyy"_s));
    }
    if (!event.place.trimmed().isEmpty()) {
        dateAndPlace.append(event.place.trimmed());
    }
    content.dateAndPlace = dateAndPlace.join(u", "_s);
    content.overall = !run.has_value();
    // The range check keeps an index outside Event::runs from being used for a name; the title
    // then reads "Lauf n (nicht vorhanden)" with n counted from 1.
    const bool validRun = run && *run >= 0 && static_cast<std::size_t>(*run) < event.runs.size();
    if (content.overall) {
        content.scopeTitle = u"Gesamtwertung"_s;
    } else if (validRun) {
        content.scopeTitle = event.runs[static_cast<std::size_t>(*run)].name;
    } else {
        content.scopeTitle = u"Lauf %1 (nicht vorhanden)"_s.arg(*run + 1);
    }
    content.ruleText = event::RuleText(event.rules);
    content.publicationText = publication.official ? u"offiziell"_s : u"vorläufig"_s;
    // The time is appended only when valid, so an unpublished result reads just "vorläufig" or
    // "offiziell".
    if (publication.publishedAt.isValid()) {
        content.publicationText += u", veröffentlicht am "_s +
                                   publication.publishedAt.toString(u"dd.MM.yyyy"_s) + u" um "_s +
                                   publication.publishedAt.toString(u"HH:mm"_s) + u" Uhr"_s;
    }
    if (publication.changedSince) {
        content.publicationText += u", geändert nach Veröffentlichung"_s;
    }

    // The all-classes section is asked for with an empty class name.
    auto result = [&](const QString& className) {
        return content.overall ? event::OverallResult(event, className)
                               : event::RunResult(event, run.value_or(-1), className);
    };
    // "Gesamt" is registered before any class, so the overall sheet keeps that exact name.
    QSet<QString> taken;
    content.sections.push_back(
        {u"Alle Klassen"_s, UniqueSheetName(u"Gesamt"_s, taken), result({})});
    for (const QString& className : event::ClassNames(event)) {
        content.sections.push_back(
            {className == event::NoClassName() ? className : u"Klasse "_s + className,
             UniqueSheetName(className, taken), result(className)});
    }
    // Every section's header uses these names, taken from the all-classes result's run indexes.
    for (const int index : content.sections.front().result.runIndexes) {
        content.runNames.append(event.runs[static_cast<std::size_t>(index)].name);
    }
    return content;
}

QStringList EventReportHeading(const EventReportContent& content) {
    QStringList lines;
    // Empty parts are skipped, so the line count varies from 1 to 5, and the Excel header row's
    // position follows from it.
    for (const QString& line : {content.eventName, content.dateAndPlace, content.scopeTitle,
                                content.ruleText, content.publicationText}) {
        if (!line.isEmpty()) {
            lines.append(line);
        }
    }
    return lines;
}

QStringList EventReportHeader(const EventReportContent& content) {
    QStringList header{u"Platz"_s, u"Nr."_s, u"Fahrer/Beifahrer"_s, u"Fahrzeug"_s, u"Klasse"_s};
    header += content.runNames;
    if (content.overall) {
        header.append(u"Gesamt"_s);
    }
    header += QStringList{u"Rückstand"_s, u"Abstand Vordermann"_s, u"Bemerkung"_s};
    return header;
}

QList<QStringList> EventReportTextRows(const EventReportContent& content,
                                       const EventReportSection& section) {
    QList<QStringList> rows;
    // One slot more than the crews for the header row.
    rows.reserve(static_cast<qsizetype>(section.result.rows.size()) + 1);
    rows.append(EventReportHeader(content));
    for (const event::ResultRow& row : section.result.rows) {
        // A place of 0 or less shows as an empty cell.
        QStringList cells{row.place > 0 ? QString::number(row.place) : QString(), row.nr, row.crew,
                          row.car, row.className};
        for (const event::ResultCell& cell : row.cells) {
            cells.append(CellText(cell, content.overall));
        }
        if (content.overall) {
            cells.append(row.totalMs ? event::ResultTimeText(*row.totalMs) : QString());
        }
        cells += QStringList{GapText(row.gapToLeaderMs), GapText(row.gapToFrontMs), row.note};
        rows.append(cells);
    }
    return rows;
}

QString EventReportLegend() {
    return u"Zeiten in [ ] zählen nicht zur Gesamtzeit."_s;
}

} // namespace reports
