/*
 * Checks that InstallQtTranslations loads Qt's own German catalogue into the running application,
 * and that a folder without one yields no translator. Installed removes and deletes whatever was
 * installed when a test ends, so German texts do not leak into later tests.
 */
#include "platform/QtTranslations.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QTemporaryDir>
#include <QTranslator>
#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// The translator is taken out again so that later tests see Qt's texts as before.
struct Installed {
    explicit Installed(QTranslator* t) : translator(t) {}
    // A null translator means nothing was installed, so there is nothing to remove.
    ~Installed() {
        if (translator) {
            QCoreApplication::removeTranslator(translator);
            delete translator;
        }
    }
    QTranslator* translator;
};

TEST(QtTranslations, QtsOwnDialogTextsBecomeGerman) {
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (!QFileInfo::exists(QDir(folder).filePath(u"qtbase_de.qm"_s))) {
        GTEST_SKIP() << "Qt's German translations are not installed (qt6-translations-l10n)";
    }
    // The English text is asserted first to prove that the German one below comes from this
    // installation and not from an earlier test.
    ASSERT_EQ(QCoreApplication::translate("QFileDialog", "Look in:"), u"Look in:"_s);
    const Installed installed(platform::InstallQtTranslations(*QCoreApplication::instance()));
    ASSERT_NE(installed.translator, nullptr);
    EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Look in:"), u"Suchen in:"_s);
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), u"Abbrechen"_s);
}

TEST(QtTranslations, MissingTranslationsLeaveQtsTextsAsTheyAre) {
    const QTemporaryDir empty;
    const Installed installed(
        platform::InstallQtTranslations(*QCoreApplication::instance(), empty.path()));
    // An empty folder gives nullptr, and the English text must stay as it was.
    EXPECT_EQ(installed.translator, nullptr);
    EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Look in:"), u"Look in:"_s);
}

} // namespace
