#include "BrandLabel.h"

#include <QMouseEvent>
#include <QPainter>

using namespace Qt::Literals::StringLiterals;

namespace app {

BrandLabel::BrandLabel(QWidget* parent) : QWidget(parent) {
    setObjectName(u"ImageDE"_s);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(173, 38);
}

void BrandLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    QFont word(u"Arial"_s);
    word.setPixelSize(27);
    word.setBold(true);
    p.setFont(word);
    const QFontMetrics fm(word);
    const int base = 29;
    const QString first = u"Chroni"_s;
    const QString second = u"vo"_s;
    int x = 0;
    p.setPen(Qt::black);
    p.drawText(x + 2, base + 2, first);
    p.setPen(QColor(255, 0, 0));
    p.drawText(x, base, first);
    x += fm.horizontalAdvance(first);
    p.setPen(Qt::black);
    p.drawText(x + 2, base + 2, second);
    p.setPen(QColor(0, 192, 0));
    p.drawText(x, base, second);
    x += fm.horizontalAdvance(second) + 2;
    QFont suffix(u"Arial"_s);
    suffix.setPixelSize(19);
    suffix.setBold(true);
    p.setFont(suffix);
    p.setPen(Qt::black);
    p.drawText(x, base, u"timer"_s);
}

void BrandLabel::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        emit clicked();
    }
}

} // namespace app
