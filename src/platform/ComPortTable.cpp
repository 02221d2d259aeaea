/*
 * Maps COM numbers onto three Linux device families by fixed ranges, e.g. COM5 to /dev/ttyUSB0,
 * and builds list labels from them.
 */
#include "ComPortTable.h"

#include <QFileInfo>

using namespace Qt::Literals::StringLiterals;

namespace platform {

QString ComPortDevice(int number) {
    if (number >= 1 && number <= 4) {
        return u"/dev/ttyS%1"_s.arg(number - 1);
    }
    if (number >= 5 && number <= 10) {
        return u"/dev/ttyUSB%1"_s.arg(number - 5);
    }
    if (number >= 11 && number <= 16) {
        return u"/dev/ttyACM%1"_s.arg(number - 11);
    }
    return {};
}

QString ComPortItemText(int number) {
    const QString device = ComPortDevice(number);
    const QString com = u"COM%1"_s.arg(number);
    // Numbers without a device show only "COM17"; the others add the device's file name, e.g.
    // "COM12 (ttyACM1)".
    return device.isEmpty() ? com : u"%1 (%2)"_s.arg(com, QFileInfo(device).fileName());
}

} // namespace platform
