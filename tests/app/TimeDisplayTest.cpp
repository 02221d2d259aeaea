/*
 * Tests the two-row time display panel and its seven-segment Digit cells. The panel is tested both
 * inside the main window, built with fake services, and on its own. Each row has seven cells, from
 * the units of hours to hundredths, plus three separator labels, all found by object name. The
 * arrays below fix that order, so a row can be compared against seven expected values. The checks
 * cover start-up colours, the rows while the clock ticks, dimmed leading zeros, accuracy hiding
 * fraction cells and narrowing the panel, colour values from settings, the fixed layout, segment
 * drawing, and that only widgets whose value or colour changed are repainted.
 */
#include "app/widgets/TimeDisplay.h"
#include "app/FormMain.h"
#include "app/IDialogs.h"
#include "app/dialogs/DlgYesNo.h"
#include "app/widgets/ColourValue.h"
#include "app/widgets/Digit.h"
#include "reports/IPrinters.h"
#include "support/FakeTicks.h"

#include <QApplication>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QStandardPaths>
#include <QTest>
#include <array>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

using namespace Qt::Literals::StringLiterals;

// Readable failure messages for widget names.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}
using app::Digit;
using app::TimeDisplay;

namespace {

// Digits of one row from the hours on, and its three separators.
const std::array<QString, 7> kUpperDigits = {u"Digit2"_s, u"Digit3"_s, u"Digit4"_s, u"Digit5"_s,
                                             u"Digit6"_s, u"Digit7"_s, u"Digit8"_s};
// Same order as the upper row, so index i names the same place in either row.
const std::array<QString, 7> kLowerDigits = {u"Digit13"_s, u"Digit15"_s, u"Digit16"_s, u"Digit18"_s,
                                             u"Digit19"_s, u"Digit21"_s, u"Digit22"_s};
// Hour, minute and second separators. The layout test shows their texts as colon, point and comma.
const std::array<QString, 3> kUpperSeparators = {u"LabHour"_s, u"LabMin"_s, u"LabSec"_s};
const std::array<QString, 3> kLowerSeparators = {u"LabHour2"_s, u"LabMin2"_s, u"LabSec2"_s};

// The default colours. The ColourValue test shows they are what 0, 65535, 4210752 and 65280 turn
// into.
const QColor kBlack(0, 0, 0);
const QColor kYellow(255, 255, 0);
const QColor kGrey(64, 64, 64);
const QColor kLime(0, 255, 0);

// Answers every yes/no question with No and collects error texts, so the window never waits on a
// real dialog.
class NoDialogs : public app::IDialogs {
public:
    int RunYesNo(app::DlgYesNo&) override { return app::DlgYesNo::kNo; }
    void ShowError(const QString& text) override { errors.append(text); }
    void ShowInfo(const QString&, const QString&) override {}
    QStringList errors;
};

// Reports no printer, so nothing in the window reaches a real printer.
class NoPrinters : public reports::IPrinters {
public:
    bool HasPrinter() const override { return false; }
};

// A missing cell is recorded as a non-fatal failure naming it, and null is returned.
Digit* FindDigit(const QWidget& panel, const QString& name) {
    auto* d = panel.findChild<Digit*>(name);
    EXPECT_NE(d, nullptr) << name.toStdString();
    return d;
}

QLabel* FindLabel(const QWidget& panel, const QString& name) {
    auto* l = panel.findChild<QLabel*>(name);
    EXPECT_NE(l, nullptr) << name.toStdString();
    return l;
}

// Separators and captions are coloured through their palette's WindowText role, which is the
// colour these tests compare.
QColor TextColour(const QLabel* l) {
    return l->palette().color(QPalette::WindowText);
}

// The main window as the program builds it, with the outside world replaced.
class DisplayInWindow : public ::testing::Test {
protected:
    void SetUp() override {
        // Test mode keeps QStandardPaths away from the user's real folders while the window is
        // built.
        QStandardPaths::setTestModeEnabled(true);
        services_.ticks = &ticks_;
        services_.dialogs = &dialogs_;
        services_.printers = &printers_;
        services_.title = u"chronivo-test"_s;
        window_ = std::make_unique<app::FormMain>(services_);
        // The display is found inside the window by its object name PanelTimer.
        panel_ = window_->findChild<TimeDisplay*>(u"PanelTimer"_s);
        ASSERT_NE(panel_, nullptr);
    }

    testsupport::FakeTicks ticks_;
    NoDialogs dialogs_;
    NoPrinters printers_;
    app::FormMainServices services_;
    std::unique_ptr<app::FormMain> window_;
    TimeDisplay* panel_ = nullptr;
};

// Straight after construction every cell holds 0 with the figure byte for 0, and both the cell
// background and the unlit segment colour are black.
TEST_F(DisplayInWindow, StartUpShowsZerosWithLeadingPartsDim) {
    for (const auto* names : {&kUpperDigits, &kLowerDigits}) {
        for (const QString& name : *names) {
            Digit* d = FindDigit(*panel_, name);
            EXPECT_EQ(d->Value(), 0) << name.toStdString();
            EXPECT_EQ(d->ValueBinary(), 125) << name.toStdString();
            EXPECT_EQ(d->ColorOff(), kBlack) << name.toStdString();
            EXPECT_EQ(d->Color(), kBlack) << name.toStdString();
        }
    }
    // Upper row: hours, colon, minutes, point and tens of seconds dim; the rest lit.
    const std::array<QColor, 7> upper = {kGrey, kGrey, kGrey, kGrey, kYellow, kYellow, kYellow};
    for (std::size_t i = 0; i < 7; ++i) {
        EXPECT_EQ(FindDigit(*panel_, kUpperDigits[i])->ColorOn(), upper[i])
            << kUpperDigits[i].toStdString();
        // The lower row is dim throughout.
        EXPECT_EQ(FindDigit(*panel_, kLowerDigits[i])->ColorOn(), kGrey)
            << kLowerDigits[i].toStdString();
    }
    EXPECT_EQ(TextColour(FindLabel(*panel_, u"LabHour"_s)), kGrey);
    EXPECT_EQ(TextColour(FindLabel(*panel_, u"LabMin"_s)), kGrey);
    EXPECT_EQ(TextColour(FindLabel(*panel_, u"LabSec"_s)), kYellow);
    for (const QString& name : kLowerSeparators) {
        EXPECT_EQ(TextColour(FindLabel(*panel_, name)), kGrey) << name.toStdString();
    }
    // The unit captions follow the same split: hours and minutes are dim, seconds and hundredths
    // are lit.
    EXPECT_EQ(TextColour(FindLabel(*panel_, u"Lab_Hour"_s)), kGrey);
    EXPECT_EQ(TextColour(FindLabel(*panel_, u"Lab_Min"_s)), kGrey);
    EXPECT_EQ(TextColour(FindLabel(*panel_, u"Lab_sek"_s)), kYellow);
    EXPECT_EQ(TextColour(FindLabel(*panel_, u"Lab_100"_s)), kYellow);
    EXPECT_EQ(FindLabel(*panel_, u"Lab_100"_s)->text(), u"1/100"_s);
    // 444 is the panel width at accuracy 2, as the accuracy cases further down show.
    EXPECT_EQ(panel_->size(), QSize(444, 241));
    EXPECT_EQ(panel_->palette().color(QPalette::Window), kBlack);
}

TEST_F(DisplayInWindow, ClockTicksShowTheRaceAndTheSelectedRun) {
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    // mStartClick starts the open row. The ticks then move past the start by 3723450 ms, which is
    // 1 h 02 min 03.45 s.
    window_->mStartClick();
    // The start tick lies 150 ms after the trigger.
    ticks_.Advance(150 + 3723450);
    window_->ClockTimer();
    EXPECT_EQ(panel_->Shown(0), 3723450);
    EXPECT_EQ(panel_->Shown(1), 0); // the open row is selected, not the running one

    // Row 1 is the running one. Once it is selected and 10 ms pass, the lower row reads
    // 1:02:03.46, digit by digit 1, 0, 2, 0, 3, 4, 6, all in lime.
    window_->SelectRow(1);
    ticks_.Advance(10);
    window_->ClockTimer();
    EXPECT_EQ(panel_->Shown(1), 3723460);
    const std::array<int, 7> digits = {1, 0, 2, 0, 3, 4, 6};
    for (std::size_t i = 0; i < 7; ++i) {
        EXPECT_EQ(FindDigit(*panel_, kLowerDigits[i])->Value(), digits[i]);
        EXPECT_EQ(FindDigit(*panel_, kLowerDigits[i])->ColorOn(), kLime);
        EXPECT_EQ(FindDigit(*panel_, kUpperDigits[i])->ColorOn(), kYellow);
    }
}

TEST_F(DisplayInWindow, AccuracyNarrowsThePanelInTheWindow) {
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    auto* panel3 = window_->findChild<QWidget*>(u"Panel3"_s);
    ASSERT_NE(panel3, nullptr);
    // Each accuracy gives a panel width. The panel beside the display, Panel3, is checked only
    // after pending events have run, and it must then start exactly where the display ends.
    for (const auto& [acc, width] : {std::pair{1, 399}, std::pair{0, 316}, std::pair{2, 444}}) {
        panel_->SetAccuracy(acc);
        QApplication::processEvents();
        EXPECT_EQ(panel_->width(), width) << "accuracy " << acc;
        // The run buttons' panel takes the width the display gives up.
        EXPECT_EQ(panel3->x(), width) << "accuracy " << acc;
    }
}

// A display of its own, shown offscreen, colours as at a first start.
class DisplayFixture : public ::testing::Test {
protected:
    // Accuracy 2, the default colours applied, then zero on both rows: each test starts from the
    // same lit and dim pattern as a first start.
    void SetUp() override {
        display_.SetAccuracy(2);
        display_.ApplyDisplayColours();
        display_.ShowTime(0, 0);
        display_.ShowTime(1, 0);
    }

    Digit* D(const QString& name) { return FindDigit(display_, name); }
    QLabel* L(const QString& name) { return FindLabel(display_, name); }

    TimeDisplay display_;
};

// One display case: the row passed to ShowTime, the milliseconds, the seven expected cell values
// and the expected colour pattern. In lit, index 7 is a space and indices 8 to 10 stand for the
// hour, minute and second separators.
struct RowCase {
    const char* name;
    int row;
    std::int32_t ms;
    std::array<int, 7> digits;
    const char* lit; // one letter a digit, then one a separator: L lit, d dim
};

// Upper row: seconds, comma and fraction stay lit whatever the time.
// Lower row: a digit is dim exactly when it and everything to its left is zero.
const RowCase kRowCases[] = {
    {"upper zero", 0, 0, {0, 0, 0, 0, 0, 0, 0}, "ddddLLL ddL"},
    {"lower zero", 1, 0, {0, 0, 0, 0, 0, 0, 0}, "ddddddd ddd"},
    {"lower 9.99 s", 1, 9990, {0, 0, 0, 0, 9, 9, 9}, "ddddLLL ddL"},
    {"lower 10.00 s", 1, 10000, {0, 0, 0, 1, 0, 0, 0}, "dddLLLL ddL"},
    {"lower 10 ms", 1, 10, {0, 0, 0, 0, 0, 0, 1}, "ddddLLL ddL"},
    {"lower 9 ms truncates to zero", 1, 9, {0, 0, 0, 0, 0, 0, 0}, "ddddddd ddd"},
    {"upper 61.234 s", 0, 61234, {0, 0, 1, 0, 1, 2, 3}, "ddLLLLL dLL"},
    {"lower 61.234 s", 1, 61234, {0, 0, 1, 0, 1, 2, 3}, "ddLLLLL dLL"},
    {"upper 10 min", 0, 600000, {0, 1, 0, 0, 0, 0, 0}, "dLLLLLL dLL"},
    {"upper 59:59.99", 0, 3599990, {0, 5, 9, 5, 9, 9, 9}, "dLLLLLL dLL"},
    {"upper 1 hour", 0, 3600000, {1, 0, 0, 0, 0, 0, 0}, "LLLLLLL LLL"},
    {"lower 1 hour", 1, 3600000, {1, 0, 0, 0, 0, 0, 0}, "LLLLLLL LLL"},
    {"upper 10 hours", 0, 36000000, {0, 0, 0, 0, 0, 0, 0}, "LLLLLLL LLL"},
    {"lower 10 hours", 1, 36000000, {0, 0, 0, 0, 0, 0, 0}, "LLLLLLL LLL"},
    {"upper 100 hours", 0, 360000000, {0, 0, 0, 0, 0, 0, 0}, "ddddLLL ddL"},
    {"lower 100 hours", 1, 360000000, {0, 0, 0, 0, 0, 0, 0}, "ddddddd ddd"},
    {"lower 99:59:59.99", 1, 359999990, {9, 5, 9, 5, 9, 9, 9}, "LLLLLLL LLL"},
    {"row 7 is the lower row", 7, 9990, {0, 0, 0, 0, 9, 9, 9}, "ddddLLL ddL"},
};

TEST_F(DisplayFixture, RowsShowDigitsWithLeadingZerosDim) {
    // Each case is reached from an all-dim and from an all-lit row, so colours are set
    // in both directions.
    for (const RowCase& c : kRowCases) {
        for (const std::int32_t before : {0, 3600000}) {
            SCOPED_TRACE(std::string(c.name) + " after " + std::to_string(before) + " ms");
            display_.ShowTime(c.row, before);
            display_.ShowTime(c.row, c.ms);
            // Any row other than 0 is treated as the lower row, as the case with row 7 checks.
            const bool upper = c.row == 0;
            const auto& digits = upper ? kUpperDigits : kLowerDigits;
            const auto& separators = upper ? kUpperSeparators : kLowerSeparators;
            const QColor lit = upper ? kYellow : kLime;
            const auto colour = [&](char ch) { return ch == 'L' ? lit : kGrey; };
            for (std::size_t i = 0; i < 7; ++i) {
                EXPECT_EQ(D(digits[i])->Value(), c.digits[i]) << digits[i].toStdString();
                EXPECT_EQ(D(digits[i])->ColorOn(), colour(c.lit[i])) << digits[i].toStdString();
            }
            for (std::size_t i = 0; i < 3; ++i) {
                // Separator colours are read from letters 8 to 10 of the pattern, after the space
                // at index 7.
                EXPECT_EQ(TextColour(L(separators[i])), colour(c.lit[8 + i]))
                    << separators[i].toStdString();
            }
            if (upper) {
                // The unit captions follow the hours and the units of the minutes.
                EXPECT_EQ(TextColour(L(u"Lab_Hour"_s)), colour(c.lit[0]));
                EXPECT_EQ(TextColour(L(u"Lab_Min"_s)), colour(c.lit[2]));
                EXPECT_EQ(TextColour(L(u"Lab_sek"_s)), kYellow);
                EXPECT_EQ(TextColour(L(u"Lab_100"_s)), kYellow);
            }
            // The shown value is cut to whole hundredths and wraps at 100 hours: 9 ms gives 0,
            // 61234 gives 61230, and 360000000 gives 0. That is why the 100-hour cases expect the
            // zero pattern. At 10 hours only the units of hours has a cell, so every cell reads 0,
            // yet all are lit because the value is not zero.
            EXPECT_EQ(display_.Shown(c.row), c.ms / 10 * 10 % 360000000);
        }
    }
}

// Showing 0 on the upper row after one hour on the lower row leaves the lower row's values and
// lime colours alone, and the upper hours cell stays grey.
TEST_F(DisplayFixture, RowsAreIndependent) {
    display_.ShowTime(1, 3600000);
    display_.ShowTime(0, 0);
    EXPECT_EQ(D(u"Digit13"_s)->Value(), 1);
    EXPECT_EQ(D(u"Digit19"_s)->ColorOn(), kLime);
    EXPECT_EQ(D(u"Digit2"_s)->ColorOn(), kGrey);
    EXPECT_EQ(TextColour(L(u"LabSec2"_s)), kLime);
}

// ShowTimeDigits takes hours, minutes, seconds and hundredths directly. 23 hours shows only its
// units, 3, and 6 seconds shows as 0 then 6. Even with only 5 hundredths, the units of seconds,
// Digit19, turns lime.
TEST_F(DisplayFixture, ShowTimeDigitsTakesThePartsAsGiven) {
    display_.ShowTimeDigits(1, 0, 0, 0, 5);
    EXPECT_EQ(D(u"Digit21"_s)->Value(), 0);
    EXPECT_EQ(D(u"Digit22"_s)->Value(), 5);
    EXPECT_EQ(D(u"Digit19"_s)->ColorOn(), kLime);
    display_.ShowTimeDigits(1, 23, 45, 6, 78);
    const std::array<int, 7> digits = {3, 4, 5, 0, 6, 7, 8};
    for (std::size_t i = 0; i < 7; ++i) {
        EXPECT_EQ(D(kLowerDigits[i])->Value(), digits[i]);
    }
}

// Expected panel state per accuracy: its width, whether the tenths and hundredths cells show, and
// the x position and text of the fraction caption.
struct AccuracyCase {
    int acc;
    int width;
    bool tenths;
    bool hundredths;
    int captionX;
    const char* caption; // nullptr: caption hidden
};

const AccuracyCase kAccuracyCases[] = {
    {2, 444, true, true, 366, "1/100"},
    {1, 399, true, false, 346, "1/10"},
    {0, 316, false, false, 326, nullptr},
};

TEST_F(DisplayFixture, AccuracyHidesFractionDigitsAndNarrowsThePanel) {
    // Every ordered pair of accuracies is tried, including a pair with the same value twice, so
    // each switch from one accuracy to another is checked.
    for (const AccuracyCase& from : kAccuracyCases) {
        for (const AccuracyCase& c : kAccuracyCases) {
            SCOPED_TRACE("accuracy " + std::to_string(from.acc) + " -> " + std::to_string(c.acc));
            display_.SetAccuracy(from.acc);
            display_.SetAccuracy(c.acc);
            EXPECT_EQ(display_.width(), c.width);
            EXPECT_EQ(display_.height(), 241);
            for (const QString& name : {u"Digit7"_s, u"Digit21"_s}) {
                EXPECT_EQ(!D(name)->isHidden(), c.tenths) << name.toStdString();
            }
            for (const QString& name : {u"Digit8"_s, u"Digit22"_s}) {
                EXPECT_EQ(!D(name)->isHidden(), c.hundredths) << name.toStdString();
            }
            for (const QString& name : {u"LabSec"_s, u"LabSec2"_s}) {
                EXPECT_EQ(!L(name)->isHidden(), c.tenths) << name.toStdString();
            }
            QLabel* caption = L(u"Lab_100"_s);
            EXPECT_EQ(!caption->isHidden(), c.caption != nullptr);
            EXPECT_EQ(caption->x(), c.captionX);
            // The caption moves only sideways; its y of 106 is the same for every accuracy.
            EXPECT_EQ(caption->y(), 106);
            if (c.caption) {
                EXPECT_EQ(caption->text(), QString::fromLatin1(c.caption));
            }
            // Whole seconds and everything left of them stay.
            for (const QString& name : {u"Digit2"_s, u"Digit6"_s, u"Digit13"_s, u"Digit19"_s}) {
                EXPECT_FALSE(D(name)->isHidden()) << name.toStdString();
            }
        }
    }
}

// Accuracy 5 matches none of the three cases and leaves the width that accuracy 1 set.
TEST_F(DisplayFixture, UnknownAccuracyKeepsTheWidth) {
    display_.SetAccuracy(1);
    display_.SetAccuracy(5);
    EXPECT_EQ(display_.width(), 399);
}

// Hidden cells still get their values: 1230 ms puts 2 in the tenths and 3 in the hundredths.
// Raising the accuracy later therefore shows the right hundredths without another ShowTime.
TEST_F(DisplayFixture, HiddenDigitsAreStillSet) {
    display_.SetAccuracy(0);
    display_.ShowTime(1, 1230);
    EXPECT_EQ(D(u"Digit21"_s)->Value(), 2);
    EXPECT_EQ(D(u"Digit22"_s)->Value(), 3);
    display_.SetAccuracy(2);
    EXPECT_FALSE(D(u"Digit22"_s)->isHidden());
    EXPECT_EQ(D(u"Digit22"_s)->Value(), 3);
}

TEST(TimeDisplayColours, SettingsTakeRedFromTheLowestByte) {
    TimeDisplay display;
    // Background dark blue, upper row red, dim teal, lower row blue.
    display.SetColours(0x400000, 0x0000FF, 0x808000, 0xFF0000);
    // Nothing changes before the colours are applied.
    EXPECT_EQ(display.findChild<Digit*>(u"Digit6"_s)->ColorOn(), kYellow);
    // Once applied, every cell's background and unlit colour become the background colour.
    // ShowTime then sets each cell's lit colour to dim or to its row's lit colour by the
    // leading-zero rule. With 1 s on the lower row, lighting starts at Digit19.
    display.ApplyDisplayColours();
    display.ShowTime(0, 0);
    display.ShowTime(1, 1000);

    const QColor background(0, 0, 64), red(255, 0, 0), teal(0, 128, 128), blue(0, 0, 255);
    EXPECT_EQ(display.DimColour(0), teal);
    EXPECT_EQ(display.LitColour(0), red);
    EXPECT_EQ(display.LitColour(1), blue);
    for (const auto* names : {&kUpperDigits, &kLowerDigits}) {
        for (const QString& name : *names) {
            Digit* d = display.findChild<Digit*>(name);
            EXPECT_EQ(d->Color(), background) << name.toStdString();
            EXPECT_EQ(d->ColorOff(), background) << name.toStdString();
        }
    }
    EXPECT_EQ(display.findChild<Digit*>(u"Digit2"_s)->ColorOn(), teal);
    EXPECT_EQ(display.findChild<Digit*>(u"Digit8"_s)->ColorOn(), red);
    EXPECT_EQ(display.findChild<Digit*>(u"Digit18"_s)->ColorOn(), teal);
    EXPECT_EQ(display.findChild<Digit*>(u"Digit19"_s)->ColorOn(), blue);
    EXPECT_EQ(TextColour(display.findChild<QLabel*>(u"Lab_sek"_s)), red);
    EXPECT_EQ(TextColour(display.findChild<QLabel*>(u"LabSec2"_s)), blue);
    EXPECT_EQ(display.palette().color(QPalette::Window), background);
}

TEST(ColourValue, BytesAreRedGreenBlueFromTheLowest) {
    // From the lowest byte up, the bytes are red, green and blue: 0x123456 gives red 0x56, green
    // 0x34 and blue 0x12.
    EXPECT_EQ(app::ColourFromValue(0), QColor(0, 0, 0));
    EXPECT_EQ(app::ColourFromValue(65535), QColor(255, 255, 0));
    EXPECT_EQ(app::ColourFromValue(4210752), QColor(64, 64, 64));
    EXPECT_EQ(app::ColourFromValue(65280), QColor(0, 255, 0));
    EXPECT_EQ(app::ColourFromValue(0x123456), QColor(0x56, 0x34, 0x12));
    // A highest byte of 255 names a system colour: 15 is the button face.
    EXPECT_EQ(app::ColourFromValue(static_cast<std::int32_t>(0xFF00000Fu)),
              QGuiApplication::palette().color(QPalette::Button));
}

TEST(TimeDisplayLayout, CellsStandWhereTheDesignPutsThem) {
    TimeDisplay display;
    // Cells are 45 by 89 and stand at the same x in both rows. The upper row starts at y 11, the
    // lower row at 136.
    const std::array<int, 7> x = {8, 88, 136, 216, 264, 344, 392};
    for (std::size_t i = 0; i < 7; ++i) {
        EXPECT_EQ(display.findChild<Digit*>(kUpperDigits[i])->geometry(), QRect(x[i], 11, 45, 89));
        EXPECT_EQ(display.findChild<Digit*>(kLowerDigits[i])->geometry(), QRect(x[i], 136, 45, 89));
    }
    const std::array<int, 3> sx = {61, 192, 320};
    // The point and the comma sit 30 pixels lower than the colon in their row.
    const std::array<int, 3> dy = {0, 30, 30};
    const std::array<QString, 3> text = {u":"_s, u"."_s, u","_s};
    for (std::size_t i = 0; i < 3; ++i) {
        auto* up = display.findChild<QLabel*>(kUpperSeparators[i]);
        auto* low = display.findChild<QLabel*>(kLowerSeparators[i]);
        EXPECT_EQ(up->geometry(), QRect(sx[i], 11 + dy[i], 25, 81));
        EXPECT_EQ(low->geometry(), QRect(sx[i], 136 + dy[i], 25, 81));
        EXPECT_EQ(up->text(), text[i]);
        EXPECT_EQ(low->text(), text[i]);
        // Separators paint no background of their own, so the panel's colour shows through them.
        EXPECT_FALSE(up->autoFillBackground());
    }
    const struct {
        const char* name;
        const char* text;
        int x;
        int width;
    } captions[] = {{"Lab_Hour", "Std.", 12, 36},
                    {"Lab_Min", "Min.", 116, 39},
                    {"Lab_sek", "Sek.", 244, 40},
                    {"Lab_100", "1/100", 366, 49}};
    // Each caption is centred horizontally at y 106, between the two rows.
    for (const auto& c : captions) {
        auto* l = display.findChild<QLabel*>(QString::fromLatin1(c.name));
        ASSERT_NE(l, nullptr) << c.name;
        EXPECT_EQ(l->text(), QString::fromLatin1(c.text));
        EXPECT_EQ(l->x(), c.x);
        EXPECT_EQ(l->y(), 106);
        EXPECT_EQ(l->width(), c.width);
        EXPECT_TRUE(l->alignment() & Qt::AlignHCenter) << c.name;
    }
}

// --- the digit ---

TEST(DigitFigures, ValueSetsTheSegmentByte) {
    // Expected segment bytes for the values 0 to 9, indexed by the value.
    const std::array<int, 10> figures = {125, 80, 55, 87, 90, 79, 111, 81, 127, 95};
    Digit d;
    // Counting down makes each step a change from a different figure.
    for (int v = 9; v >= 0; --v) {
        d.SetValue(v);
        EXPECT_EQ(d.Value(), v);
        EXPECT_EQ(d.ValueBinary(), figures[static_cast<std::size_t>(v)]) << v;
        // No digit lights the triangle.
        EXPECT_EQ(d.ValueBinary() & Digit::Triangle, 0);
    }
    // Values outside 0 to 9 show as 0, whatever was set before.
    for (const int outside : {10, -1, 42}) {
        d.SetValue(7);
        d.SetValue(outside);
        EXPECT_EQ(d.Value(), 0) << outside;
        EXPECT_EQ(d.ValueBinary(), 125) << outside;
    }
    // SetValueBinary sets the segment byte directly, here lighting the top bar and the triangle.
    d.SetValueBinary(Digit::Top | Digit::Triangle);
    EXPECT_EQ(d.ValueBinary(), 129);
    // Going back to the value held before draws its figure again.
    d.SetValue(0);
    EXPECT_EQ(d.ValueBinary(), 125);
}

// Mean of a polygon's corners. It serves as a point inside each segment at which the grabbed image
// is sampled.
QPointF Centre(const QPolygonF& p) {
    QPointF sum;
    for (const QPointF& q : p) {
        sum += q;
    }
    return sum / p.size();
}

TEST(DigitFigures, DrawsLitAndUnlitSegmentsInTheirColours) {
    Digit d;
    d.resize(45, 89);
    const QColor on(255, 255, 0), off(40, 0, 0), background(0, 0, 80);
    d.SetColorOn(on);
    d.SetColorOff(off);
    d.SetColor(background);
    for (int v = 0; v <= 9; ++v) {
        d.SetValue(v);
        const QImage img = d.grab().toImage();
        ASSERT_EQ(img.size(), QSize(45, 89));
        for (int i = 0; i < 8; ++i) {
            const QPoint c = Centre(d.SegmentShape(i)).toPoint();
            // Bit i of the segment byte says whether segment i is lit, so the pixel at its centre
            // must show either the lit or the unlit colour.
            const QColor want = (d.ValueBinary() >> i) & 1 ? on : off;
            EXPECT_EQ(img.pixelColor(c), want) << "digit " << v << " segment " << i;
        }
        // The cell is filled to its corners, and the middle of each half is open.
        EXPECT_EQ(img.pixelColor(0, 0), background);
        EXPECT_EQ(img.pixelColor(44, 0), background);
        EXPECT_EQ(img.pixelColor(22, 22), background);
        EXPECT_EQ(img.pixelColor(22, 66), background);
    }
}

TEST(DigitFigures, BarsKeepTheirSeparationAndTheTriangleItsCorner) {
    Digit d;
    d.resize(45, 89);
    // At the 45 by 89 size the bar thickness is 5 and the gap between bars is 1, and no two of the
    // eight segment shapes overlap.
    EXPECT_EQ(d.Thickness(), 5);
    EXPECT_EQ(d.Separation(), 1);
    for (int i = 0; i < 8; ++i) {
        for (int j = i + 1; j < 8; ++j) {
            EXPECT_FALSE(d.SegmentShape(i).intersects(d.SegmentShape(j)))
                << "segments " << i << " and " << j;
        }
    }
    // Every bar is a six-cornered shape two thicknesses wide.
    for (int i = 0; i < 7; ++i) {
        const QRectF r = d.SegmentShape(i).boundingRect();
        EXPECT_EQ(d.SegmentShape(i).size(), 6);
        EXPECT_DOUBLE_EQ(std::min(r.width(), r.height()), 10.0) << i;
    }
    // Segment 7 is the triangle. It lies right of bar 6's left edge and reaches the cell's
    // bottom-right corner pixel at 44, 88.
    const QRectF tri = d.SegmentShape(7).boundingRect();
    EXPECT_GT(tri.left(), d.SegmentShape(6).boundingRect().left());
    EXPECT_GE(tri.bottom(), 88.0);
    EXPECT_GE(tri.right(), 44.0);
}

// --- repaints ---

// Counts the paint events of every widget it watches.
class PaintCounter : public QObject {
public:
    // Installs the filter and starts the widget's count at 0.
    void Watch(QWidget* w) {
        w->installEventFilter(this);
        counts_[w] = 0;
    }
    // Unwatched objects read as 0.
    int Of(QObject* w) const { return counts_.value(w); }
    int Total() const {
        int n = 0;
        for (int c : counts_) {
            n += c;
        }
        return n;
    }
    // Names of widgets painted at least once since Reset. They are sorted as text, so Digit21
    // comes before Digit7 and paint order does not matter.
    QStringList Painted() const {
        QStringList names;
        for (auto it = counts_.begin(); it != counts_.end(); ++it) {
            if (it.value() > 0) {
                names.append(it.key()->objectName());
            }
        }
        names.sort();
        return names;
    }
    void Reset() {
        for (int& c : counts_) {
            c = 0;
        }
    }

protected:
    // Counts paint events and returns false, so the widget still paints.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++counts_[watched];
        }
        return false;
    }

private:
    QHash<QObject*, int> counts_;
};

class Repaints : public DisplayFixture {
protected:
    // The panel is shown and every child watched. Paints left from showing it are flushed and the
    // counts cleared, so a test counts only what its own change causes.
    void SetUp() override {
        DisplayFixture::SetUp();
        display_.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&display_));
        counter_.Watch(&display_);
        for (QWidget* w : display_.findChildren<QWidget*>()) {
            counter_.Watch(w);
        }
        Flush();
        counter_.Reset();
    }

    // Delivers posted events, then processes pending ones, so every requested repaint has happened
    // before the counts are read.
    static void Flush() {
        QApplication::sendPostedEvents();
        QApplication::processEvents();
    }

    QStringList PaintedBy(const std::function<void()>& change) {
        counter_.Reset();
        change();
        Flush();
        return counter_.Painted();
    }

    PaintCounter counter_;
};

// Setting a value, colour or size a widget already has must not make any watched widget paint.
TEST_F(Repaints, UnchangedValuesAndColoursPaintNothing) {
    // 61230 and 61239 both show 61.23 s, since only whole hundredths are kept.
    display_.ShowTime(0, 61230);
    display_.ShowTime(1, 3600000);
    Flush();
    const struct {
        const char* name;
        std::function<void()> change;
    } cases[] = {
        {"same times again",
         [&] {
             display_.ShowTime(0, 61230);
             display_.ShowTime(1, 3600000);
         }},
        {"same time in other milliseconds", [&] { display_.ShowTime(0, 61239); }},
        {"colours applied twice",
         [&] {
             // The first call lights every digit in the upper row's colour (the next
             // ShowTime dims the leading zeros again); the second changes nothing.
             display_.ApplyDisplayColours();
             Flush();
             counter_.Reset();
             display_.ApplyDisplayColours();
         }},
        {"same accuracy again", [&] { display_.SetAccuracy(2); }},
        {"digit value again", [&] { D(u"Digit4"_s)->SetValue(1); }},
        {"digit value outside 0 to 9 where 0 is shown", [&] { D(u"Digit2"_s)->SetValue(12); }},
        {"digit figure again", [&] { D(u"Digit4"_s)->SetValueBinary(80); }},
        {"digit lit colour again", [&] { D(u"Digit4"_s)->SetColorOn(kYellow); }},
        {"digit unlit colour again", [&] { D(u"Digit4"_s)->SetColorOff(kBlack); }},
        {"digit background again", [&] { D(u"Digit4"_s)->SetColor(kBlack); }},
        {"digit geometry again",
         [&] {
             D(u"Digit4"_s)->SetThickness(5);
             D(u"Digit4"_s)->SetSeparation(1);
         }},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PaintedBy(c.change), QStringList()) << c.name;
    }
}

// A change to one cell repaints only that cell, neither the panel nor its neighbours.
TEST_F(Repaints, AChangeRepaintsOnlyItsDigit) {
    const struct {
        const char* name;
        std::function<void()> change;
    } cases[] = {
        {"value", [&] { D(u"Digit4"_s)->SetValue(3); }},
        {"figure", [&] { D(u"Digit4"_s)->SetValueBinary(255); }},
        {"lit colour", [&] { D(u"Digit4"_s)->SetColorOn(Qt::red); }},
        {"unlit colour", [&] { D(u"Digit4"_s)->SetColorOff(Qt::red); }},
        {"background", [&] { D(u"Digit4"_s)->SetColor(Qt::red); }},
        {"thickness", [&] { D(u"Digit4"_s)->SetThickness(4); }},
        {"separation", [&] { D(u"Digit4"_s)->SetSeparation(2); }},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PaintedBy(c.change), QStringList{u"Digit4"_s}) << c.name;
    }
}

TEST_F(Repaints, ATickRepaintsTheChangedDigitsOfEachRow) {
    display_.ShowTime(0, 12390);
    display_.ShowTime(1, 2390);
    Flush();
    EXPECT_EQ(PaintedBy([&] {
                  display_.ShowTime(0, 12400);
                  display_.ShowTime(1, 2400);
              }),
              (QStringList{u"Digit21"_s, u"Digit22"_s, u"Digit7"_s, u"Digit8"_s}));
    EXPECT_EQ(PaintedBy([&] {
                  display_.ShowTime(0, 12410);
                  display_.ShowTime(1, 2410);
              }),
              (QStringList{u"Digit22"_s, u"Digit8"_s}));
}

TEST_F(Repaints, ALabelRepaintsWhenItsColourChanges) {
    // The lower row lights up: its comma changes colour, the point stays dim.
    const QStringList painted = PaintedBy([&] { display_.ShowTime(1, 10); });
    // Digit2 is the upper row's hours cell, which a change to the lower row must not repaint.
    EXPECT_TRUE(painted.contains(u"LabSec2"_s)) << painted.join(u' ').toStdString();
    EXPECT_FALSE(painted.contains(u"LabMin2"_s)) << painted.join(u' ').toStdString();
    EXPECT_FALSE(painted.contains(u"Digit2"_s)) << painted.join(u' ').toStdString();
}

} // namespace
