#include "TimeDisplay.h"

#include <QPalette>

using namespace Qt::Literals::StringLiterals;

namespace app {

TimeDisplay::TimeDisplay(QWidget* parent) : QWidget(parent) {
    setObjectName(u"PanelTimer"_s);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::black);
    setPalette(pal);
    setFixedSize(444, 241);
}

void TimeDisplay::ShowTime(int row, std::int32_t value) {
    const std::int32_t c = value / 10;
    ShowTimeDigits(row, (c / 360000) % 100, (c / 6000) % 60, (c / 100) % 60, c % 100);
}

void TimeDisplay::ShowTimeDigits(int row, int hours, int minutes, int seconds, int hundredths) {
    shown_[row == 0 ? 0 : 1] = ((hours * 60 + minutes) * 60 + seconds) * 1000 + hundredths * 10;
}

void TimeDisplay::SetAccuracy(int accuracy) {
    if (accuracy == 2) {
        setFixedWidth(444);
    } else if (accuracy == 1) {
        setFixedWidth(399);
    } else if (accuracy == 0) {
        setFixedWidth(316);
    }
}

void TimeDisplay::SetColours(std::int32_t c1, std::int32_t c2, std::int32_t c3, std::int32_t c4) {
    c1_ = c1;
    c2_ = c2;
    c3_ = c3;
    c4_ = c4;
}

void TimeDisplay::ApplyDisplayColours() {}

} // namespace app
