#pragma once

#include <QWidget>

namespace app {

// The brand of the top bar: two coloured words, each over a black copy of itself
// placed 2 pixels right and down, followed by a short black suffix.
class BrandLabel : public QWidget {
    Q_OBJECT
public:
    explicit BrandLabel(QWidget* parent = nullptr);

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
};

} // namespace app
