#pragma once

#include <QWidget>
#include <cstdint>

namespace app {

// The black display panel "PanelTimer" with two rows of time: row 0 the race clock,
// row 1 the selected run.
class TimeDisplay : public QWidget {
    Q_OBJECT
public:
    explicit TimeDisplay(QWidget* parent = nullptr);

    void ShowTime(int row, std::int32_t value);
    void ShowTimeDigits(int row, int hours, int minutes, int seconds, int hundredths);
    void SetAccuracy(int accuracy);
    // Colour values as stored: red in the lowest byte.
    void SetColours(std::int32_t c1, std::int32_t c2, std::int32_t c3, std::int32_t c4);
    void ApplyDisplayColours();

    // What each row shows, in ms truncated to hundredths.
    std::int32_t Shown(int row) const { return shown_[row == 0 ? 0 : 1]; }

private:
    std::int32_t shown_[2] = {0, 0};
    std::int32_t c1_ = 0, c2_ = 65535, c3_ = 4210752, c4_ = 65280;
};

} // namespace app
