#pragma once

#include <QString>

namespace reports {

// The product's names as the reports write them. The product page is a relative link, so
// a page or workbook never points a reader at an address outside the machine.
struct Branding {
    static QString Brand() { return QStringLiteral("Chronivo"); }
    static QString Author() { return QStringLiteral("Chronivo Software"); }
    // Host name in the page's opening comment.
    static QString Host() { return QStringLiteral("chronivo"); }
    // Location of the product's pages: the page links to Site() + "/software/".
    static QString Site() { return QStringLiteral("."); }
    static QString SitePage() { return Site() + QStringLiteral("/software/"); }
};

} // namespace reports
