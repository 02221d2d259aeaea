#pragma once

#include <QString>

class QPrinter;

namespace platform {

// Renders an HTML page onto a printer that is already set up, through Qt's rich-text
// layout, page by page.
class HtmlPrintout {
public:
    static bool Render(const QString& html, const QString& documentName, QPrinter& printer,
                       QString* error);
};

} // namespace platform
