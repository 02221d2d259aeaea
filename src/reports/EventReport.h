#pragma once

#include "event/EventTypes.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <optional>

namespace reports {

// Whether a result is still open to protests or final, and when it was published. Every
// printed or exported result says so in its heading.
struct EventPublication {
    bool official = false;
    QDateTime publishedAt;
    // A time, penalty or status changed since the publication.
    bool changedSince = false;
};

// What a result covers: the overall result (no run) or one run by its index in
// Event::runs.
using EventReportRun = std::optional<int>;

// The result as a self-contained German HTML page in UTF-8: the event's name, date and
// place, the run or "Gesamtwertung", the rules and the publication in the heading, then
// one table for all classes and one per class. Every text from the event is escaped.
// The same page is what goes to the printer (IHtmlPrinter) and into a PDF.
QString EventReportHtml(const event::Event& event, EventReportRun run,
                        const EventPublication& publication);

// The result as an Excel workbook: the sheet "Gesamt" with all classes, then one sheet per
// class, each with the heading rows above the table. Times, penalties and gaps are time
// values (fractions of a day) shown as "[m]:ss.000", places are numbers; a spreadsheet can
// add and compare them.
std::optional<QByteArray> EventReportXlsxBytes(const event::Event& event, EventReportRun run,
                                               const EventPublication& publication, QString* error);

// The result as a Word document: the heading, then one table per section.
std::optional<QByteArray> EventReportDocxBytes(const event::Event& event, EventReportRun run,
                                               const EventPublication& publication, QString* error);

// Writes one of the above to a file, replacing the file only once it is written whole.
bool ExportEventReportHtml(const event::Event& event, EventReportRun run,
                           const EventPublication& publication, const QString& path,
                           QString* error);
bool ExportEventReportXlsx(const event::Event& event, EventReportRun run,
                           const EventPublication& publication, const QString& path,
                           QString* error);
bool ExportEventReportDocx(const event::Event& event, EventReportRun run,
                           const EventPublication& publication, const QString& path,
                           QString* error);

} // namespace reports
