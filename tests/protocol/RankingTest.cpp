/*
 * Checks how the rows of a protocol model are ranked by time, sorted by a header click, and
 * deleted. The fixture writes the header into row 0 and the given rows from row 1 on. RankProtocol
 * or SortProtocol then reorders the rows in place, and Column reads one column back. RankProtocol
 * takes the number of decimals for the gaps it writes into Split. It returns the row number of a
 * row left without a time, or -1.
 */
#include "protocol/Ranking.h"
#include "core/TimeText.h"
#include "protocol/ProtocolModel.h"

#include "support/QtPrint.h"

#include <QCollator>
#include <algorithm>
#include <gtest/gtest.h>

using namespace protocol;
using namespace Qt::Literals::StringLiterals;

namespace {

// One data row to fill. Zeit is the shown time text, hidden is the time value in ms as text, and
// split defaults to empty.
struct RowSpec {
    QString nr;
    QString zeit;
    QString hidden;
    QString split = {};
};

// A protocol with the given data rows, in this order.
class RankingTest : public ::testing::Test {
protected:
    void Fill(const std::vector<RowSpec>& rows) {
        model.WriteHeader();
        // Adds one row for the header in row 0, so data row i lands in model row i + 1.
        model.SetRowCount(static_cast<int>(rows.size()) + 1);
        for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
            model.SetCell(Nr, i + 1, rows[i].nr);
            model.SetCell(Zeit, i + 1, rows[i].zeit);
            model.SetCell(Hidden, i + 1, rows[i].hidden);
            model.SetCell(Split, i + 1, rows[i].split);
        }
    }
    QStringList Column(int col) const {
        QStringList out;
        // Starting at 1 keeps the header out of every compared list.
        for (int r = 1; r < model.RowCount(); ++r) {
            out << model.Cell(col, r);
        }
        return out;
    }
    ProtocolModel model;
};

TEST_F(RankingTest, TiesSharePlacesAndGapsFollowTheFastest) {
    Fill({{u"1"_s, u"13,00"_s, u"13000"_s},
          {u"2"_s, u"12,34"_s, u"12340"_s},
          {u"3"_s, u"12,34"_s, u"12345"_s},
          {u"4"_s, QString(), QString()}});
    // With accuracy 2, gaps are measured from row one's value of 12 340 ms. Nr 1 gets 13 000 - 12
    // 340 = 660 ms, shown as 0,66. Nr 3 gets 5 ms, shown as 0,00.
    const int first = RankProtocol(model, 2);
    EXPECT_EQ(Column(Nr), (QStringList{u"2"_s, u"3"_s, u"1"_s, u"4"_s}));
    // Place 2 is skipped after the two shared firsts. The untimed row gets a dash and an empty
    // Split.
    EXPECT_EQ(Column(Platz), (QStringList{u"1"_s, u"1"_s, u"3"_s, u"-"_s}));
    EXPECT_EQ(Column(Split), (QStringList{u"0,00"_s, u"0,00"_s, u"0,66"_s, QString()}));
    EXPECT_EQ(first, 4);
    EXPECT_TRUE(model.canSort);
}

TEST_F(RankingTest, EqualTextsKeepTheirOrderWhateverTheValueBelowTheLastDigit) {
    // 12 349 ms stands above 12 345 ms; both show as 12,34 and share place 1.
    Fill({{u"A"_s, u"12,34"_s, u"12349"_s}, {u"B"_s, u"12,34"_s, u"12345"_s}});
    RankProtocol(model, 2);
    EXPECT_EQ(Column(Nr), (QStringList{u"A"_s, u"B"_s}));
    EXPECT_EQ(Column(Platz), (QStringList{u"1"_s, u"1"_s}));
}

TEST_F(RankingTest, DashRowsAfterTimesBlankRowsLast) {
    Fill({{u"1"_s, QString(), QString()},
          {u"2"_s, u"-"_s, QString()},
          {u"3"_s, u"1.00,00"_s, u"60000"_s},
          {u"4"_s, u"-"_s, QString()},
          {u"5"_s, u"59,99"_s, u"59990"_s},
          {u"6"_s, u" "_s, QString()}});
    const int first = RankProtocol(model, 2);
    // 59,99 ranks above 1.00,00, so times compare by value; text order would put the leading 1
    // first. The dash rows follow the timed rows and share place 3.
    EXPECT_EQ(Column(Nr), (QStringList{u"5"_s, u"3"_s, u"2"_s, u"4"_s, u"1"_s, u"6"_s}));
    EXPECT_EQ(Column(Platz), (QStringList{u"1"_s, u"2"_s, u"3"_s, u"3"_s, u"-"_s, u"-"_s}));
    // A "Zeit" of exactly one blank (read from a file) is found before an empty one.
    EXPECT_EQ(first, 6);
}

TEST_F(RankingTest, RunningRowLosesItsSplitWhenGapsAreWritten) {
    // Nr 1 has a value (5 000 ms) but no time, like a car still running. Because row one has a
    // value, gaps are written and Nr 1's old split of 2,00 is cleared.
    Fill({{u"1"_s, QString(), u"5000"_s, u"2,00"_s}, {u"2"_s, u"30,00"_s, u"30000"_s}});
    RankProtocol(model, 2);
    EXPECT_EQ(Column(Nr), (QStringList{u"2"_s, u"1"_s}));
    EXPECT_EQ(Column(Split), (QStringList{u"0,00"_s, QString()}));
}

TEST_F(RankingTest, NoGapsWithoutATimeValueInRowOne) {
    // Rows read from a text file carry times but no time values: splits stay as read.
    Fill({{u"1"_s, u"20,00"_s, QString(), u"1,00"_s},
          {u"2"_s, u"10,00"_s, QString(), u"x"_s},
          {u"3"_s, QString(), QString(), u"4,00"_s}});
    RankProtocol(model, 2);
    EXPECT_EQ(Column(Nr), (QStringList{u"2"_s, u"1"_s, u"3"_s}));
    EXPECT_EQ(Column(Platz), (QStringList{u"1"_s, u"2"_s, u"-"_s}));
    // The rows moved, but each Split kept the text it came with, x included.
    EXPECT_EQ(Column(Split), (QStringList{u"x"_s, u"1,00"_s, u"4,00"_s}));
}

TEST_F(RankingTest, GapsUseTheCurrentAccuracy) {
    Fill({{u"1"_s, u"10,00"_s, u"10000"_s}, {u"2"_s, u"1.15,55"_s, u"75559"_s}});
    // With accuracy 0, the gap of 75 559 - 10 000 = 65 559 ms shows as 1.05, the part below a
    // second dropped. The fastest row shows 0.
    RankProtocol(model, 0);
    EXPECT_EQ(Column(Split), (QStringList{u"0"_s, u"1.05"_s}));
}

TEST_F(RankingTest, NoUntimedRowLeft) {
    Fill({{u"1"_s, u"10,00"_s, u"10000"_s}});
    // Every row has a time, so no row is left to time next.
    EXPECT_EQ(RankProtocol(model, 2), -1);
}

TEST_F(RankingTest, HeaderSortingStylesAndDirections) {
    Fill({{u"10"_s, u"9,00"_s, QString()},
          {u"2"_s, u"10,00"_s, QString()},
          {u"x"_s, u"1,00"_s, QString()},
          {u"1"_s, QString(), QString()}});
    model.SetCell(Fahrer, 1, u"beta"_s);
    model.SetCell(Fahrer, 2, u"Alpha"_s);
    model.SetCell(Fahrer, 3, u"Gamma"_s);
    model.SetCell(Fahrer, 4, u"alpha"_s);

    SortProtocol(model, Nr, false);
    // Numbers compare as numbers: 2 before 10; "x" compares with its neighbours as text.
    EXPECT_LT(Column(Nr).indexOf(u"2"_s), Column(Nr).indexOf(u"10"_s));

    SortProtocol(model, Fahrer, false);
    // Letters compare lowered; equal texts keep their order.
    // After the sort by number "alpha" (1) stands before "Alpha" (2); letters compare
    // lowered, so the two are equal and keep that order in both directions.
    EXPECT_EQ(Column(Fahrer), (QStringList{u"alpha"_s, u"Alpha"_s, u"beta"_s, u"Gamma"_s}));
    SortProtocol(model, Fahrer, true);
    EXPECT_EQ(Column(Fahrer), (QStringList{u"Gamma"_s, u"beta"_s, u"alpha"_s, u"Alpha"_s}));

    // Descending puts the empty time first, then the times by value. 10,00 stands above 9,00,
    // where text order would put 9 first.
    SortProtocol(model, Zeit, true);
    EXPECT_EQ(Column(Zeit), (QStringList{QString(), u"10,00"_s, u"9,00"_s, u"1,00"_s}));
}

TEST_F(RankingTest, TextColumnsSortByGermanCollation) {
    const QStringList names = {u"Zoe"_s,   u"Đorđe"_s, u"anton"_s, u"Emil"_s,
                               u"Ärger"_s, u"Dana"_s,  u"Bernd"_s, u"Öztürk"_s};
    Fill(std::vector<RowSpec>(static_cast<size_t>(names.size())));
    for (int r = 1; r <= names.size(); ++r) {
        model.SetCell(Fahrer, r, names[r - 1]);
        model.SetCell(Auto, r, names[r - 1]);
    }
    // German collation, case-blind: Ä sorts with A, Ö with O, and Đ after plain D.
    const QStringList ascending = {u"anton"_s, u"Ärger"_s, u"Bernd"_s,  u"Dana"_s,
                                   u"Đorđe"_s, u"Emil"_s,  u"Öztürk"_s, u"Zoe"_s};
    for (const int col : {int(Fahrer), int(Auto)}) {
        SortProtocol(model, col, false);
        EXPECT_EQ(Column(col), ascending) << col;
        SortProtocol(model, col, true);
        QStringList descending = ascending;
        std::reverse(descending.begin(), descending.end());
        EXPECT_EQ(Column(col), descending) << col;
    }
    // A number column falls back to the same order for texts that are no numbers.
    for (int r = 1; r <= names.size(); ++r) {
        // None of these texts is a number, so the Nr column must order them as the text columns
        // do.
        model.SetCell(Nr, r, model.Cell(Fahrer, r));
    }
    SortProtocol(model, Nr, false);
    EXPECT_EQ(Column(Nr), ascending);
}

// A long list has its keys made on two threads; the halves must sort as one.
TEST_F(RankingTest, ALongListSortsByCollationThroughout) {
    const QStringList stems = {u"Đorđe"_s, u"Dana"_s, u"Ärger"_s, u"anton"_s, u"Zoe"_s, u"Öl"_s};
    const int rows = 5000;
    Fill(std::vector<RowSpec>(rows));
    for (int r = 1; r <= rows; ++r) {
        // Each row gets one of six stems, picked by r * 7 % 6, and a number r * 7919 % 5000, so
        // stems come mixed in row order.
        model.SetCell(Fahrer, r,
                      u"%1 %2"_s.arg(stems[(r * 7) % stems.size()]).arg(r * 7919 % rows));
    }
    QCollator collator(QLocale(QLocale::German, QLocale::Germany));
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    SortProtocol(model, Fahrer, false);
    const QStringList sorted = Column(Fahrer);
    ASSERT_EQ(sorted.size(), rows);
    // Every neighbouring pair must compare less than or equal, which catches a seam between two
    // separately sorted halves.
    for (int i = 1; i < rows; ++i) {
        ASSERT_LE(collator.compare(sorted[i - 1], sorted[i]), 0) << i;
    }
}

// The arguments are the current direction, same column and right click. A right click always gives
// descending. A left click turns ascending to descending only on the same column, and turns
// descending back to ascending.
TEST(SortDirection, ClickRules) {
    struct Case {
        bool descending;
        bool sameColumn;
        bool right;
        bool expected;
    };
    const Case cases[] = {
        {false, true, false, true},   // ascending, same column: descending
        {false, false, false, false}, // ascending, other column: stays ascending
        {true, true, false, false},   // descending: ascending
        {true, false, false, false},  //
        {false, false, true, true},   // right click: always descending
        {true, true, true, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NextSortDescending(c.descending, c.sameColumn, c.right), c.expected)
            << c.descending << c.sameColumn << c.right;
    }
}

TEST(ProtocolModel, DeleteAndClearKeepOneDataRow) {
    ProtocolModel model;
    model.WriteHeader();
    model.SetRowCount(4);
    model.SetCell(Nr, 1, u"1"_s);
    model.SetCell(Nr, 2, u"2"_s);
    // DeleteRow shifts the rows below up by one. Starting with rows 0 to 3, deleting row 1 leaves
    // three rows with Nr 2 in row 1.
    model.DeleteRow(1);
    EXPECT_EQ(model.RowCount(), 3);
    EXPECT_EQ(model.Cell(Nr, 1), u"2");
    model.DeleteRow(2);
    // Deleting the last data row leaves one empty data row, so the count stays at 2.
    model.DeleteRow(1);
    EXPECT_EQ(model.RowCount(), 2);
    EXPECT_EQ(model.Cell(Nr, 1), QString());
    model.SetRowCount(6);
    model.SetModified(false);
    // ClearData cuts six rows back to the header plus one data row. It marks the model modified
    // even right after SetModified(false).
    model.ClearData();
    EXPECT_EQ(model.RowCount(), 2);
    EXPECT_EQ(model.Cell(Nr, 0), u"Nr.");
    EXPECT_TRUE(model.Modified());
}

} // namespace
