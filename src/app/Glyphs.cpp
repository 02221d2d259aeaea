/*
 * Turns picture names into paths under the ":/icons/" resource prefix and loads them as icons or
 * renders them into pixmaps; the compiled-in resources are registered once, on the first Icon or
 * Pixmap call.
 */
#include "Glyphs.h"

#include <QPainter>
#include <QSvgRenderer>

using namespace Qt::Literals::StringLiterals;

// The resources live in this static library; nothing would pull them into the
// executable unless something refers to them.
static void InitGlyphResources() {
    // Kept outside namespace app because Q_INIT_RESOURCE cannot be used inside a namespace.
    Q_INIT_RESOURCE(glyphs);
}

namespace app {

namespace {

void EnsureResources() {
    // A function-local static is initialised only once, even with several threads, so the
    // resources are registered a single time.
    static const bool done = [] {
        InitGlyphResources();
        return true;
    }();
    (void)done;
}

} // namespace

QString Glyphs::ResourcePath(const QString& name) {
    return u":/icons/"_s + name + u".svg"_s;
}

QIcon Glyphs::Icon(const QString& name) {
    EnsureResources();
    return QIcon(ResourcePath(name));
}

QPixmap Glyphs::Pixmap(const QString& name, QSize size, qreal devicePixelRatio) {
    EnsureResources();
    QSvgRenderer renderer(ResourcePath(name));
    if (!renderer.isValid()) {
        return QPixmap();
    }
    // The buffer is in device pixels, e.g. 24×24 at ratio 2 gives 48×48, while painting uses the
    // logical 24×24 rectangle; an unreadable SVG gives a null pixmap.
    QPixmap pm(size * devicePixelRatio);
    pm.setDevicePixelRatio(devicePixelRatio);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    renderer.render(&p, QRectF(QPointF(0, 0), QSizeF(size)));
    return pm;
}

QStringList Glyphs::Names() {
    return {u"chronivo"_s, u"help"_s,           u"settings"_s,      u"info"_s,    u"open"_s,
            u"save"_s,     u"print"_s,          u"clear"_s,         u"word"_s,    u"excel"_s,
            u"html"_s,     u"barrier-locked"_s, u"barrier-armed"_s, u"question"_s};
}

} // namespace app
