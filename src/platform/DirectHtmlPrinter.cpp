/*
 * Sets up a high-resolution A4 QPrinter aimed either at a PDF file or at a named queue, then
 * leaves the layout to HtmlPrintout. The two factories choose the target by leaving the other
 * string empty.
 */
#include "DirectHtmlPrinter.h"

#include "HtmlPrintout.h"

#include <QPrinter>
#include <QPrinterInfo>

using namespace Qt::Literals::StringLiterals;

namespace platform {

DirectHtmlPrinter DirectHtmlPrinter::ToQueue(const QString& printerName) {
    return DirectHtmlPrinter(printerName, QString());
}

DirectHtmlPrinter DirectHtmlPrinter::ToPdf(const QString& pdfPath) {
    return DirectHtmlPrinter(QString(), pdfPath);
}

bool DirectHtmlPrinter::Print(const QString& html, const QString& documentName, QString* error) {
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageSize(QPageSize(QPageSize::A4));
    // A non-empty PDF path decides the target; the printer name is then not looked at.
    if (!pdfPath_.isEmpty()) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdfPath_);
    } else {
        // An unknown queue is reported before anything is rendered, so nothing is sent to a
        // printer that is not there.
        if (QPrinterInfo::printerInfo(printerName_).isNull()) {
            *error = u"Den Drucker %1 gibt es nicht."_s.arg(printerName_);
            return false;
        }
        printer.setPrinterName(printerName_);
    }
    return HtmlPrintout::Render(html, documentName, printer, error);
}

} // namespace platform
