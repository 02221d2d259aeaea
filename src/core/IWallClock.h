#pragma once

#include <QDateTime>

namespace core {

// The local date and time of day.
class IWallClock {
public:
    virtual ~IWallClock() = default;
    virtual QDateTime Now() const = 0;
};

class SystemWallClock : public IWallClock {
public:
    QDateTime Now() const override { return QDateTime::currentDateTime(); }
};

} // namespace core
