/*
 * Draws a separate, unfocusable board window with the event title, the selected car and its
 * running clock, the last finisher, the top ten, the next starters and, when there is one, the
 * overall standing. SetData turns the data into per-section rows of strings (Format), compares
 * them with what is shown and repaints only the rectangles of sections that changed; a change that
 * moves the layout runs Relayout instead. The clock is seven Digit child widgets fed by Tick and
 * ShowClock, while its colons and comma are painted in paintEvent. The board picks its screen
 * through ChooseScreen and a remembered screen name kept in an INI file; screen changes are
 * handled queued, after Qt has settled them.
 */
#include "Scoreboard.h"

#include "ScreenChoice.h"
#include "app/widgets/Digit.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QSettings>
#include <QWindow>
#include <algorithm>
#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace app {

namespace {

// Colours of the board: black ground, white text, amber captions, grey secondary text, yellow
// start numbers, a dark stripe behind every second table row and a grey rule under the title.
const QColor kBackground(0, 0, 0);
const QColor kText(255, 255, 255);
const QColor kCaption(255, 190, 0);
const QColor kSecondary(190, 190, 190);
const QColor kNumber(255, 255, 0);
const QColor kStripe(28, 28, 28);
const QColor kRule(90, 90, 90);
// The clock as the main display draws it: yellow while the car runs, its final time
// in green, leading zeros dark grey.
const QColor kRunning(255, 255, 0);
const QColor kStopped(0, 255, 0);
const QColor kDimDigit(64, 64, 64);

// Width over height of one digit; LayoutClock picks a digit height and derives every width from it
// with this ratio.
constexpr double kDigitAspect = 45.0 / 89.0;
constexpr double kDigitGap = 0.1;       // between two digits of a pair, in digit widths
constexpr double kSeparatorWidth = 0.5; // in digit widths
// Caps the rows of the top ten and of the overall standing, and divides their height into row
// slots; kStarterRows does both for the next starters.
constexpr int kTopRows = 10;
constexpr int kStarterRows = 3;

// The pixel size is rounded and never goes below 6, so a very small window still gets legible
// text.
QFont BoardFont(double pixels, bool bold = true) {
    QFont f(u"Arial"_s);
    f.setPixelSize(std::max(6, static_cast<int>(std::lround(pixels))));
    f.setBold(bold);
    return f;
}

// A place of 0 or below gives an empty cell; place 3 gives "3.".
QString PlaceText(int place) {
    return place > 0 ? QString::number(place) + u'.' : QString();
}

// Draws text into r, cut short with an ellipsis when it does not fit.
void DrawCell(QPainter& p, const QRect& r, const QString& text, Qt::Alignment align) {
    const QString shown = p.fontMetrics().elidedText(text, Qt::ElideRight, r.width());
    p.drawText(r, static_cast<int>(align | Qt::AlignVCenter), shown);
}

// How much of total the first of two texts side by side gets: all it needs when both
// fit, else what the second leaves, but never less than share of the line.
int FirstWidth(int total, int first, int second, int gap, double share) {
    // Example: total 1000, first 700, second 400, gap 50, share 0.5: left is 550, less than 700,
    // so the first gets max(550, 500) = 550. With second 600, left is 350 and the first still gets
    // 500, so the second is elided.
    const int left = total - second - gap;
    if (left >= first) {
        return first;
    }
    return std::max(left, static_cast<int>(total * share));
}

// Same order as QGuiApplication::screens(), so an index chosen from these names points into that
// list in TargetScreen.
QStringList ScreenNames() {
    QStringList names;
    for (const QScreen* s : QGuiApplication::screens()) {
        names.append(s->name());
    }
    return names;
}

// The start number stands out in every table; with a header line the place and the gap
// are set off from the names as well.
QColor CellColour(qsizetype column, qsizetype columns, bool ranking) {
    // In tables with a header line column 0 is the place and column 1 the number; the next
    // starters have no place, so their number is column 0.
    if (column == (ranking ? 1 : 0)) {
        return kNumber;
    }
    if (ranking && column == 0) {
        return kCaption;
    }
    if (ranking && column + 1 == columns) {
        return kSecondary;
    }
    return kText;
}

} // namespace

Scoreboard::Scoreboard(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(u"Scoreboard"_s);
    setWindowTitle(u"Anzeigetafel"_s);
    // The operator keeps typing into the main window while the board is shown.
    setWindowFlag(Qt::WindowDoesNotAcceptFocus);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::BlankCursor);
    // The paint event fills its own rectangle with the background before drawing.
    setAttribute(Qt::WA_OpaquePaintEvent);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, kBackground);
    pal.setColor(QPalette::WindowText, kText);
    setPalette(pal);
    setAutoFillBackground(true);

    for (auto& d : digits_) {
        // Transparent to the mouse so a double click on the clock still reaches the board and
        // toggles full screen.
        d = new Digit(this);
        d->setFocusPolicy(Qt::NoFocus);
        d->setAttribute(Qt::WA_TransparentForMouseEvents);
        d->SetColor(kBackground);
        d->SetColorOff(kBackground);
    }
    // Starts in the stopped colour, so the zero clock set below shows its lit digits green.
    lit_ = kStopped;
    // Formatting empty data still yields every caption and header, so a fresh board shows its
    // headings.
    lines_ = Format(data_);

    // Queued so ScreensChanged runs after Qt has finished updating its screen list.
    connect(qApp, &QGuiApplication::screenAdded, this, &Scoreboard::ScreensChanged,
            Qt::QueuedConnection);
    connect(qApp, &QGuiApplication::screenRemoved, this, &Scoreboard::ScreensChanged,
            Qt::QueuedConnection);

    // A window size to lay out against until the board is placed; ShowClock(0) then sets every
    // digit and the separator state once.
    resize(1280, 720);
    Relayout();
    ShowClock(0);
}

std::array<Scoreboard::Lines, Scoreboard::SectionCount>
Scoreboard::Format(const ScoreboardData& d) const {
    std::array<Lines, SectionCount> out;
    out[Title] = {{d.title, d.runName}};

    const auto& s = d.selected;
    out[Selected] = {{s.running ? u"Auf der Strecke"_s : u"Gewählt"_s}};
    // The car line appears only when there is a number or a crew name.
    if (!s.nr.isEmpty() || !s.crew.isEmpty()) {
        out[Selected].append({s.nr, s.crew, s.car});
    }

    const auto& f = d.lastFinisher;
    out[LastFinisher] = {{u"Im Ziel"_s}};
    if (!f.nr.isEmpty() || !f.crew.isEmpty()) {
        out[LastFinisher].append(
            {{f.nr, f.crew},
             {f.car},
             {f.timeText},
             {f.place > 0 ? u"Platz "_s + QString::number(f.place) : QString(), f.gapText}});
    }

    out[Top10] = {
        {u"Die besten 10"_s},
        {u"Pl."_s, u"Nr."_s, u"Fahrer"_s, u"Fahrzeug"_s, u"Kl."_s, u"Zeit"_s, u"Abstand"_s}};
    // Rows beyond kTopRows are dropped, however many the data holds.
    for (qsizetype i = 0; i < std::min<qsizetype>(d.top10.size(), kTopRows); ++i) {
        const auto& r = d.top10[i];
        out[Top10].append(
            {PlaceText(r.place), r.nr, r.crew, r.car, r.carClass, r.timeText, r.gapText});
    }

    out[NextStarters] = {{u"Nächste Starter"_s}};
    for (qsizetype i = 0; i < std::min<qsizetype>(d.nextStarters.size(), kStarterRows); ++i) {
        const auto& r = d.nextStarters[i];
        out[NextStarters].append({r.nr, r.crew, r.car});
    }

    // Without an overall standing the section stays empty; Relayout gives it no rectangle and
    // paintEvent skips it.
    if (!d.overall.isEmpty()) {
        out[Overall] = {{u"Gesamtwertung"_s},
                        {u"Pl."_s, u"Nr."_s, u"Fahrer"_s, u"Kl."_s, u"Gesamt"_s}};
        for (qsizetype i = 0; i < std::min<qsizetype>(d.overall.size(), kTopRows); ++i) {
            const auto& r = d.overall[i];
            out[Overall].append({PlaceText(r.place), r.nr, r.crew, r.carClass, r.totalText});
        }
    }
    return out;
}

void Scoreboard::SetData(const ScoreboardData& data) {
    // Equal data leaves the board untouched, with no repaint.
    if (data == data_) {
        return;
    }
    // Only the appearance or disappearance of the overall standing (which splits the bottom row)
    // and the clock accuracy (which changes the number of digits) move rectangles; any other
    // change repaints just the sections whose rows differ.
    const bool relayout =
        data.overall.isEmpty() != data_.overall.isEmpty() || data.accuracy != data_.accuracy;
    const auto& old = data_.selected;
    const auto& now = data.selected;
    // A new start tick matters only while running; a stopped clock shows elapsedMs.
    const bool clockChanged = old.running != now.running || old.elapsedMs != now.elapsedMs ||
                              (now.running && old.startTick != now.startTick);
    // Assigned before Relayout, which reads the overall list and the accuracy from data_.
    data_ = data;
    auto fresh = Format(data_);
    if (relayout) {
        lines_ = std::move(fresh);
        Relayout();
        // Every rectangle may have moved, so the whole window is repainted.
        update();
    } else {
        for (int s = 0; s < SectionCount; ++s) {
            SetLines(static_cast<Section>(s), std::move(fresh[static_cast<std::size_t>(s)]));
        }
    }
    if (clockChanged || relayout) {
        ApplyClockState();
    }
}

void Scoreboard::SetLines(Section s, Lines lines) {
    auto& mine = lines_[static_cast<std::size_t>(s)];
    // Unchanged rows cause no repaint; otherwise only this section's rectangle is invalidated.
    if (mine == lines) {
        return;
    }
    mine = std::move(lines);
    update(rects_[static_cast<std::size_t>(s)]);
}

void Scoreboard::ApplyClockState() {
    const auto& s = data_.selected;
    lit_ = s.running ? kRunning : kStopped;
    // A running clock keeps its value until the next tick sets it; a stopped one shows
    // its time now.
    ShowClock(s.running ? shownClock_ : std::max(0, s.elapsedMs));
}

void Scoreboard::Tick(core::Tick now) {
    // A stopped clock ignores ticks; its time came with the data.
    if (!data_.selected.running) {
        return;
    }
    // Clamped at zero, so a tick from before the start shows 0.
    ShowClock(std::max(0, core::TickDiff(now, data_.selected.startTick)));
}

// Splits the time into hours, minutes, seconds and hundredths, cutting off the milliseconds.
// Example: 3723456 ms gives c = 372345, hours 1, minutes 2, seconds 3, hundredths 45, and
// shownClock_ = 3723450, the value as displayed.
void Scoreboard::ShowClock(std::int32_t ms) {
    const std::int32_t c = ms / 10;
    const int hours = (c / 360000) % 100;
    const int minutes = (c / 6000) % 60;
    const int seconds = (c / 100) % 60;
    const int hundredths = c % 100;
    shownClock_ = ((hours * 60 + minutes) * 60 + seconds) * 1000 + hundredths * 10;

    // Only one hour digit exists: 12 hours show as 2.
    const int values[7] = {hours % 10,   minutes / 10,    minutes % 10,   seconds / 10,
                           seconds % 10, hundredths / 10, hundredths % 10};
    // A digit is dim exactly when it and everything to its left is zero; the seconds
    // and the fraction stay lit.
    const int left[7] = {
        hours, hours + minutes / 10, hours + minutes, hours + minutes + seconds / 10, 1, 1, 1};
    for (std::size_t i = 0; i < digits_.size(); ++i) {
        digits_[i]->SetValue(values[i]);
        digits_[i]->SetColorOn(left[i] > 0 ? lit_ : kDimDigit);
    }
    // The colon after the hour lights with any hour, the one before the seconds with any hour or
    // minute; the comma has no entry and is always lit. Only a separator whose state flips is
    // repainted.
    const std::array<bool, 2> lit = {hours > 0, hours + minutes > 0};
    for (std::size_t i = 0; i < lit.size(); ++i) {
        if (lit[i] != separatorLit_[i]) {
            separatorLit_[i] = lit[i];
            update(separatorRects_[i]);
        }
    }
}

void Scoreboard::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    Relayout();
}

// Example at 720 pixels high: u = 7.2, the margin m is 11 pixels and the time font 65 pixels. The
// left column takes 56 % of the width, the bottom tables start 52 units down.
void Scoreboard::Relayout() {
    // Everything is measured in hundredths of the height, so the board reads the same
    // on any screen; the width only decides how much of a long name fits.
    const double u = height() / 100.0;
    const int w = width();
    const auto px = [u](double units) { return static_cast<int>(std::lround(units * u)); };
    const int m = std::max(4, px(1.5));

    fonts_.title = BoardFont(4.6 * u);
    fonts_.caption = BoardFont(3.0 * u);
    fonts_.line = BoardFont(4.6 * u);
    fonts_.big = BoardFont(4.6 * u);
    fonts_.time = BoardFont(9.0 * u);
    fonts_.table = BoardFont(3.3 * u);
    fonts_.tableHeader = BoardFont(2.3 * u, false);

    const int leftW = static_cast<int>(w * 0.56);
    const int rightX = leftW + px(2);
    const int rightW = std::max(0, w - m - rightX);
    rects_[Title] = QRect(m, 0, w - 2 * m, px(8));
    rects_[Selected] = QRect(m, px(9), leftW - m, px(11));
    rects_[Clock] = QRect(m, px(20.5), leftW - m, px(29.5));
    rects_[LastFinisher] = QRect(rightX, px(9), rightW, px(25));
    rects_[NextStarters] = QRect(rightX, px(34.5), rightW, px(16));
    const int bottomY = px(52);
    const int bottomH = height() - bottomY - m / 2;
    if (data_.overall.isEmpty()) {
        rects_[Top10] = QRect(m, bottomY, w - 2 * m, bottomH);
        rects_[Overall] = QRect();
    } else {
        const int split = static_cast<int>(w * 0.6);
        rects_[Top10] = QRect(m, bottomY, split - m, bottomH);
        rects_[Overall] = QRect(split + px(1.5), bottomY, w - m - split - px(1.5), bottomH);
    }
    // Subtracts the same caption (3.6 units) and header (2.8 units) heights that DrawTable uses
    // and splits the rest into kTopRows rows of at least one pixel.
    rowHeight_ = std::max(1, (bottomH - px(3.6) - px(2.8)) / kTopRows);
    // Needs the Clock rectangle just set above.
    LayoutClock(rects_[Clock]);
}

void Scoreboard::LayoutClock(const QRect& area) {
    const int accuracy = data_.accuracy;
    // Accuracy 0 shows H:MM:SS (five digits), 1 adds tenths after a comma, 2 or more adds
    // hundredths; the gaps are between the digits of a pair, the separators two colons and the
    // comma.
    const int shown = accuracy >= 2 ? 7 : accuracy == 1 ? 6 : 5;
    const int gaps = accuracy >= 2 ? 3 : 2;
    const int separators = accuracy > 0 ? 3 : 2;
    const double widthPerHeight =
        kDigitAspect * (shown + kDigitGap * gaps + kSeparatorWidth * separators);
    // The comma hangs below the digits by a tenth of their height.
    const double dh = std::max(
        8.0, std::min(area.height() / 1.1, static_cast<double>(area.width()) / widthPerHeight));
    const double dw = dh * kDigitAspect;
    const double gap = dw * kDigitGap;
    const double sepW = dw * kSeparatorWidth;
    const double total = dw * (shown + kDigitGap * gaps + kSeparatorWidth * separators);
    // Centred across; y centres the digit height plus the comma's hang.
    double x = area.x() + (area.width() - total) / 2;
    const int y = area.y() + static_cast<int>((area.height() - dh * 1.1) / 2);
    // Segment thickness about 1/18 of the digit height, at least 2 pixels; the separation is
    // scaled by the same 89 as the aspect, at least 1.
    const int thickness = std::max(2, static_cast<int>(std::lround(dh / 18)));
    const int separation = std::max(1, static_cast<int>(std::lround(dh / 89)));

    // Each placement advances x, so the calls below must run in display order: hour, colon,
    // minutes, colon, seconds, comma, fraction.
    const auto place = [&](std::size_t i) {
        digits_[i]->setGeometry(static_cast<int>(std::lround(x)), y,
                                static_cast<int>(std::lround(dw)), static_cast<int>(dh));
        digits_[i]->SetThickness(thickness);
        digits_[i]->SetSeparation(separation);
        digits_[i]->show();
        x += dw;
    };
    const auto separator = [&](std::size_t i) {
        separatorRects_[i] = QRect(static_cast<int>(std::lround(x)), y,
                                   static_cast<int>(std::lround(sepW)), static_cast<int>(dh * 1.1));
        x += sepW;
    };
    place(0);
    separator(0);
    place(1);
    x += gap;
    place(2);
    separator(1);
    place(3);
    x += gap;
    place(4);
    if (accuracy > 0) {
        separator(2);
        place(5);
    } else {
        // An empty rectangle makes DrawClockSeparators skip the comma.
        separatorRects_[2] = QRect();
        digits_[5]->hide();
    }
    if (accuracy >= 2) {
        x += gap;
        place(6);
    } else {
        digits_[6]->hide();
    }
}

void Scoreboard::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    // The widget is opaque, so the dirty area is cleared here; only sections intersecting it are
    // redrawn.
    p.fillRect(event->rect(), kBackground);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const auto wanted = [&](Section s) {
        return event->region().intersects(rects_[static_cast<std::size_t>(s)]);
    };
    if (wanted(Title)) {
        DrawTitle(p);
    }
    if (wanted(Selected)) {
        DrawSelected(p);
    }
    if (wanted(Clock)) {
        DrawClockSeparators(p);
    }
    if (wanted(LastFinisher)) {
        DrawLastFinisher(p);
    }
    const bool narrow = !data_.overall.isEmpty();
    const Qt::Alignment L = Qt::AlignLeft;
    const Qt::Alignment R = Qt::AlignRight;
    if (wanted(Top10)) {
        // Beside the overall standing the car gives way to the names.
        if (narrow) {
            // Column widths are percentages of the section's width; a width of 0 drops that
            // column.
            DrawTable(p, Top10, {7, 8, 50, 0, 7, 15, 13}, {R, R, L, L, L, R, R});
        } else {
            DrawTable(p, Top10, {5, 6, 32, 24, 8, 13, 12}, {R, R, L, L, L, R, R});
        }
    }
    if (wanted(NextStarters)) {
        DrawTable(p, NextStarters, {11, 47, 42}, {R, L, L});
    }
    if (narrow && wanted(Overall)) {
        DrawTable(p, Overall, {10, 11, 50, 8, 21}, {R, R, L, L, R});
    }
}

void Scoreboard::DrawTitle(QPainter& p) const {
    const QRect r = rects_[Title];
    const QStringList& line = lines_[Title].value(0);
    p.setFont(fonts_.title);
    const QFontMetrics fm = p.fontMetrics();
    // The gap between the white title and the amber run name equals the line height; the title
    // keeps at least half the line.
    const int gap = r.height();
    const int titleW = FirstWidth(r.width(), fm.horizontalAdvance(line.value(0)) + 2,
                                  fm.horizontalAdvance(line.value(1)) + 2, gap, 0.5);
    p.setPen(kText);
    DrawCell(p, QRect(r.x(), r.y(), titleW, r.height()), line.value(0), Qt::AlignLeft);
    const int runX = r.x() + titleW + gap;
    p.setPen(kCaption);
    DrawCell(p, QRect(runX, r.y(), r.right() + 1 - runX, r.height()), line.value(1),
             Qt::AlignRight);
    // A rule under the title, 1/30 of its height thick and at least one pixel.
    p.fillRect(QRect(r.x(), r.bottom(), r.width(), std::max(1, r.height() / 30)), kRule);
}

void Scoreboard::DrawSelected(QPainter& p) const {
    const QRect r = rects_[Selected];
    const Lines& lines = lines_[Selected];
    // The caption takes the top 30 %; without a car line only the caption is drawn.
    const int captionH = r.height() * 3 / 10;
    p.setFont(fonts_.caption);
    p.setPen(kCaption);
    DrawCell(p, QRect(r.x(), r.y(), r.width(), captionH), lines.value(0).value(0), Qt::AlignLeft);
    if (lines.size() < 2) {
        return;
    }
    const QStringList& car = lines[1];
    QRect line(r.x(), r.y() + captionH, r.width(), r.height() - captionH);
    p.setFont(fonts_.line);
    // The number column is as wide as "0000", so crew names start at the same place for numbers up
    // to four digits.
    const int nrW = p.fontMetrics().horizontalAdvance(u"0000"_s);
    p.setPen(kNumber);
    DrawCell(p, QRect(line.x(), line.y(), nrW, line.height()), car.value(0), Qt::AlignLeft);
    line.setLeft(line.x() + nrW + line.height() / 3);
    const QFontMetrics fm = p.fontMetrics();
    const int gap = line.height() / 2;
    // The crew name keeps at least 55 % of the rest; the car is right-aligned after a gap of half
    // the line height.
    const int crewW = FirstWidth(line.width(), fm.horizontalAdvance(car.value(1)) + 2,
                                 fm.horizontalAdvance(car.value(2)) + 2, gap, 0.55);
    p.setPen(kText);
    DrawCell(p, QRect(line.x(), line.y(), crewW, line.height()), car.value(1), Qt::AlignLeft);
    const int carX = line.x() + crewW + gap;
    p.setPen(kSecondary);
    DrawCell(p, QRect(carX, line.y(), line.right() + 1 - carX, line.height()), car.value(2),
             Qt::AlignRight);
}

void Scoreboard::DrawClockSeparators(QPainter& p) const {
    // Digits have no height until LayoutClock has run; nothing is drawn before.
    if (digits_[0]->height() <= 0) {
        return;
    }
    const double dh = digits_[0]->height();
    // A dot twice the segment thickness; colons put one at 30 % and one at 70 % of the digit
    // height, the others sit on the bottom line.
    const double dot = 2.0 * digits_[0]->Thickness();
    for (std::size_t i = 0; i < separatorRects_.size(); ++i) {
        const QRect r = separatorRects_[i];
        if (r.isEmpty()) {
            continue;
        }
        // Index 2, the comma, lies beyond separatorLit_ and is always lit.
        const bool lit = i < separatorLit_.size() ? separatorLit_[i] : true;
        p.setPen(Qt::NoPen);
        p.setBrush(lit ? lit_ : kDimDigit);
        const double x = r.x() + (r.width() - dot) / 2;
        const double bottom = r.y() + dh - dot;
        if (i == 0) {
            p.drawRect(QRectF(x, r.y() + dh * 0.3 - dot / 2, dot, dot));
            p.drawRect(QRectF(x, r.y() + dh * 0.7 - dot / 2, dot, dot));
        } else {
            p.drawRect(QRectF(x, bottom, dot, dot));
            if (i == 2) {
                // The comma's tail.
                p.drawPolygon(QPolygonF({{x + dot / 2, bottom + dot},
                                         {x + dot, bottom + dot},
                                         {x + dot * 0.2, bottom + dot * 2.0},
                                         {x, bottom + dot * 2.0}}));
            }
        }
    }
}

void Scoreboard::DrawLastFinisher(QPainter& p) const {
    const QRect r = rects_[LastFinisher];
    const Lines& lines = lines_[LastFinisher];
    const double unit = height() / 100.0;
    const int captionH = static_cast<int>(3.6 * unit);
    p.setFont(fonts_.caption);
    p.setPen(kCaption);
    DrawCell(p, QRect(r.x(), r.y(), r.width(), captionH), lines.value(0).value(0), Qt::AlignLeft);
    // Without all five rows, only the caption is drawn.
    if (lines.size() < 5) {
        return;
    }
    int y = r.y() + captionH;
    const int lineH = static_cast<int>(5.4 * unit);
    p.setFont(fonts_.line);
    const int nrW = p.fontMetrics().horizontalAdvance(u"0000"_s);
    p.setPen(kNumber);
    DrawCell(p, QRect(r.x(), y, nrW, lineH), lines[1].value(0), Qt::AlignLeft);
    p.setPen(kText);
    DrawCell(p, QRect(r.x() + nrW + lineH / 3, y, r.width() - nrW - lineH / 3, lineH),
             lines[1].value(1), Qt::AlignLeft);
    y += lineH;
    const int carH = static_cast<int>(4.4 * unit);
    p.setFont(fonts_.caption);
    p.setPen(kSecondary);
    DrawCell(p, QRect(r.x() + nrW + lineH / 3, y, r.width() - nrW - lineH / 3, carH),
             lines[2].value(0), Qt::AlignLeft);
    y += carH;
    // The rest of the section: the time in large green on the left, place over gap on the right in
    // a column as wide as the wider of the two.
    const QRect rest(r.x(), y, r.width(), r.bottom() - y);
    p.setFont(fonts_.big);
    const QStringList& standing = lines[4];
    const int standW = std::max(p.fontMetrics().horizontalAdvance(standing.value(0)),
                                p.fontMetrics().horizontalAdvance(standing.value(1))) +
                       lineH / 4;
    const int halfH = rest.height() / 2;
    p.setPen(kText);
    DrawCell(p, QRect(rest.right() - standW, rest.y(), standW, halfH), standing.value(0),
             Qt::AlignRight);
    p.setPen(kSecondary);
    DrawCell(p, QRect(rest.right() - standW, rest.y() + halfH, standW, rest.height() - halfH),
             standing.value(1), Qt::AlignRight);
    p.setFont(fonts_.time);
    p.setPen(kStopped);
    DrawCell(p, rest.adjusted(0, 0, -standW - lineH / 2, 0), lines[3].value(0), Qt::AlignLeft);
}

void Scoreboard::DrawTable(QPainter& p, Section s, const QList<int>& widths,
                           const QList<Qt::Alignment>& align) const {
    const QRect r = rects_[static_cast<std::size_t>(s)];
    const Lines& lines = lines_[static_cast<std::size_t>(s)];
    const double unit = height() / 100.0;
    const int captionH = static_cast<int>(3.6 * unit);
    p.setFont(fonts_.caption);
    p.setPen(kCaption);
    DrawCell(p, QRect(r.x(), r.y(), r.width(), captionH), lines.value(0).value(0), Qt::AlignLeft);

    // Tables with a header line (top ten, overall) share one row height; the next
    // starters spread over their own space.
    const bool header = s != NextStarters;
    int y = r.y() + captionH;
    // Next starters split their own height by kStarterRows; the rowHeight_ from Relayout is for
    // the two ranking tables.
    const int rowH = header ? rowHeight_ : (r.height() - captionH) / kStarterRows;
    const int pad = std::max(2, rowH / 6);
    const auto drawRow = [&](const QStringList& cells, int top, int h, bool isHeader) {
        int x = r.x();
        for (qsizetype c = 0; c < widths.size(); ++c) {
            // Example: a 1000 pixel table and a width of 32 give a 320 pixel column, less the
            // padding on both sides.
            const int cw = r.width() * widths[c] / 100;
            if (cw == 0) {
                continue;
            }
            // Header cells keep the grey pen set once before the row; data cells take their colour
            // by column.
            if (!isHeader) {
                p.setPen(CellColour(c, widths.size(), header));
            }
            DrawCell(p, QRect(x + pad, top, cw - 2 * pad, h), cells.value(c), align.value(c));
            x += cw;
        }
    };
    qsizetype first = 1;
    if (header) {
        const int headerH = static_cast<int>(2.8 * unit);
        p.setFont(fonts_.tableHeader);
        p.setPen(kSecondary);
        drawRow(lines.value(1), y, headerH, true);
        y += headerH;
        first = 2;
    }
    p.setFont(fonts_.table);
    for (qsizetype i = first; i < lines.size(); ++i) {
        // Every second data row, starting with the second, gets the dark stripe.
        if ((i - first) % 2 == 1) {
            p.fillRect(QRect(r.x(), y, r.width(), rowH), kStripe);
        }
        drawRow(lines[i], y, rowH, false);
        y += rowH;
    }
}

void Scoreboard::mouseDoubleClickEvent(QMouseEvent* event) {
    event->accept();
    if (isFullScreen()) {
        // Leaving full screen gives a window two thirds of the screen's size centred on it: on
        // 1920×1080 at the origin, 1280×720 at (320, 180).
        setWindowState(windowState() & ~Qt::WindowFullScreen);
        if (QScreen* s = screen()) {
            const QRect g = s->geometry();
            setGeometry(QRect(0, 0, g.width() * 2 / 3, g.height() * 2 / 3)
                            .translated(g.center() - QPoint(g.width() / 3, g.height() / 3)));
        }
    } else {
        ShowFullScreen();
    }
}

void Scoreboard::ShowFullScreen() {
    // Not QWidget::showFullScreen: that activates the window, and the board must leave
    // the keyboard with the main window.
    setWindowState((windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized)) |
                   Qt::WindowFullScreen);
    setVisible(true);
}

void Scoreboard::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    WatchWindow();
}

void Scoreboard::WatchWindow() {
    // The native window, and so its handle, exists only once the board has been shown; watching_
    // keeps the connection from being made twice.
    if (watching_ || !windowHandle()) {
        return;
    }
    watching_ = true;
    // Queued: when a screen goes, Qt moves its windows before the list settles; the
    // decision waits until it has.
    connect(windowHandle(), &QWindow::screenChanged, this, &Scoreboard::WindowScreenChanged,
            Qt::QueuedConnection);
}

QScreen* Scoreboard::TargetScreen() const {
    const QList<QScreen*> screens = QGuiApplication::screens();
    // ChooseScreen gets the screen names, the primary screen's index and the remembered name; a
    // negative result means no screen, and the board stays where it is.
    const int i = ChooseScreen(
        ScreenNames(), static_cast<int>(screens.indexOf(qApp->primaryScreen())), remembered_);
    return i >= 0 ? screens[i] : nullptr;
}

void Scoreboard::PlaceOnScreen() {
    QScreen* target = TargetScreen();
    placing_ = true;
    if (target) {
        // The chosen screen's name is kept to compare later moves and changes against.
        placedOn_ = target->name();
        setScreen(target);
        setGeometry(target->geometry());
    }
    ShowFullScreen();
    placing_ = false;
    WatchWindow();
}

void Scoreboard::ScreensChanged() {
    // A hidden board ignores screen changes; PlaceOnScreen runs when it is shown.
    if (!isVisible()) {
        return;
    }
    QScreen* target = TargetScreen();
    // Re-placed only when the chosen screen differs from the one recorded or from where the window
    // is now.
    if (target && (target->name() != placedOn_ || screen() != target)) {
        PlaceOnScreen();
    }
}

void Scoreboard::WindowScreenChanged() {
    if (placing_ || !windowHandle() || !windowHandle()->screen()) {
        return;
    }
    const QString now = windowHandle()->screen()->name();
    // A board moved off a screen that went away returns when the screen does.
    if (!OperatorMovedBoard(ScreenNames(), placedOn_, now)) {
        return;
    }
    placedOn_ = now;
    remembered_ = now;
    StoreRemembered();
}

void Scoreboard::SetScreenSetting(const QString& settingsFile, const QString& key) {
    settingsFile_ = settingsFile;
    settingsKey_ = key;
    const QSettings ini(settingsFile_, QSettings::IniFormat);
    // An absent key gives an empty name.
    remembered_ = ini.value(settingsKey_).toString();
}

void Scoreboard::SetRememberedScreen(const QString& name) {
    remembered_ = name;
    StoreRemembered();
    // Writes the choice at once and moves a visible board to it.
    ScreensChanged();
}

void Scoreboard::StoreRemembered() {
    // Without a file or a key nothing is written; sync writes the file immediately.
    if (settingsFile_.isEmpty() || settingsKey_.isEmpty()) {
        return;
    }
    QSettings ini(settingsFile_, QSettings::IniFormat);
    ini.setValue(settingsKey_, remembered_);
    ini.sync();
}

} // namespace app
