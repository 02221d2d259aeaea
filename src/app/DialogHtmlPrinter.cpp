/*
 * Prints an HTML page after the operator accepts the print dialog, rendering it through
 * HtmlPrintout. A cancel returns false with the error cleared, so callers can tell it from a
 * failure.
 */
#include "DialogHtmlPrinter.h"

#include "platform/HtmlPrintout.h"

#include <QPrintDialog>
#include <QPrinter>

using namespace Qt::Literals::StringLiterals;

namespace app {

bool DialogHtmlPrinter::Print(const QString& html, const QString& documentName, QString* error) {
    QPrinter printer(QPrinter::HighResolution);
    QPrintDialog dialog(&printer, parent_);
    dialog.setWindowTitle(u"Protokoll drucken"_s);
    if (dialog.exec() != QDialog::Accepted) {
        error->clear();
        return false;
    }
    return platform::HtmlPrintout::Render(html, documentName, printer, error);
}

} // namespace app
