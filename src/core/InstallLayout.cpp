/*
 * Resolves the program's data and helper folders relative to the executable's folder, using
 * build-time relative paths, with defaults when the build sets none.
 */
#include "InstallLayout.h"

#include <QCoreApplication>
#include <QDir>

#ifndef CHRONIVO_DATA_DIR_FROM_BIN
#define CHRONIVO_DATA_DIR_FROM_BIN "../share/chronivo"
#endif

#ifndef CHRONIVO_HELPER_DIR_FROM_BIN
#define CHRONIVO_HELPER_DIR_FROM_BIN "../libexec/chronivo"
#endif

namespace core {

InstallLayout InstallLayout::ForThisProgram() {
    // applicationDirPath needs the application object, so ForThisProgram and ResourcePath work
    // only after it is created.
    return InstallLayout(QCoreApplication::applicationDirPath());
}

InstallLayout::InstallLayout(QString executableDir) : executableDir_(std::move(executableDir)) {}

QString InstallLayout::RelativeDataDir() {
    return QStringLiteral(CHRONIVO_DATA_DIR_FROM_BIN);
}

QString InstallLayout::RelativeHelperDir() {
    return QStringLiteral(CHRONIVO_HELPER_DIR_FROM_BIN);
}

QString InstallLayout::HelperProgram(const QString& name) const {
    return QDir::cleanPath(QDir(executableDir_).absoluteFilePath(RelativeHelperDir()) +
                           QLatin1Char('/') + name);
}

QString InstallLayout::DataDir() const {
    // Example: executable dir "/opt/x/bin" gives "/opt/x/share/chronivo" with the default relative
    // path.
    return QDir::cleanPath(QDir(executableDir_).absoluteFilePath(RelativeDataDir()));
}

QString InstallLayout::Path(const QString& relative) const {
    return QDir::cleanPath(DataDir() + QLatin1Char('/') + relative);
}

QString ResourcePath(const QString& relative) {
    // Builds a fresh layout on each call.
    return InstallLayout::ForThisProgram().Path(relative);
}

} // namespace core
