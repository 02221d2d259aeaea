/*
 * Reads at most nine digits starting at the fourth character and stops at the first non-digit, so
 * "COM12 (x)" gives 12.
 */
#include "PortNumber.h"

namespace timing {

int PortNumberFromItem(const QString& item) {
    int n = 0;
    bool any = false;
    for (qsizetype i = 3; i < item.size() && i < 12 && item.at(i).isDigit(); ++i) {
        n = n * 10 + item.at(i).digitValue();
        any = true;
    }
    return any ? n : 0;
}

} // namespace timing
