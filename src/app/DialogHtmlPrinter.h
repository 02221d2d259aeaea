#pragma once

#include "reports/IHtmlPrinter.h"

class QWidget;

namespace app {

// Prints through the print dialog: the operator picks printer and copies, then the page
// goes to that printer.
class DialogHtmlPrinter : public reports::IHtmlPrinter {
public:
    explicit DialogHtmlPrinter(QWidget* parent) : parent_(parent) {}
    bool Print(const QString& html, const QString& documentName, QString* error) override;

private:
    QWidget* parent_;
};

} // namespace app
