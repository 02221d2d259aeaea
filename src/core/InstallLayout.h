#pragma once

#include <QString>
#include <QStringList>

namespace core {

// Where the program's own files lie, seen from the folder of its executable. The build
// tree mirrors the installed tree (build/src/chronivo beside build/share/chronivo,
// <prefix>/bin/chronivo beside <prefix>/share/chronivo), so one relative path serves
// both, and a moved installation still finds its files.
class InstallLayout {
public:
    // The folder of the running executable.
    static InstallLayout ForThisProgram();
    explicit InstallLayout(QString executableDir);

    // The data folder: <executable dir>/<relative data dir>, cleaned.
    QString DataDir() const;
    // A file of the data folder, e.g. "manual/index.html"; the path is absolute and
    // cleaned whether or not the file exists.
    QString Path(const QString& relative) const;

    // The manual's contents page and its page about the product.
    QString ManualContents() const { return Path(QStringLiteral("manual/index.html")); }
    QString ManualAbout() const { return Path(QStringLiteral("manual/ueber.html")); }
    // The sounds as installed; the program plays them from its working directory.
    QString Sound(const QString& name) const { return Path(QStringLiteral("sounds/") + name); }

    // A helper program of ours, in <executable dir>/<relative helper dir> (the build tree
    // mirrors it: build/libexec/chronivo beside build/src).
    QString HelperProgram(const QString& name) const;

    // The data folder relative to the executable's folder, as the build system set it.
    static QString RelativeDataDir();
    // The same for the folder of the helper programs.
    static QString RelativeHelperDir();

private:
    QString executableDir_;
};

// The one place that turns a data file's name into its path beside this executable.
QString ResourcePath(const QString& relative);

} // namespace core
