#pragma once

#include <QString>
#include <QTime>

namespace protocol {

// Entry of the stop-time list for a time of day: "H:MM.SS,hh", the hours without a
// leading zero, the hundredths truncated from the milliseconds.
QString StopTimeText(const QTime& time);

} // namespace protocol
