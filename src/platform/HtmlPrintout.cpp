#include "HtmlPrintout.h"

#include <QFont>
#include <QPrinter>
#include <QTextDocument>

using namespace Qt::Literals::StringLiterals;

namespace platform {

bool HtmlPrintout::Render(const QString& html, const QString& documentName, QPrinter& printer,
                          QString* error) {
    printer.setDocName(documentName);
    QTextDocument document;
    QFont font(u"Arial"_s);
    font.setPointSize(10);
    document.setDefaultFont(font);
    document.setHtml(html);
    document.print(&printer);
    if (printer.printerState() == QPrinter::Error) {
        *error = u"Der Druck ist fehlgeschlagen."_s;
        return false;
    }
    return true;
}

} // namespace platform
