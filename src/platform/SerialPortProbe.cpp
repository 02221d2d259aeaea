#include "SerialPortProbe.h"

#include "PortLock.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <fcntl.h>
#include <linux/serial.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace platform {

namespace {

QStringList ConsoleDevices(const QString& listFile) {
    QFile f(listFile);
    if (listFile.isEmpty() || !f.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QString::fromLocal8Bit(f.readAll()).simplified().split(u' ', Qt::SkipEmptyParts);
}

bool Usable(const QString& device) {
    const QByteArray native = QFile::encodeName(device);
    const int fd = ::open(native.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    bool usable = false;
    // Somebody's exclusive flock means the port is in use; ours is dropped at once.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        ::flock(fd, LOCK_UN);
        termios t{};
        usable = ::tcgetattr(fd, &t) == 0;
        if (usable && QFileInfo(device).fileName().startsWith(u"ttyS"_s)) {
            // The kernel creates ttyS nodes for UARTs that are not fitted; those
            // report no port type.
            serial_struct info{};
            usable = ::ioctl(fd, TIOCGSERIAL, &info) == 0 && info.type != PORT_UNKNOWN;
        }
    }
    ::close(fd);
    return usable;
}

} // namespace

std::uint32_t EnumerateComPorts(const SerialEnvironment& environment) {
    const QStringList consoles = ConsoleDevices(environment.consoleList);
    std::uint32_t mask = 0;
    for (int n = 1; n <= 16; ++n) {
        const QString device = environment.device ? environment.device(n) : QString();
        if (device.isEmpty() || consoles.contains(QFileInfo(device).fileName())) {
            continue;
        }
        // A port whose lock file names a living process is not even opened.
        if (PortLock::Held(environment.lockDir, device) || !Usable(device)) {
            continue;
        }
        mask |= 1u << (n - 1);
        mask = (mask & 0xFFFFu) | (static_cast<std::uint32_t>(n) << 16);
    }
    return mask;
}

} // namespace platform
