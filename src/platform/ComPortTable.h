#pragma once

#include <QString>
#include <functional>

namespace platform {

// The one table from "COM" numbers to Linux devices:
//   COM1  - COM4   /dev/ttyS0   - /dev/ttyS3    (ports on the board)
//   COM5  - COM10  /dev/ttyUSB0 - /dev/ttyUSB5  (USB adapters: FTDI, CP210x, PL2303)
//   COM11 - COM16  /dev/ttyACM0 - /dev/ttyACM5  (USB modems, CDC-ACM)
// Other numbers have no device (empty text).
QString ComPortDevice(int number);

// The port list's item for a number, e.g. "COM5 (ttyUSB0)"; PortNumberFromItem reads
// the number back.
QString ComPortItemText(int number);

// Where the serial code looks for devices, lock files and the system console. Tests
// point it at pseudo-terminals and a folder of their own.
struct SerialEnvironment {
    std::function<QString(int)> device = ComPortDevice;
    QString lockDir = QStringLiteral("/run/lock");
    // Lists the devices the kernel uses as its console; those are never offered.
    QString consoleList = QStringLiteral("/sys/class/tty/console/active");
};

} // namespace platform
