#pragma once

#include <QString>

class QCoreApplication;
class QTranslator;

namespace platform {

// Qt's own texts (file and print dialogs, standard buttons) in German, from the
// system's Qt translations (Debian: qt6-translations-l10n). The program speaks German
// whatever the system's language. Returns the installed translator, owned by the
// application, or null when the translations are missing: Qt's texts then stay English.
QTranslator* InstallQtTranslations(QCoreApplication& application,
                                   const QString& folder = QString());

} // namespace platform
