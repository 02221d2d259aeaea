#pragma once

#include "EventReport.h"
#include "event/Scoring.h"

#include <QStringList>
#include <vector>

namespace reports {

// One table of an event result: all classes or one class.
struct EventReportSection {
    // "Alle Klassen" or the class.
    QString title;
    // The sheet of the workbook, unique within it.
    QString sheetName;
    event::Result result;
};

// What every format of an event result shows, worked out once.
struct EventReportContent {
    QString eventName;
    // "17.12.2026, Öschberg": the parts that are known.
    QString dateAndPlace;
    // The run's name or "Gesamtwertung".
    QString scopeTitle;
    QString ruleText;
    // "vorläufig, veröffentlicht am 17.12.2026 um 10:15 Uhr"
    QString publicationText;
    // True for the overall result: it has a total column and marks the runs not counted.
    bool overall = false;
    // The name of every run whose cells the rows hold.
    QStringList runNames;
    std::vector<EventReportSection> sections;
};

EventReportContent MakeEventReportContent(const event::Event& event, EventReportRun run,
                                          const EventPublication& publication);

// The heading lines in order: name, date and place, scope, rules, publication; empty
// parts left out.
QStringList EventReportHeading(const EventReportContent& content);

// A table as text: the header row, then one row per crew. A run's cell holds its time with
// penalties, the breakdown when penalties were added ("1.05,34 (1.02,34 + 3 s)") or its
// status; in the overall result a run that does not count stands in brackets.
QStringList EventReportHeader(const EventReportContent& content);
QList<QStringList> EventReportTextRows(const EventReportContent& content,
                                       const EventReportSection& section);

// The line under an overall table that explains the brackets.
QString EventReportLegend();

} // namespace reports
