#include "StopTimeText.h"

namespace protocol {

QString StopTimeText(const QTime& time) {
    // Blank-padded fields with the blanks turned into zeros afterwards.
    QString text = QString::asprintf("%d:%2d.%2d,%2d", time.hour(), time.minute(), time.second(),
                                     time.msec() / 10);
    text.replace(QLatin1Char(' '), QLatin1Char('0'));
    return text;
}

} // namespace protocol
