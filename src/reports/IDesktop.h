#pragma once

#include <QString>
#include <QUrl>

namespace reports {

// Opens a file or web address with the desktop's default application.
class IDesktop {
public:
    virtual ~IDesktop() = default;
    virtual bool Open(const QUrl& url) = 0;
};

} // namespace reports
