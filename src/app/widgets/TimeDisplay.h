#pragma once

#include <QColor>
#include <QWidget>
#include <cstdint>

class QLabel;

namespace app {

class Digit;

// The black display panel "PanelTimer" with two rows of seven-segment digits: row 0
// the race clock, row 1 the selected run. Leading zeros are shown dim, so the lit part
// of a row reads like the protocol's shortened time text.
class TimeDisplay : public QWidget {
    Q_OBJECT
public:
    explicit TimeDisplay(QWidget* parent = nullptr);

    // Shows a time value in ms on row 0 (upper) or any other row (lower).
    void ShowTime(int row, std::int32_t value);
    void ShowTimeDigits(int row, int hours, int minutes, int seconds, int hundredths);
    // 2 hundredths, 1 tenths, 0 whole seconds: hides the unwanted fraction digits and
    // narrows the panel. Any other value changes only what it can.
    void SetAccuracy(int accuracy);
    // Colour values as stored: red in the lowest byte. Taken into the display by
    // ApplyDisplayColours.
    void SetColours(std::int32_t c1, std::int32_t c2, std::int32_t c3, std::int32_t c4);
    void ApplyDisplayColours();

    // What each row shows, in ms truncated to hundredths.
    std::int32_t Shown(int row) const { return shown_[RowIndex(row)]; }
    // The colours a row uses for leading zeros and for the rest.
    QColor DimColour(int row) const { return dim_[RowIndex(row)]; }
    QColor LitColour(int row) const { return lit_[RowIndex(row)]; }

private:
    struct Row {
        Digit* hours = nullptr;
        Digit* minuteTens = nullptr;
        Digit* minuteUnits = nullptr;
        Digit* secondTens = nullptr;
        Digit* secondUnits = nullptr;
        Digit* tenths = nullptr;
        Digit* hundredths = nullptr;
        QLabel* hourSeparator = nullptr;
        QLabel* minuteSeparator = nullptr;
        QLabel* secondSeparator = nullptr;
    };

    static int RowIndex(int row) { return row == 0 ? 0 : 1; }
    void BuildRow(Row& r, int y, const QStringList& digitNames, const QStringList& labelNames);
    Digit* MakeDigit(const QString& name, int x, int y);
    QLabel* MakeSeparator(const QString& name, const QString& text, int x, int y);
    QLabel* MakeCaption(const QString& name, const QString& text, int x, int width);

    Row rows_[2];
    QLabel* Lab_Hour = nullptr;
    QLabel* Lab_Min = nullptr;
    QLabel* Lab_sek = nullptr;
    QLabel* Lab_100 = nullptr;

    std::int32_t shown_[2] = {0, 0};
    std::int32_t c1_ = 0, c2_ = 65535, c3_ = 4210752, c4_ = 65280;
    QColor dim_[2];
    QColor lit_[2];
};

} // namespace app
