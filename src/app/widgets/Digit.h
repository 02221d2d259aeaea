#pragma once

#include <QColor>
#include <QPolygonF>
#include <QWidget>
#include <array>

class QPainter;

namespace app {

// One seven-segment digit cell. Seven mitred bars and a small triangle in the lower
// right corner; lit segments in ColorOn, unlit ones in ColorOff, the cell and the
// outlines of the bars in Color. Setting a value or colour the digit already has does
// nothing, so a display refreshed every few milliseconds repaints only what changed.
class Digit : public QWidget {
    Q_OBJECT
    Q_PROPERTY(int Value READ Value WRITE SetValue)
    Q_PROPERTY(int ValueBinary READ ValueBinary WRITE SetValueBinary)
    Q_PROPERTY(QColor ColorOn READ ColorOn WRITE SetColorOn)
    Q_PROPERTY(QColor ColorOff READ ColorOff WRITE SetColorOff)
    Q_PROPERTY(QColor Color READ Color WRITE SetColor)
    Q_PROPERTY(int Thickness READ Thickness WRITE SetThickness)
    Q_PROPERTY(int Separation READ Separation WRITE SetSeparation)
public:
    // Segment bits of ValueBinary.
    enum Segment {
        Top = 1,
        Middle = 2,
        Bottom = 4,
        UpperLeft = 8,
        UpperRight = 16,
        LowerLeft = 32,
        LowerRight = 64,
        Triangle = 128,
    };

    explicit Digit(QWidget* parent = nullptr);

    // The segments that draw the digit d (0 to 9); anything else draws 0.
    static int SegmentsOf(int d);

    int Value() const { return value_; }
    // A value outside 0 to 9 is taken as 0.
    void SetValue(int value);
    int ValueBinary() const { return segments_; }
    void SetValueBinary(int segments);

    QColor ColorOn() const { return colorOn_; }
    void SetColorOn(const QColor& c);
    QColor ColorOff() const { return colorOff_; }
    void SetColorOff(const QColor& c);
    QColor Color() const { return color_; }
    void SetColor(const QColor& c);

    // Half the width of a bar.
    int Thickness() const { return thickness_; }
    void SetThickness(int t);
    // The gap in pixels between the ends of neighbouring bars.
    int Separation() const { return separation_; }
    void SetSeparation(int s);

    // The outline of segment bit i (0 = top ... 7 = triangle) in widget coordinates.
    QPolygonF SegmentShape(int i) const { return shapes_[static_cast<std::size_t>(i)]; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void BuildShapes();
    void DrawFigure(QPainter& p) const;

    int value_ = 0;
    int segments_;
    QColor colorOn_{255, 255, 0};
    QColor colorOff_{0, 0, 0};
    QColor color_{0, 0, 0};
    int thickness_ = 5;
    int separation_ = 1;
    std::array<QPolygonF, 8> shapes_;
};

} // namespace app
