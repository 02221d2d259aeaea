#pragma once

#include <QString>

namespace reports {

// Prints an HTML page. The program draws no print-out of its own: the results page is
// what goes to the printer.
class IHtmlPrinter {
public:
    virtual ~IHtmlPrinter() = default;
    // False when nothing was printed: with an empty error the user cancelled, otherwise
    // the error says why.
    virtual bool Print(const QString& html, const QString& documentName, QString* error) = 0;
};

} // namespace reports
