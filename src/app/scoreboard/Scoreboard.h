#pragma once

#include "ScoreboardData.h"
#include "core/Tick.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QRect>
#include <QStringList>
#include <QWidget>
#include <array>

class QScreen;

namespace app {

class Digit;

// The scoreboard "Anzeigetafel": a window of its own for a large screen facing the
// spectators. It shows the selected car's running clock in seven-segment digits, the
// last finisher, the best ten, the next starters and, with an event, the overall
// standing. It only shows what it is given: it holds nothing of the race, and nothing
// on it takes focus or reacts to a click except the double click that toggles full
// screen.
class Scoreboard : public QWidget {
    Q_OBJECT
public:
    enum Section {
        Title,
        Selected,
        Clock,
        LastFinisher,
        Top10,
        NextStarters,
        Overall,
        SectionCount
    };

    explicit Scoreboard(QWidget* parent = nullptr);

    // Takes the board's contents; repaints only the sections whose text changed.
    void SetData(const ScoreboardData& data);
    const ScoreboardData& Data() const { return data_; }
    // The 10 ms display tick: advances the selected car's clock while it runs. Changes
    // digits only; no text, no layout, no allocation.
    void Tick(core::Tick now);

    // What a section shows, one entry per line, each line split into its cells.
    const QList<QStringList>& SectionLines(Section s) const {
        return lines_[static_cast<std::size_t>(s)];
    }
    // Where a section is drawn, in widget coordinates; empty when left out.
    QRect SectionRect(Section s) const { return rects_[static_cast<std::size_t>(s)]; }
    // The clock's value in ms, truncated to hundredths.
    std::int32_t ShownClock() const { return shownClock_; }

    // The screen is remembered under key in the INI file settingsFile. Reads the
    // remembered screen at once.
    void SetScreenSetting(const QString& settingsFile, const QString& key);
    // Remembers name (stored when a setting is set) and moves the board there when
    // that screen is connected.
    void SetRememberedScreen(const QString& name);
    QString RememberedScreen() const { return remembered_; }
    // Shows the board full screen on the remembered screen, else the second one, else
    // the primary.
    void PlaceOnScreen();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    struct Fonts {
        QFont title, caption, line, big, time, table, tableHeader;
    };
    using Lines = QList<QStringList>;

    void Relayout();
    void LayoutClock(const QRect& area);
    void ApplyClockState();
    void ShowClock(std::int32_t ms);
    void SetLines(Section s, Lines lines);
    std::array<Lines, SectionCount> Format(const ScoreboardData& d) const;

    void DrawTitle(QPainter& p) const;
    void DrawSelected(QPainter& p) const;
    void DrawClockSeparators(QPainter& p) const;
    void DrawLastFinisher(QPainter& p) const;
    void DrawTable(QPainter& p, Section s, const QList<int>& widths,
                   const QList<Qt::Alignment>& align) const;

    void ShowFullScreen();
    void WatchWindow();
    void WindowScreenChanged();
    void ScreensChanged();
    void StoreRemembered();
    QScreen* TargetScreen() const;

    ScoreboardData data_;
    std::array<Lines, SectionCount> lines_;
    std::array<QRect, SectionCount> rects_;
    Fonts fonts_;
    int rowHeight_ = 0;

    // The clock: hours, minute tens and units, second tens and units, tenths,
    // hundredths.
    std::array<Digit*, 7> digits_{};
    std::array<QRect, 3> separatorRects_; // colon, point, comma
    std::array<bool, 2> separatorLit_{false, false};
    std::int32_t shownClock_ = 0;
    QColor lit_;

    QString settingsFile_;
    QString settingsKey_;
    QString remembered_;
    QString placedOn_; // the screen the board was last put on
    bool placing_ = false;
    bool watching_ = false;
};

} // namespace app
