#include "protocol/TimeRewrite.h"
#include "support/QtPrint.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using protocol::ProtocolModel;

namespace {

// Rows of Zeit, Split and the hidden cell; the other cells stay empty.
void Fill(ProtocolModel& model, const QList<QStringList>& rows) {
    model.SetRowCount(static_cast<int>(rows.size()) + 1);
    for (int r = 0; r < rows.size(); ++r) {
        model.SetCell(protocol::Zeit, r + 1, rows[r][0]);
        model.SetCell(protocol::Split, r + 1, rows[r][1]);
        model.SetCell(protocol::Hidden, r + 1, rows[r][2]);
    }
}

QList<QStringList> Times(const ProtocolModel& model) {
    QList<QStringList> rows;
    for (int r = 1; r < model.RowCount(); ++r) {
        rows.append({model.Cell(protocol::Zeit, r), model.Cell(protocol::Split, r),
                     model.Cell(protocol::Hidden, r)});
    }
    return rows;
}

TEST(RewriteTimeTexts, OnlyTextsMadeFromAKeptValueChange) {
    struct Case {
        const char* what;
        QStringList before;
        QStringList after;
    };
    const Case cases[] = {
        {"fastest run", {u"12,34"_s, u"0,00"_s, u"12345"_s}, {u"12,3"_s, u"0,0"_s, u"12345"_s}},
        {"gap to the fastest",
         {u"1.01,2"_s, u"48,8"_s, u"61234"_s},
         {u"1.01,2"_s, u"48,8"_s, u"61234"_s}},
        {"whole seconds", {u"15"_s, u"2"_s, u"15000"_s}, {u"15,0"_s, u"2,6"_s, u"15000"_s}},
        // Running since 1000 ms after the first start.
        {"running", {QString(), u"1,00"_s, u"2150"_s}, {QString(), u"1,0"_s, u"2150"_s}},
        // A time from the stop-time list on a running row: its cell holds the start tick.
        {"pasted stop time",
         {u"10:15.30"_s, u"9,9"_s, u"2150"_s},
         {u"10:15.30"_s, u"9,9"_s, u"2150"_s}},
        // Read from a file: no value of its own.
        {"read from a file",
         {u"13,00"_s, u"0,66"_s, QString()},
         {u"13,00"_s, u"0,66"_s, QString()}},
        {"waiting", {QString(), QString(), QString()}, {QString(), QString(), QString()}},
    };
    ProtocolModel model;
    QList<QStringList> before, expected;
    for (const Case& c : cases) {
        before.append(c.before);
        expected.append(c.after);
    }
    Fill(model, before);
    EXPECT_EQ(protocol::RewriteTimeTexts(model, 1, 1150), 5);
    const QList<QStringList> after = Times(model);
    for (int i = 0; i < after.size(); ++i) {
        EXPECT_EQ(after[i], expected[i]) << cases[i].what;
    }
}

TEST(RewriteTimeTexts, WithoutAFastestValueOrARaceStartSplitsStay) {
    ProtocolModel model;
    // Row 1 read from a file: the ranking writes no gaps, so none is written here.
    Fill(model, {{u"9,00"_s, u"0,00"_s, QString()},
                 {u"12,34"_s, u"3,34"_s, u"12345"_s},
                 {QString(), u"1,00"_s, u"2150"_s}});
    EXPECT_EQ(protocol::RewriteTimeTexts(model, 0, std::nullopt), 1);
    EXPECT_EQ(Times(model), (QList<QStringList>{{u"9,00"_s, u"0,00"_s, QString()},
                                                {u"12"_s, u"3,34"_s, u"12345"_s},
                                                {QString(), u"1,00"_s, u"2150"_s}}));
}

} // namespace
