/*
 * Checks that PortNumberFromItem reads the number after "COM", ignoring a trailing device name in
 * parentheses. It yields 0 when no digits follow, including for an empty item.
 */
#include "timing/PortNumber.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

TEST(PortNumberFromItem, ReadsTheNumberAfterComWithOrWithoutTheDeviceName) {
    const struct {
        QString item;
        int number;
    } cases[] = {
        {u"COM1"_s, 1},
        {u"COM5 (ttyUSB0)"_s, 5},
        {u"COM16 (ttyACM5)"_s, 16},
        {u"Keine"_s, 0},
        {u"COM"_s, 0},
        {u"COMx"_s, 0},
        {QString(), 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(timing::PortNumberFromItem(c.item), c.number) << c.item.toStdString();
    }
}

} // namespace
