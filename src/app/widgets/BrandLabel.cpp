/*
 * Draws the brand as two bold coloured words, each over a black copy shifted by kShadow pixels,
 * then a smaller black suffix, all on one shared baseline. ComputeLayout measures with the same
 * fonts and offsets that paintEvent draws with, and a left-button press emits clicked.
 */
#include "BrandLabel.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>

using namespace Qt::Literals::StringLiterals;

namespace app {

namespace {

constexpr int kShadow = 2;
constexpr int kBaseline = 28;
constexpr int kSuffixGap = 3;

QFont WordFont() {
    QFont f(u"Arial"_s);
    f.setPixelSize(27);
    f.setBold(true);
    return f;
}

QFont SuffixFont() {
    QFont f(u"Arial"_s);
    f.setPixelSize(19);
    f.setBold(true);
    return f;
}

// The box starts one ascent above the shared baseline and grows by shadow in width and height, so
// it also covers the shifted black copy.
QRect TextBox(const QFontMetrics& fm, int x, const QString& text, int shadow) {
    const int w = fm.horizontalAdvance(text);
    return QRect(x, kBaseline - fm.ascent(), w + shadow, fm.height() + shadow);
}

} // namespace

BrandLabel::BrandLabel(QWidget* parent) : QWidget(parent) {
    setObjectName(u"ImageDE"_s);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(kWidth, kHeight);
}

QString BrandLabel::FirstWord() {
    return u"Chroni"_s;
}

QString BrandLabel::SecondWord() {
    return u"vo"_s;
}

QString BrandLabel::Suffix() {
    return u"Zeit"_s;
}

BrandLabel::Layout BrandLabel::ComputeLayout() {
    const QFontMetrics words(WordFont());
    const QFontMetrics suffix(SuffixFont());
    Layout l;
    l.first = TextBox(words, 0, FirstWord(), kShadow);
    // The second word starts at the first word's advance, not at its box, so the first word's
    // shadow runs under the start of the second word.
    l.second = TextBox(words, words.horizontalAdvance(FirstWord()), SecondWord(), kShadow);
    // right() is the last pixel inside the box, so +1 gives the first free column, followed by
    // kSuffixGap pixels of space.
    l.suffix = TextBox(suffix, l.second.right() + 1 + kSuffixGap, Suffix(), 0);
    return l;
}

void BrandLabel::paintEvent(QPaintEvent*) {
    const Layout l = ComputeLayout();
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(WordFont());
    auto word = [&p](const QRect& box, const QString& text, const QColor& colour) {
        p.setPen(Qt::black);
        p.drawText(box.left() + kShadow, kBaseline + kShadow, text);
        p.setPen(colour);
        p.drawText(box.left(), kBaseline, text);
    };
    word(l.first, FirstWord(), QColor(255, 0, 0));
    // Colour value 49152: red 0, green 192, blue 0.
    word(l.second, SecondWord(), QColor(0, 192, 0));
    p.setFont(SuffixFont());
    p.setPen(Qt::black);
    p.drawText(l.suffix.left(), kBaseline, Suffix());
}

void BrandLabel::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        emit clicked();
    }
}

} // namespace app
