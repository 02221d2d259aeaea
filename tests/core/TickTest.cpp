/*
 * Checks the tick arithmetic across the signed and unsigned wrap, and the cell text helpers,
 * against tables of inputs.
 */
#include "core/Tick.h"
#include "core/TextRules.h"

#include <gtest/gtest.h>

namespace {

TEST(Tick, DifferenceAcrossTheWrap) {
    // 2^31 - 100 ms, then 250 ms later the signed counter has wrapped to negative.
    const core::Tick before = 2147483647 - 99;
    const core::Tick after = core::TickAdd(before, 250);
    EXPECT_LT(after, 0);
    EXPECT_EQ(core::TickDiff(after, before), 250);
    // The unsigned wrap at 2^32: -1 is 0xFFFFFFFF.
    EXPECT_EQ(core::TickDiff(core::TickAdd(-1, 20), -1), 20);
    EXPECT_EQ(core::TickAdd(-1, 20), 19);
}

TEST(TextRules, ParseInt32) {
    struct Case {
        const char* text;
        std::optional<std::int32_t> value;
    };
    // Surrounding blanks and a sign are accepted. Inner blanks, fractions, a lone sign and values
    // outside int32 give no value. The minimum is written as -2147483647 - 1 because 2147483648
    // does not fit an int literal.
    const Case cases[] = {
        {"7", 7},
        {"007", 7},
        {" 12 ", 12},
        {"\t-5\r", -5},
        {"+3", 3},
        {"", std::nullopt},
        {"  ", std::nullopt},
        {"1 2", std::nullopt},
        {"x1", std::nullopt},
        {"1.5", std::nullopt},
        {"-", std::nullopt},
        {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"2147483648", std::nullopt},
        {"99999999999999999999", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(core::ParseInt32(QString::fromLatin1(c.text)), c.value) << "'" << c.text << "'";
    }
}

TEST(TextRules, BlankMeansOnlyBlanksAndControlCharacters) {
    EXPECT_TRUE(core::IsBlank(QString()));
    EXPECT_TRUE(core::IsBlank(QStringLiteral(" \t\r\n")));
    // A dash is content, not blank.
    EXPECT_FALSE(core::IsBlank(QStringLiteral(" - ")));
    EXPECT_EQ(core::TrimCell(QStringLiteral("\t 12,34 \r")), QStringLiteral("12,34"));
}

} // namespace
