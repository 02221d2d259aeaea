/*
 * Checks the stop-time text H:MM.SS,hh: hours without a leading zero, minutes and seconds in two
 * digits, and hundredths cut from the milliseconds.
 */
#include "protocol/StopTimeText.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

TEST(StopTimeText, HoursWithoutLeadingZeroOtherFieldsTwoDigitsHundredthsTruncated) {
    struct Case {
        QTime time;
        QString text;
    };
    // 999 ms gives 99 and 9 ms gives 00, so the milliseconds are truncated, not rounded.
    const QList<Case> cases = {
        {QTime(9, 5, 3, 70), u"9:05.03,07"_s},      {QTime(14, 0, 0, 999), u"14:00.00,99"_s},
        {QTime(0, 0, 0, 0), u"0:00.00,00"_s},       {QTime(23, 59, 59, 9), u"23:59.59,00"_s},
        {QTime(10, 10, 10, 100), u"10:10.10,10"_s},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(protocol::StopTimeText(c.time), c.text) << c.text.toStdString();
    }
}
