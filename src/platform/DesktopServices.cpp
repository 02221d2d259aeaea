/*
 * Opens a URL through Qt's desktop services and reports whether that succeeded.
 */
#include "DesktopServices.h"

#include <QDesktopServices>

namespace platform {

bool DesktopServices::Open(const QUrl& url) {
    return QDesktopServices::openUrl(url);
}

} // namespace platform
