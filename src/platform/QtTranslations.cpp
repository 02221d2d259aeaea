/*
 * Loads Qt's German qtbase translation from the given folder, or from Qt's installed translations
 * path when none is given, and installs it on the application.
 */
#include "QtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

using namespace Qt::Literals::StringLiterals;

namespace platform {

QTranslator* InstallQtTranslations(QCoreApplication& application, const QString& folder) {
    // An empty folder means the translations that came with the installed Qt.
    const QString dir =
        folder.isEmpty() ? QLibraryInfo::path(QLibraryInfo::TranslationsPath) : folder;
    auto* translator = new QTranslator(&application);
    // "qtbase" holds the widgets' texts; the German locale finds "qtbase_de.qm".
    if (!translator->load(QLocale(QLocale::German, QLocale::Germany), u"qtbase"_s, u"_"_s, dir) ||
        !QCoreApplication::installTranslator(translator)) {
        // The translator has the application as parent, so it must be deleted here or it would
        // linger unused until the application ends.
        delete translator;
        return nullptr;
    }
    return translator;
}

} // namespace platform
