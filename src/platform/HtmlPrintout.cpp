#include "HtmlPrintout.h"

#include <QFont>
#include <QPrinter>
#include <QTextDocument>
#include <QTextFrame>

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
    // Paper stays white, as a browser prints it: the page's tinted background is for
    // the screen.
    QTextFrameFormat root = document.rootFrame()->frameFormat();
    root.clearBackground();
    document.rootFrame()->setFrameFormat(root);
    document.print(&printer);
    if (printer.printerState() == QPrinter::Error) {
        *error = u"Der Druck ist fehlgeschlagen."_s;
        return false;
    }
    return true;
}

} // namespace platform
