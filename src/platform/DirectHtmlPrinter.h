#pragma once

#include "reports/IHtmlPrinter.h"

namespace platform {

// Prints without asking: to a named printer queue, or into a PDF file when a file is given.
class DirectHtmlPrinter : public reports::IHtmlPrinter {
public:
    static DirectHtmlPrinter ToQueue(const QString& printerName);
    static DirectHtmlPrinter ToPdf(const QString& pdfPath);

    bool Print(const QString& html, const QString& documentName, QString* error) override;

private:
    DirectHtmlPrinter(QString printerName, QString pdfPath)
        : printerName_(std::move(printerName)), pdfPath_(std::move(pdfPath)) {}
    QString printerName_;
    QString pdfPath_;
};

} // namespace platform
