/*
 * Builds the fixed-size timer panel: two rows of seven digits with separator labels, and four
 * captions between the rows, all children of the panel. ShowTime splits a millisecond value into
 * fields, and ShowTimeDigits puts them on a row, dimming leading zeros. SetColours only stores
 * colour values; ApplyDisplayColours turns them into the background and each row's dim and lit
 * colours. SetAccuracy hides fraction digits and narrows the panel.
 */
#include "TimeDisplay.h"

#include "ColourValue.h"
#include "Digit.h"

#include <QLabel>
#include <QPalette>

using namespace Qt::Literals::StringLiterals;

namespace app {

namespace {

constexpr int kDigitWidth = 45;
constexpr int kDigitHeight = 89;
constexpr int kFullWidth = 444;
constexpr int kHeight = 241;
// The point and the comma sit this much lower than the colon.
constexpr int kLowSeparator = 30;

// Sets a label's text colour; the same colour again causes no repaint.
void SetLabelColour(QLabel* label, const QColor& c) {
    // Setting WindowText without a group sets all three groups, so the early return checks each of
    // them.
    QPalette pal = label->palette();
    if (pal.color(QPalette::Active, QPalette::WindowText) == c &&
        pal.color(QPalette::Inactive, QPalette::WindowText) == c &&
        pal.color(QPalette::Disabled, QPalette::WindowText) == c) {
        return;
    }
    pal.setColor(QPalette::WindowText, c);
    label->setPalette(pal);
}

void SetBackground(QWidget* w, const QColor& c) {
    QPalette pal = w->palette();
    if (pal.color(QPalette::Active, QPalette::Window) == c &&
        pal.color(QPalette::Inactive, QPalette::Window) == c &&
        pal.color(QPalette::Disabled, QPalette::Window) == c) {
        return;
    }
    pal.setColor(QPalette::Window, c);
    w->setPalette(pal);
}

} // namespace

TimeDisplay::TimeDisplay(QWidget* parent) : QWidget(parent) {
    setObjectName(u"PanelTimer"_s);
    setAutoFillBackground(true);
    setFixedSize(kFullWidth, kHeight);

    // The rows start at y 11 and 136; each needs seven digit names and three separator names.
    BuildRow(
        rows_[0], 11,
        {u"Digit2"_s, u"Digit3"_s, u"Digit4"_s, u"Digit5"_s, u"Digit6"_s, u"Digit7"_s, u"Digit8"_s},
        {u"LabHour"_s, u"LabMin"_s, u"LabSec"_s});
    BuildRow(rows_[1], 136,
             {u"Digit13"_s, u"Digit15"_s, u"Digit16"_s, u"Digit18"_s, u"Digit19"_s, u"Digit21"_s,
              u"Digit22"_s},
             {u"LabHour2"_s, u"LabMin2"_s, u"LabSec2"_s});
    Lab_Hour = MakeCaption(u"Lab_Hour"_s, u"Std."_s, 12, 36);
    Lab_Min = MakeCaption(u"Lab_Min"_s, u"Min."_s, 116, 39);
    Lab_sek = MakeCaption(u"Lab_sek"_s, u"Sek."_s, 244, 40);
    Lab_100 = MakeCaption(u"Lab_100"_s, u"1/100"_s, 366, 49);

    // Must come after the captions are made, since it recolours them; the colour values are still
    // the defaults here.
    ApplyDisplayColours();
}

void TimeDisplay::BuildRow(Row& r, int y, const QStringList& digitNames,
                           const QStringList& labelNames) {
    // The hours get a single digit, so ShowTimeDigits shows hours modulo 10.
    r.hours = MakeDigit(digitNames[0], 8, y);
    r.hourSeparator = MakeSeparator(labelNames[0], u":"_s, 61, y);
    r.minuteTens = MakeDigit(digitNames[1], 88, y);
    r.minuteUnits = MakeDigit(digitNames[2], 136, y);
    r.minuteSeparator = MakeSeparator(labelNames[1], u"."_s, 192, y + kLowSeparator);
    r.secondTens = MakeDigit(digitNames[3], 216, y);
    r.secondUnits = MakeDigit(digitNames[4], 264, y);
    r.secondSeparator = MakeSeparator(labelNames[2], u","_s, 320, y + kLowSeparator);
    r.tenths = MakeDigit(digitNames[5], 344, y);
    r.hundredths = MakeDigit(digitNames[6], 392, y);
}

Digit* TimeDisplay::MakeDigit(const QString& name, int x, int y) {
    // Parented to the panel, so Qt deletes it with the panel.
    auto* d = new Digit(this);
    d->setObjectName(name);
    d->setGeometry(x, y, kDigitWidth, kDigitHeight);
    d->SetThickness(5);
    d->SetSeparation(1);
    return d;
}

QLabel* TimeDisplay::MakeSeparator(const QString& name, const QString& text, int x, int y) {
    auto* l = new QLabel(text, this);
    l->setObjectName(name);
    QFont f(u"Times New Roman"_s);
    f.setPixelSize(64);
    f.setBold(true);
    l->setFont(f);
    l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    l->setGeometry(x, y, 25, 81);
    return l;
}

QLabel* TimeDisplay::MakeCaption(const QString& name, const QString& text, int x, int width) {
    auto* l = new QLabel(text, this);
    l->setObjectName(name);
    QFont f(u"Arial"_s);
    f.setPixelSize(19);
    f.setBold(true);
    l->setFont(f);
    l->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    l->setGeometry(x, 106, width, 22);
    return l;
}

void TimeDisplay::ShowTime(int row, std::int32_t value) {
    // Works in hundredths. Example: 3723450 ms gives c 372345, so hours 1, minutes 2, seconds 3,
    // hundredths 45.
    const std::int32_t c = value / 10;
    ShowTimeDigits(row, (c / 360000) % 100, (c / 6000) % 60, (c / 100) % 60, c % 100);
}

void TimeDisplay::ShowTimeDigits(int row, int hours, int minutes, int seconds, int hundredths) {
    const int i = RowIndex(row);
    // Recomputed from the fields, so a time shown via ShowTime is kept truncated to hundredths.
    shown_[i] = ((hours * 60 + minutes) * 60 + seconds) * 1000 + hundredths * 10;
    const Row& r = rows_[i];
    // A digit is dim exactly when it and everything to its left is zero.
    const auto colour = [&](int leftOfAndIncluding) {
        return leftOfAndIncluding > 0 ? lit_[i] : dim_[i];
    };

    // Each colour test sums the fields to the left. Example: hours 0, minutes 5, seconds 7 leaves
    // the hour digit and minute tens dim (sums 0 and 0) and lights the minute units (sum 5) and
    // the seconds tens.
    r.hours->SetValue(hours % 10);
    r.hours->SetColorOn(colour(hours));
    SetLabelColour(r.hourSeparator, r.hours->ColorOn());

    r.minuteTens->SetValue(minutes / 10);
    r.minuteTens->SetColorOn(colour(hours + minutes / 10));

    r.minuteUnits->SetValue(minutes % 10);
    r.minuteUnits->SetColorOn(colour(hours + minutes));
    SetLabelColour(r.minuteSeparator, r.minuteUnits->ColorOn());

    r.secondTens->SetValue(seconds / 10);
    r.secondTens->SetColorOn(colour(hours + minutes + seconds / 10));

    r.secondUnits->SetValue(seconds % 10);
    r.tenths->SetValue(hundredths / 10);
    r.hundredths->SetValue(hundredths % 10);

    // Row 0's seconds units, fraction digits and comma are not recoloured here, so they keep the
    // colour ApplyDisplayColours gave them.
    if (i == 0) {
        // The upper row keeps its seconds, comma and fraction lit at all times.
        SetLabelColour(Lab_Hour, r.hours->ColorOn());
        SetLabelColour(Lab_Min, r.minuteUnits->ColorOn());
        return;
    }
    // The lower row is dim throughout while its time is zero.
    const QColor tail = colour(hours + minutes + seconds + hundredths);
    r.secondUnits->SetColorOn(tail);
    r.tenths->SetColorOn(tail);
    r.hundredths->SetColorOn(tail);
    SetLabelColour(r.secondSeparator, tail);
}

void TimeDisplay::SetAccuracy(int accuracy) {
    for (const Row& r : rows_) {
        // Accuracy 2 shows both fraction digits, 1 only the tenths, and 0 neither digit and no
        // comma.
        r.hundredths->setVisible(accuracy == 2);
        r.tenths->setVisible(accuracy > 0);
        r.secondSeparator->setVisible(accuracy > 0);
    }
    Lab_100->setVisible(accuracy > 0);

    // The width comes from the upper row's hundredths digit; a value outside 0..2 leaves the width
    // as it was.
    const int w = rows_[0].hundredths->width();
    if (accuracy == 2) {
        setFixedWidth(kFullWidth);
    } else if (accuracy == 1) {
        setFixedWidth(kFullWidth - w);
    } else if (accuracy == 0) {
        setFixedWidth(451 - 3 * w);
    }

    // Accuracy 2 puts the caption at x 366 with "1/100"; accuracy 1 puts it at x 346 with "1/10".
    Lab_100->move(20 * accuracy + 326, Lab_100->y());
    Lab_100->setText(u"1/"_s + QString::number(90 * accuracy - 80));
}

void TimeDisplay::SetColours(std::int32_t c1, std::int32_t c2, std::int32_t c3, std::int32_t c4) {
    c1_ = c1;
    c2_ = c2;
    c3_ = c3;
    c4_ = c4;
}

void TimeDisplay::ApplyDisplayColours() {
    const QColor background = ColourFromValue(c1_);
    const QColor upper = ColourFromValue(c2_);
    // Both rows share the dim colour; the upper row is lit in c2 and the lower in c4.
    dim_[0] = dim_[1] = ColourFromValue(c3_);
    lit_[0] = upper;
    lit_[1] = ColourFromValue(c4_);

    SetBackground(this, background);
    for (const Row& r : rows_) {
        for (Digit* d : {r.hours, r.minuteTens, r.minuteUnits, r.secondTens, r.secondUnits,
                         r.tenths, r.hundredths}) {
            // Every digit, including the lower row's, shows the upper colour until the next
            // ShowTimeDigits for its row; unlit segments take the background colour.
            d->SetColorOn(upper);
            d->SetColorOff(background);
            d->SetColor(background);
        }
        for (QLabel* l : {r.hourSeparator, r.minuteSeparator, r.secondSeparator}) {
            SetLabelColour(l, upper);
        }
    }
    // Lab_Hour and Lab_Min return to the dim-or-lit rule on the next ShowTimeDigits for row 0.
    for (QLabel* l : {Lab_Hour, Lab_Min, Lab_sek, Lab_100}) {
        SetLabelColour(l, upper);
    }
}

} // namespace app
