/*
 * Builds the results page as ISO-8859-1 bytes. HtmlText escapes each text from the model, the
 * title or Branding. HtmlReportBytes assembles the fixed head, the table and a branded link line.
 * The two WriteHtmlReport overloads send the page to a device or, through QSaveFile, to a file;
 * the path overload reuses the device overload, so both write identical bytes.
 */
#include "HtmlReport.h"

#include "Branding.h"
#include "ExportRows.h"

#include <QBuffer>
#include <QSaveFile>
#include <QStringView>

using namespace Qt::Literals::StringLiterals;

namespace reports {

namespace {

constexpr char kLineEnd[] = "\r\n";

// The brand word in its three colours: red, green and grey.
QByteArray BrandMarkup() {
    const QString brand = Branding::Brand();
    // Splits the brand by position. For a length of 10, a = 4 and b = 8, so characters 0–3 are
    // red, 4–7 green and 8–9 grey.
    const qsizetype a = brand.size() / 2 - 1;
    const qsizetype b = brand.size() - 2;
    return "<FONT color=#FF0000>" + HtmlText(brand.left(a)) + "</FONT><FONT color=#009900>" +
           HtmlText(brand.mid(a, b - a)) + "</FONT><FONT color=#999999>" + HtmlText(brand.mid(b)) +
           "</FONT>";
}

} // namespace

QByteArray HtmlText(const QString& text) {
    QByteArray out;
    out.reserve(text.size());
    // Works on code points, so a character stored as a surrogate pair becomes one reference rather
    // than two.
    for (const char32_t cp : QStringView(text).toUcs4()) {
        switch (cp) {
        case U'&':
            out += "&amp;";
            break;
        case U'<':
            out += "&lt;";
            break;
        case U'>':
            out += "&gt;";
            break;
        case U'"':
            out += "&quot;";
            break;
        default:
            // Below 0x100 a code point equals its ISO-8859-1 byte, so é (0xE9) is written as that
            // single byte. U+20AC becomes "&#8364;".
            if (cp < 0x100) {
                out += static_cast<char>(cp);
            } else {
                out += "&#" + QByteArray::number(static_cast<quint32>(cp)) + ';';
            }
        }
    }
    return out;
}

QByteArray HtmlReportBytes(const protocol::ProtocolModel& model, const QString& title) {
    const QByteArray t = HtmlText(title);
    QByteArray page;
    // Only a size estimate: about 2 KB of fixed markup plus 96 bytes per row. The page grows
    // beyond it when needed.
    page.reserve(2048 + model.RowCount() * 96);
    auto line = [&page](const QByteArray& text) { page += text + kLineEnd; };

    line("<HTML>");
    line("<HEAD>");
    line("<!-- " + HtmlText(Branding::Host()) + " software -->");
    line("<TITLE>Zeitenprotokoll " + t + "</TITLE>");
    line("<META name=keywords content=\"Zeitenprotokoll " + t + "\">");
    line("<META name=description content=\"" + HtmlText(Branding::Brand()) +
         " professional software development for all\">");
    line("<META http-equiv=Content-Type content=\"text/html; charset=iso-8859-1\">");
    line("<STYLE type=text/css>");
    line("\tbody {font-family:Arial; background-color:#ECF5FF}");
    line("\th1 {text-align: center; border-bottom:4px double; padding-bottom:2px; "
         "font-size:14pt}");
    line("</STYLE></HEAD>");
    line("<BODY>");
    line("<DIV style=\"FILTER: Blur(direction=225, strength=6); WIDTH:100%\">");
    page += "<H1>Ergebnisse</H1>";
    line("<table style=\"BORDER-COLLAPSE: collapse\" bgcolor=#FFFFFF borderColor=#808080 "
         "border=1 cellpadding=4 width=100%>");
    line("<colgroup valign=top> <col align=right> <col><col><col align=right><col align=right>");
    line("<col align=right> <col align=right> </colgroup>");
    line("<thead align=left bgcolor=#91B5FF>");
    line("<tr>");
    // One opening cell per exported column with its width; header cells are written without
    // closing tags.
    static const char* const kHeaderCells[kExportColumns] = {
        "<th width=8%>",  "<th width=40% nowrap>", "<th width=15% nowrap>",
        "<th width=15%>", "<th width=15%>",        "<th width=8%>"};
    for (int c = 0; c < kExportColumns; ++c) {
        line(kHeaderCells[c] + HtmlText(model.Cell(c, 0)));
    }
    line("</tr></thead>");
    // Starts after the header row and stops before LastRow(), so the open row never appears on the
    // page.
    for (int r = 1; r < model.LastRow(); ++r) {
        page += "<tr>";
        for (int c = 0; c < kExportColumns; ++c) {
            page += "<td>" + HtmlText(model.Cell(c, r));
        }
        line("</tr>");
    }
    line("</table><P align=right><a href=\"" + HtmlText(Branding::SitePage()) + "\" title=\"" + t +
         "\">" + BrandMarkup() +
         "<FONT color=#666600>&nbsp; Sport Software </FONT>&gt;&gt;</A></P></body></html>");
    return page;
}

bool WriteHtmlReport(const protocol::ProtocolModel& model, const QString& title, QIODevice& out) {
    const QByteArray page = HtmlReportBytes(model, title);
    return out.write(page) == page.size();
}

bool WriteHtmlReport(const protocol::ProtocolModel& model, const QString& title,
                     const QString& path, QString* error) {
    QSaveFile file(path);
    const bool ok =
        file.open(QIODevice::WriteOnly) && WriteHtmlReport(model, title, file) && file.commit();
    // A null error is left alone. A file that was never committed is discarded by QSaveFile, so an
    // older file keeps its content.
    if (!ok && error) {
        *error = u"Der Schreibfehler der Datei: "_s + path;
    }
    return ok;
}

} // namespace reports
