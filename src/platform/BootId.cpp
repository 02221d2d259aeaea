/*
 * Reads the kernel's boot id from /proc, trimmed, or gives empty text when it cannot be opened.
 */
#include "BootId.h"

#include <QFile>

namespace platform {

QString BootId() {
    QFile f(QStringLiteral("/proc/sys/kernel/random/boot_id"));
    if (!f.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QString::fromLatin1(f.readAll()).trimmed();
}

} // namespace platform
