/*
 * Renders an event result, worked out once by MakeEventReportContent, as an HTML page or a Word
 * document, and writes either of these or the workbook to a file. The HTML path escapes every text
 * and builds one table per section from EventReportTextRows. The Word path lets DocxTableWriter
 * build a whole package around a table of the header row alone. It then copies each zip entry
 * unchanged except word/document.xml, which it replaces with the heading paragraphs and every
 * section's table. Each export hands its bytes to SaveBytes, which stops on an empty optional and
 * keeps the error text its producer set.
 */
#include "EventReport.h"

#include "Branding.h"
#include "DocxTableWriter.h"
#include "EventReportContent.h"
#include "ZipReader.h"
#include "ZipWriter.h"

#include <QSaveFile>

using namespace Qt::Literals::StringLiterals;

namespace reports {

namespace {

// Starts the replacing document part; kWordNs is bound to the "w" prefix that
// DocxTableWriter::TableXml writes, so the spliced tables resolve in the same namespace.
constexpr char kXmlHead[] = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n";
constexpr char kWordNs[] = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";

// toHtmlEscaped replaces &, <, > and the double quote, so the result fits element content and also
// the quoted content attribute of the generator meta tag.
QString Esc(const QString& text) {
    return text.toHtmlEscaped();
}

// Columns of a table whose cells are numbers or times, right-aligned.
bool RightAligned(qsizetype column) {
    // Column 0 is the place, and every column from index 5 on is aligned right; the run cells
    // start at index 5.
    return column == 0 || column >= 5;
}

// The section title goes in an h3, and the first text row becomes the thead. A single row means
// only the header came back, because the section has no crews, and a sentence takes the table's
// place.
QString HtmlTable(const EventReportContent& content, const EventReportSection& section) {
    const QList<QStringList> rows = EventReportTextRows(content, section);
    QString out = u"<h3>"_s + Esc(section.title) + u"</h3>\n"_s;
    if (rows.size() == 1) {
        return out + u"<p>Keine Teilnehmer.</p>\n"_s;
    }
    out +=
        u"<table width=\"100%\" cellspacing=\"0\" cellpadding=\"3\" border=\"1\">\n<thead><tr>"_s;
    for (const QString& title : rows.first()) {
        out += u"<th>"_s + Esc(title) + u"</th>"_s;
    }
    out += u"</tr></thead>\n<tbody>\n"_s;
    for (qsizetype r = 1; r < rows.size(); ++r) {
        out += u"<tr>"_s;
        for (qsizetype c = 0; c < rows[r].size(); ++c) {
            const QString& text = rows[r][c];
            // With two run names the run cells are columns 5 and 6. Only there does a leading '['
            // mean a time that CellText bracketed as not counted; such a cell gets class streich,
            // which the page styles gray.
            const bool runColumn = c >= 5 && c < 5 + content.runNames.size();
            const bool notCounted = runColumn && text.startsWith(u'[');
            out += RightAligned(c) ? u"<td align=\"right\""_s : u"<td"_s;
            out += notCounted ? u" class=\"streich\">"_s : u">"_s;
            out += Esc(text) + u"</td>"_s;
        }
        out += u"</tr>\n"_s;
    }
    out += u"</tbody></table>\n"_s;
    // The bracket legend follows overall tables only, since only they hold bracketed times.
    if (content.overall) {
        out += u"<p class=\"legende\">"_s + Esc(EventReportLegend()) + u"</p>\n"_s;
    }
    return out;
}

// Spacing 60 is in twentieths of a point, so 3 pt above and below. Sizes are in half points, so 22
// gives 11 pt. Both w:sz and w:szCs are set so complex-script text gets the same size, and
// xml:space="preserve" keeps leading and trailing spaces.
QByteArray DocxParagraph(const QString& text, int halfPoints, bool bold) {
    QByteArray out = "<w:p><w:pPr><w:spacing w:before=\"60\" w:after=\"60\"/></w:pPr><w:r><w:rPr>";
    if (bold) {
        out += "<w:b/>";
    }
    out += "<w:sz w:val=\"" + QByteArray::number(halfPoints) + "\"/><w:szCs w:val=\"" +
           QByteArray::number(halfPoints) + "\"/></w:rPr><w:t xml:space=\"preserve\">" +
           DocxTableWriter::XmlText(text) + "</w:t></w:r></w:p>";
    return out;
}

// The first heading line is 16 pt and bold, and the rest are 11 pt. The last line is bold too; it
// is the publication text, which is never empty. The page is 16838 by 11906 twips, A4 turned, with
// 1134-twip (2 cm) margins, and an empty paragraph closes the body after the last table.
QByteArray DocxDocument(const EventReportContent& content) {
    QByteArray body;
    const QStringList heading = EventReportHeading(content);
    for (qsizetype i = 0; i < heading.size(); ++i) {
        body += DocxParagraph(heading[i], i == 0 ? 32 : 22, i == 0 || i == heading.size() - 1);
    }
    for (const EventReportSection& section : content.sections) {
        body += DocxParagraph(section.title, 26, true);
        const QList<QStringList> rows = EventReportTextRows(content, section);
        // As in HTML, a header-only table means no crews. The continue also skips the legend for
        // that section.
        if (rows.size() == 1) {
            body += DocxParagraph(u"Keine Teilnehmer."_s, 22, false);
            continue;
        }
        body += DocxTableWriter::TableXml(rows);
        if (content.overall) {
            body += DocxParagraph(EventReportLegend(), 18, false);
        }
    }
    // Landscape A4: the run columns need the width.
    return QByteArray(kXmlHead) + "<w:document xmlns:w=\"" + kWordNs +
           "\" xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
           "<w:body>" +
           body +
           "<w:p/><w:sectPr><w:pgSz w:w=\"16838\" w:h=\"11906\" w:orient=\"landscape\"/>"
           "<w:pgMar w:top=\"1134\" w:right=\"1134\" w:bottom=\"1134\" w:left=\"1134\" "
           "w:header=\"709\" w:footer=\"709\" w:gutter=\"0\"/></w:sectPr></w:body></w:document>";
}

// Absent bytes return false without opening the file, so the producer's error text stands.
// QSaveFile writes to a temporary file and replaces the target only on commit, so a failed or
// short write leaves any existing file untouched.
bool SaveBytes(const std::optional<QByteArray>& bytes, const QString& path, QString* error) {
    if (!bytes) {
        return false;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(*bytes) != bytes->size() || !file.commit()) {
        *error = u"Die Datei %1 kann nicht geschrieben werden: %2"_s.arg(path, file.errorString());
        return false;
    }
    return true;
}

} // namespace

QString EventReportHtml(const event::Event& event, EventReportRun run,
                        const EventPublication& publication) {
    const EventReportContent content = MakeEventReportContent(event, run, publication);
    QString page;
    page += u"<!DOCTYPE html>\n<html lang=\"de\">\n<head>\n<meta charset=\"utf-8\">\n"_s;
    page += u"<meta name=\"generator\" content=\""_s + Esc(Branding::Brand()) + u"\">\n"_s;
    page += u"<title>"_s + Esc(content.eventName) + u" – "_s + Esc(content.scopeTitle) +
            u"</title>\n"_s;
    page += u"<style>\n"
            u"body { font-family: Arial, sans-serif; }\n"
            u"h1 { font-size: 16pt; margin-bottom: 2px; }\n"
            u"h2 { font-size: 13pt; }\n"
            u"h3 { font-size: 12pt; margin-top: 16px; }\n"
            u"table { border-collapse: collapse; }\n"
            u"th { background-color: #91B5FF; }\n"
            u"th, td { border: 1px solid #808080; padding: 2px 4px; }\n"
            u"td.streich { color: #808080; }\n"
            u"p.stand { font-weight: bold; }\n"
            u"p.legende { font-size: 9pt; }\n"
            u"</style>\n</head>\n<body>\n"_s;
    page += u"<h1>"_s + Esc(content.eventName) + u"</h1>\n"_s;
    // The date-and-place paragraph is left out when neither part is known.
    if (!content.dateAndPlace.isEmpty()) {
        page += u"<p class=\"ort\">"_s + Esc(content.dateAndPlace) + u"</p>\n"_s;
    }
    page += u"<h2>"_s + Esc(content.scopeTitle) + u"</h2>\n"_s;
    page += u"<p class=\"regel\">"_s + Esc(content.ruleText) + u"</p>\n"_s;
    page += u"<p class=\"stand\">"_s + Esc(content.publicationText) + u"</p>\n"_s;
    for (const EventReportSection& section : content.sections) {
        page += HtmlTable(content, section);
    }
    page += u"</body>\n</html>\n"_s;
    return page;
}

std::optional<QByteArray> EventReportDocxBytes(const event::Event& event, EventReportRun run,
                                               const EventPublication& publication,
                                               QString* error) {
    // The creation date is the publication time when valid, otherwise the moment of export.
    const EventReportContent content = MakeEventReportContent(event, run, publication);
    const DocxTableWriter::Properties properties{
        content.eventName + u" – "_s + content.scopeTitle, Branding::Author(),
        publication.publishedAt.isValid() ? publication.publishedAt : QDateTime::currentDateTime()};
    // The writer builds the package around one table; the body is then replaced by the
    // heading and every section's table.
    const auto package =
        DocxTableWriter::Write({EventReportHeader(content)}, properties, std::nullopt, error);
    if (!package) {
        return std::nullopt;
    }
    ZipReader in;
    if (!in.Open(*package)) {
        *error = in.ErrorString();
        return std::nullopt;
    }
    ZipWriter out;
    // Entries are copied in the order the reader lists them, and the first entry that cannot be
    // read aborts with the reader's error.
    for (const QString& name : in.Names()) {
        auto data = in.Read(name);
        if (!data) {
            *error = in.ErrorString();
            return std::nullopt;
        }
        out.Add(name, name == u"word/document.xml" ? DocxDocument(content) : *data);
    }
    // A failed Finish sets error from the writer, and the empty optional is returned either way.
    auto bytes = out.Finish();
    if (!bytes) {
        *error = out.ErrorString();
    }
    return bytes;
}

bool ExportEventReportHtml(const event::Event& event, EventReportRun run,
                           const EventPublication& publication, const QString& path,
                           QString* error) {
    // Written as UTF-8 to match the page's meta charset; nothing fails before SaveBytes here.
    return SaveBytes(EventReportHtml(event, run, publication).toUtf8(), path, error);
}

bool ExportEventReportXlsx(const event::Event& event, EventReportRun run,
                           const EventPublication& publication, const QString& path,
                           QString* error) {
    // The same error pointer goes to the producer and to SaveBytes; whichever fails first sets it,
    // and SaveBytes does not overwrite a producer's error.
    return SaveBytes(EventReportXlsxBytes(event, run, publication, error), path, error);
}

bool ExportEventReportDocx(const event::Event& event, EventReportRun run,
                           const EventPublication& publication, const QString& path,
                           QString* error) {
    return SaveBytes(EventReportDocxBytes(event, run, publication, error), path, error);
}

} // namespace reports
