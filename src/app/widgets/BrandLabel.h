#pragma once

#include <QRect>
#include <QString>
#include <QWidget>

namespace app {

// The brand of the top bar: two coloured words, each over a black copy of itself
// placed 2 pixels right and down, followed by a short black suffix. A click opens the
// product's page.
class BrandLabel : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 173;
    static constexpr int kHeight = 38;

    // Where each part is drawn: the text's bounding box including the shadow.
    struct Layout {
        QRect first;
        QRect second;
        QRect suffix;
    };

    explicit BrandLabel(QWidget* parent = nullptr);

    static QString FirstWord();
    static QString SecondWord();
    static QString Suffix();
    // The layout for the fonts this machine provides.
    static Layout ComputeLayout();

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
};

} // namespace app
