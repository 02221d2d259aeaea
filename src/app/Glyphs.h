#pragma once

#include <QIcon>
#include <QPixmap>
#include <QString>
#include <QStringList>

namespace app {

// The program's pictures: SVG files compiled into the executable under ":/icons/",
// drawn by Qt SVG at whatever scale the screen asks for.
class Glyphs {
public:
    // The resource path of a picture, e.g. "help" -> ":/icons/help.svg".
    static QString ResourcePath(const QString& name);
    // A picture for buttons; each size and scale is rendered from the SVG.
    static QIcon Icon(const QString& name);
    // A picture of the given logical size for labels, rendered for the device pixel
    // ratio of the screen it will be shown on.
    static QPixmap Pixmap(const QString& name, QSize size, qreal devicePixelRatio);
    // Every picture the program uses, for the installation check.
    static QStringList Names();
};

} // namespace app
