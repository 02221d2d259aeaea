#include "Digit.h"

#include <QCoreApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>
#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace app {

namespace {

constexpr std::array<int, 10> kFigures = {125, 80, 55, 87, 90, 79, 111, 81, 127, 95};

// A bar lying along x from a to b on the line y, pointed at both ends.
QPolygonF HorizontalBar(double a, double b, double y, double t) {
    return QPolygonF(
        {{a, y}, {a + t, y - t}, {b - t, y - t}, {b, y}, {b - t, y + t}, {a + t, y + t}});
}

// A bar lying along y from a to b on the line x, pointed at both ends.
QPolygonF VerticalBar(double x, double a, double b, double t) {
    return QPolygonF(
        {{x, a}, {x + t, a + t}, {x + t, b - t}, {x, b}, {x - t, b - t}, {x - t, a + t}});
}

// Finished figures by everything that decides their pixels. A display needs a few
// dozen; the cache starts afresh when it would grow past its bound.
struct FigureKey {
    QSize size;
    qreal dpr;
    int thickness;
    int separation;
    int segments;
    QRgb on;
    QRgb off;
    QRgb background;
    bool operator==(const FigureKey&) const = default;
};

class FigureCache {
public:
    static QPixmap Find(const FigureKey& key) {
        for (const auto& [k, pixmap] : Entries()) {
            if (k == key) {
                return pixmap;
            }
        }
        return {};
    }
    static void Insert(const FigureKey& key, const QPixmap& pixmap) {
        auto& entries = Entries();
        static const bool cleanUp = [] {
            // Pixmaps are let go while the application still exists.
            qAddPostRoutine([] { Entries().clear(); });
            return true;
        }();
        Q_UNUSED(cleanUp);
        if (entries.size() >= kMaxEntries) {
            entries.clear();
        }
        entries.emplace_back(key, pixmap);
    }

private:
    static constexpr std::size_t kMaxEntries = 256;
    static std::vector<std::pair<FigureKey, QPixmap>>& Entries() {
        static std::vector<std::pair<FigureKey, QPixmap>> entries;
        return entries;
    }
};

} // namespace

Digit::Digit(QWidget* parent) : QWidget(parent), segments_(kFigures[0]) {
    // The digit fills every pixel of its cell, so nothing behind it needs painting.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    resize(45, 89);
    BuildShapes();
}

int Digit::SegmentsOf(int d) {
    return d >= 0 && d <= 9 ? kFigures[static_cast<std::size_t>(d)] : kFigures[0];
}

void Digit::SetValue(int value) {
    if (value < 0 || value > 9) {
        value = 0;
    }
    const int segments = kFigures[static_cast<std::size_t>(value)];
    if (value == value_ && segments == segments_) {
        return;
    }
    value_ = value;
    if (segments != segments_) {
        segments_ = segments;
        update();
    }
}

void Digit::SetValueBinary(int segments) {
    segments &= 0xFF;
    if (segments == segments_) {
        return;
    }
    segments_ = segments;
    const auto* it = std::find(kFigures.begin(), kFigures.end(), segments);
    if (it != kFigures.end()) {
        value_ = static_cast<int>(it - kFigures.begin());
    }
    update();
}

void Digit::SetColorOn(const QColor& c) {
    if (c == colorOn_) {
        return;
    }
    colorOn_ = c;
    update();
}

void Digit::SetColorOff(const QColor& c) {
    if (c == colorOff_) {
        return;
    }
    colorOff_ = c;
    update();
}

void Digit::SetColor(const QColor& c) {
    if (c == color_) {
        return;
    }
    color_ = c;
    update();
}

void Digit::SetThickness(int t) {
    t = std::max(1, t);
    if (t == thickness_) {
        return;
    }
    thickness_ = t;
    BuildShapes();
    update();
}

void Digit::SetSeparation(int s) {
    s = std::max(0, s);
    if (s == separation_) {
        return;
    }
    separation_ = s;
    BuildShapes();
    update();
}

void Digit::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    BuildShapes();
}

void Digit::BuildShapes() {
    // Coordinates on pixel centres, so the one-pixel outlines fall on whole pixels.
    const double t = thickness_;
    const double s = separation_;
    const double w = width();
    const double h = height();
    const double leg = 2 * t;                    // sides of the corner triangle
    const double xl = t + 0.5;                   // centre line of the left bars
    const double xr = w - 0.5 - t - (t + 1) / 2; // of the right bars, clear of the triangle
    const double yt = t + 0.5;
    const double ym = std::floor(h / 2) + 0.5;
    const double yb = h - 0.5 - t;

    shapes_[0] = HorizontalBar(xl + s, xr - s, yt, t);
    shapes_[1] = HorizontalBar(xl + s, xr - s, ym, t);
    shapes_[2] = HorizontalBar(xl + s, xr - s, yb, t);
    shapes_[3] = VerticalBar(xl, yt + s, ym - s, t);
    shapes_[4] = VerticalBar(xr, yt + s, ym - s, t);
    shapes_[5] = VerticalBar(xl, ym + s, yb - s, t);
    shapes_[6] = VerticalBar(xr, ym + s, yb - s, t);
    shapes_[7] =
        QPolygonF({{w - 0.5, h - 0.5 - leg}, {w - 0.5, h - 0.5}, {w - 0.5 - leg, h - 0.5}});
}

void Digit::DrawFigure(QPainter& p) const {
    p.fillRect(rect(), color_);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(color_, 1.0));
    // Unlit segments in the background colour are invisible; skip drawing them.
    const bool drawOff = colorOff_ != color_;
    for (int i = 0; i < 8; ++i) {
        const bool lit = (segments_ >> i) & 1;
        if (!lit && !drawOff) {
            continue;
        }
        p.setBrush(lit ? colorOn_ : colorOff_);
        p.drawPolygon(shapes_[static_cast<std::size_t>(i)]);
    }
}

void Digit::paintEvent(QPaintEvent*) {
    // Rasterising the antialiased bars costs far more than copying a finished figure,
    // and a display uses only a few dozen figures; they are drawn once and kept.
    if (width() <= 0 || height() <= 0) {
        return;
    }
    const qreal dpr = devicePixelRatioF();
    const FigureKey key{size(),           dpr,          thickness_,
                        separation_,      segments_,    colorOn_.rgba(),
                        colorOff_.rgba(), color_.rgba()};
    QPixmap figure = FigureCache::Find(key);
    if (figure.isNull()) {
        figure = QPixmap(size() * dpr);
        figure.setDevicePixelRatio(dpr);
        QPainter fp(&figure);
        DrawFigure(fp);
        fp.end();
        FigureCache::Insert(key, figure);
    }
    QPainter p(this);
    p.drawPixmap(0, 0, figure);
}

} // namespace app
