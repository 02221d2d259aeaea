/*
 * Pins the text FormatElapsed produces for each of its three accuracies over a table of
 * millisecond values. It also checks that CompareTimeTexts orders those texts like their values,
 * sorting "-" after every time and blank text after everything. Each table case holds one value
 * and its three expected texts, and gets a readable test name built from that value.
 */
#include "core/TimeText.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <string>

using core::CompareTimeTexts;
using core::FormatElapsed;

namespace {

// The expected texts for 2, 1 and 0 digits after the comma.
struct TimeTextCase {
    std::int32_t ms;
    const char* acc2;
    const char* acc1;
    const char* acc0;
};

// Each case is known by its time value.
void PrintTo(const TimeTextCase& c, std::ostream* os) {
    *os << c.ms << " ms";
}

std::string TimeTextCaseName(const ::testing::TestParamInfo<TimeTextCase>& info) {
    // Widened to 64 bits so negating -2147483648 does not overflow. That case is named
    // "minus_2147483648_ms", since a test name cannot hold a '-'.
    const std::int64_t ms = info.param.ms;
    return (ms < 0 ? "minus_" : "") + std::to_string(ms < 0 ? -ms : ms) + "_ms";
}

class FormatElapsedTable : public ::testing::TestWithParam<TimeTextCase> {};

TEST_P(FormatElapsedTable, AllThreeAccuracies) {
    const TimeTextCase& c = GetParam();
    EXPECT_EQ(FormatElapsed(c.ms, 2), QString::fromLatin1(c.acc2)) << c.ms;
    EXPECT_EQ(FormatElapsed(c.ms, 1), QString::fromLatin1(c.acc1)) << c.ms;
    EXPECT_EQ(FormatElapsed(c.ms, 0), QString::fromLatin1(c.acc0)) << c.ms;
}

// Digits are cut off, not rounded: 999 gives "0,99" and not "1,00". Hours wrap modulo 100:
// 360000000 ms is 100 h and gives "0,00". 2147483647 ms is 596 h 31 min 23.647 s, so it shows 96
// hours.
INSTANTIATE_TEST_SUITE_P(
    Values, FormatElapsedTable,
    ::testing::Values(
        // Shortening by size of the value.
        TimeTextCase{0, "0,00", "0,0", "0"}, TimeTextCase{9, "0,00", "0,0", "0"},
        TimeTextCase{10, "0,01", "0,0", "0"}, TimeTextCase{500, "0,50", "0,5", "0"},
        TimeTextCase{999, "0,99", "0,9", "0"}, TimeTextCase{1000, "1,00", "1,0", "1"},
        TimeTextCase{5000, "5,00", "5,0", "5"}, TimeTextCase{10000, "10,00", "10,0", "10"},
        TimeTextCase{59999, "59,99", "59,9", "59"},
        TimeTextCase{60000, "1.00,00", "1.00,0", "1.00"},
        TimeTextCase{61234, "1.01,23", "1.01,2", "1.01"},
        TimeTextCase{600000, "10.00,00", "10.00,0", "10.00"},
        TimeTextCase{3599999, "59.59,99", "59.59,9", "59.59"},
        TimeTextCase{3600000, "1:00.00,00", "1:00.00,0", "1:00.00"},
        TimeTextCase{36000000, "10:00.00,00", "10:00.00,0", "10:00.00"},
        TimeTextCase{359999999, "99:59.59,99", "99:59.59,9", "99:59.59"},
        // Hours start again at 0 after 100 hours.
        TimeTextCase{360000000, "0,00", "0,0", "0"}, TimeTextCase{360000010, "0,01", "0,0", "0"},
        TimeTextCase{363661010, "1:01.01,01", "1:01.01,0", "1:01.01"},
        // Zeros inside the text stay; only leading ones go.
        TimeTextCase{3600100, "1:00.00,10", "1:00.00,1", "1:00.00"},
        TimeTextCase{20005, "20,00", "20,0", "20"},
        // The largest time value still gives a text.
        TimeTextCase{2147483647, "96:31.23,64", "96:31.23,6", "96:31.23"},
        // Negative values: a minus before the text of the absolute value.
        TimeTextCase{-50, "-0,05", "-0,0", "-0"},
        TimeTextCase{-61234, "-1.01,23", "-1.01,2", "-1.01"},
        TimeTextCase{-2147483647 - 1, "-96:31.23,64", "-96:31.23,6", "-96:31.23"}),
    TimeTextCaseName);

// The three calls in a mixed order show that no accuracy carries over from an earlier call.
TEST(FormatElapsed, AccuracyIsReadAtEveryCall) {
    EXPECT_EQ(FormatElapsed(12345, 2), u"12,34");
    EXPECT_EQ(FormatElapsed(12345, 0), u"12");
    EXPECT_EQ(FormatElapsed(12345, 1), u"12,3");
}

TEST(CompareTimeTexts, OrdersLikeTheValuesWithinOneAccuracy) {
    // Sorting the texts of increasing values must keep them in order.
    const std::int32_t values[] = {0,       9,       10,       999,      1000,     9870,
                                   10010,   59990,   60000,    61234,    599999,   600000,
                                   3599999, 3600000, 35999999, 36000000, 359999999};
    // LE, not LT, because cutting off digits can make neighbours equal, e.g. 0 and 9 both give "0"
    // at accuracy 0.
    for (int acc = 0; acc <= 2; ++acc) {
        for (size_t i = 0; i + 1 < std::size(values); ++i) {
            const QString a = FormatElapsed(values[i], acc);
            const QString b = FormatElapsed(values[i + 1], acc);
            EXPECT_LE(CompareTimeTexts(a, b), 0) << a.toStdString() << " / " << b.toStdString();
            EXPECT_GE(CompareTimeTexts(b, a), 0);
        }
    }
}

TEST(CompareTimeTexts, DashAfterTimesAndBlankAfterEverything) {
    struct Case {
        const char* a;
        const char* b;
        int sign;
    };
    // "1,0" sorts before "1,00", so texts of one value at different accuracies do not compare
    // equal. Empty text sorts before whitespace-only text, and both sort after "-".
    const Case cases[] = {
        {"9,87", "10,01", -1}, {"59,99", "1.00,00", -1},
        {"12,34", "12,34", 0}, {"99:59.59,99", "-", -1},
        {"-", "", -1},         {"", "-", 1},
        {"  ", "-", 1},        {"", " ", -1},
        {"-", "-", 0},         {"99:59.59,99", " ", -1},
        {"12,35", "12,34", 1}, {"1,0", "1,00", -1},
    };
    for (const Case& c : cases) {
        const int r = CompareTimeTexts(QString::fromLatin1(c.a), QString::fromLatin1(c.b));
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << "'" << c.a << "' vs '" << c.b << "'";
    }
}

} // namespace
