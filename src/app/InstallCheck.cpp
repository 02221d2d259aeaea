/*
 * Checks an installation by building one Item for each thing the program loads: the manual pages
 * and stylesheet, two sound files, the workbook reader helper and each glyph name. A file counts
 * as found when it is a regular, readable, non-empty file. The helper only has to be executable. A
 * picture has to actually render. Report runs the check, prints one line per item, the data folder
 * and a summary, and turns the number of misses into the exit code.
 */
#include "InstallCheck.h"

#include "Glyphs.h"
#include "reports/WorkbookReaderProcess.h"

#include <QFileInfo>
#include <QImage>
#include <QTextStream>

using namespace Qt::Literals::StringLiterals;

namespace app {

namespace {

bool IsReadableFile(const QString& path) {
    const QFileInfo info(path);
    // A zero-byte file counts as missing, so an empty placeholder fails the check.
    return info.isFile() && info.isReadable() && info.size() > 0;
}

// A picture counts when Qt SVG draws it both ways the program uses: as a button icon
// (through the SVG icon engine plug-in) and as a label picture (through the renderer).
bool Draws(const QString& name) {
    const QSize size(32, 32);
    const QImage icon = Glyphs::Icon(name).pixmap(size).toImage();
    const QImage picture = Glyphs::Pixmap(name, size, 1.0).toImage();
    if (icon.isNull() || picture.isNull()) {
        return false;
    }
    // An image that comes out fully transparent counts as not drawn; the scan stops at the first
    // pixel with nonzero alpha.
    auto painted = [](const QImage& image) {
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                if (qAlpha(image.pixel(x, y)) != 0) {
                    return true;
                }
            }
        }
        return false;
    };
    return painted(icon) && painted(picture);
}

} // namespace

std::vector<InstallCheck::Item> InstallCheck::Run(const core::InstallLayout& layout) {
    std::vector<Item> items;
    for (const QString& page :
         {layout.ManualContents(), layout.ManualAbout(), layout.Path(u"manual/style.css"_s)}) {
        items.push_back({u"Handbuch"_s, page, IsReadableFile(page)});
    }
    for (const QString& wav : {u"START.wav"_s, u"FERTIG.wav"_s}) {
        const QString path = layout.Sound(wav);
        items.push_back({u"Klang"_s, path, IsReadableFile(path)});
    }
    // Workbooks are read by a helper program of their own.
    const QString reader = layout.HelperProgram(reports::WorkbookReaderProcess::ProgramName());
    // Only the executable bit is checked; the helper is not started.
    items.push_back({u"Programm"_s, reader, QFileInfo(reader).isExecutable()});
    for (const QString& name : Glyphs::Names()) {
        items.push_back({u"Bild"_s, Glyphs::ResourcePath(name), Draws(name)});
    }
    return items;
}

int InstallCheck::Report(const core::InstallLayout& layout, QTextStream& out) {
    const std::vector<Item> items = Run(layout);
    int missing = 0;
    for (const Item& item : items) {
        // Both status texts are ten characters wide, so the kind and location columns line up.
        out << (item.found ? u"gefunden  "_s : u"FEHLT     "_s) << item.kind.leftJustified(10)
            << item.location << '\n';
        if (!item.found) {
            ++missing;
        }
    }
    out << u"Datenordner: "_s << layout.DataDir() << '\n';
    if (missing == 0) {
        out << u"Alles gefunden."_s << '\n';
    } else {
        out << u"Es fehlen %1 von %2 Dateien."_s.arg(missing).arg(items.size()) << '\n';
    }
    out.flush();
    // Any miss gives exit code 1; for example, 2 misses out of 9 items print "Es fehlen 2 von 9
    // Dateien." and return 1.
    return missing == 0 ? 0 : 1;
}

} // namespace app
