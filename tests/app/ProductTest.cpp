// The product around the timing: help, info, the brand, the pictures and the check of an
// installation.
#include "app/Glyphs.h"
#include "app/InstallCheck.h"
#include "app/widgets/BrandLabel.h"
#include "core/InstallLayout.h"
#include "reports/IDesktop.h"
#include "support/AppFakes.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using testsupport::FormMainFixture;

namespace {

// Records each URL the window asks to open and answers with answer. Tests can then see what help
// and the brand would open without opening anything, and can make the desktop fail.
class FakeDesktop : public reports::IDesktop {
public:
    bool Open(const QUrl& url) override {
        opened << url;
        return answer;
    }
    QList<QUrl> opened;
    bool answer = true;
};

// The window must see the fake desktop from its construction on.
class ProductWindow : public ::testing::Test {
protected:
    ProductWindow() {
        // Discards the window the fixture built and builds a new one after the fake desktop is set
        // in the services.
        fixture.window.reset();
        fixture.services.desktop = &desktop;
        fixture.window = std::make_unique<app::FormMain>(fixture.services);
        fixture.window->resize(792, 600);
        fixture.window->show();
    }
    app::FormMain& w() { return *fixture.window; }

    // desktop is declared before fixture, so it is destroyed after the window that holds a pointer
    // to it.
    FakeDesktop desktop;
    FormMainFixture fixture;
};

TEST_F(ProductWindow, EveryWayToHelpOpensTheManualsContentsPage) {
    // Key clicks go to the active window, so the test waits for activation before sending F1 and
    // Alt+I.
    w().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w()));
    struct Way {
        const char* name;
        std::function<void()> act;
    };
    const Way ways[] = {
        {"F1", [&] { QTest::keyClick(&w(), Qt::Key_F1); }},
        {"Alt+I", [&] { QTest::keyClick(&w(), Qt::Key_I, Qt::AltModifier); }},
        {"bHelp", [&] { w().bHelp->click(); }},
    };
    for (const Way& way : ways) {
        // The list is cleared for each way, so each way on its own must open exactly one URL.
        desktop.opened.clear();
        way.act();
        ASSERT_EQ(desktop.opened.size(), 1) << way.name;
        const QUrl url = desktop.opened.front();
        EXPECT_TRUE(url.isLocalFile()) << way.name;
        EXPECT_EQ(QFileInfo(url.toLocalFile()).fileName(), u"index.html") << way.name;
        // The build tree carries the manual where an installation does.
        EXPECT_TRUE(QFileInfo::exists(url.toLocalFile())) << url.toLocalFile().toStdString();
    }
    // None of the three ways may have shown an error.
    EXPECT_TRUE(fixture.dialogs.errors.isEmpty());
}

TEST_F(ProductWindow, TheBrandOpensTheLocalAboutPageAndNothingOnTheNetwork) {
    auto* brand = w().findChild<app::BrandLabel*>(u"ImageDE"_s);
    ASSERT_NE(brand, nullptr);
    // Clicks inside the brand label, 20 pixels right of and below its top-left corner.
    QTest::mouseClick(brand, Qt::LeftButton, {}, QPoint(20, 20));
    ASSERT_EQ(desktop.opened.size(), 1);
    const QUrl url = desktop.opened.front();
    ASSERT_TRUE(url.isLocalFile());
    // The about page is a local file, so clicking the brand opens no network address.
    EXPECT_EQ(QFileInfo(url.toLocalFile()).fileName(), u"ueber.html");
    EXPECT_TRUE(QFileInfo::exists(url.toLocalFile()));
}

TEST_F(ProductWindow, ADesktopThatCannotShowTheManualIsReported) {
    // From here on, the fake desktop refuses every URL.
    desktop.answer = false;
    w().bHelpClick();
    // The refusal becomes exactly one error dialog, which names the file that could not be shown.
    ASSERT_EQ(fixture.dialogs.errors.size(), 1);
    EXPECT_TRUE(fixture.dialogs.errors.front().contains(u"index.html"_s));
}

TEST_F(ProductWindow, InfoNamesTheProductAndItsVersion) {
    w().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w()));
    // F3 and the Info button each show the info dialog once, which gives two texts.
    QTest::keyClick(&w(), Qt::Key_F3);
    w().bInfo->click();
    ASSERT_EQ(fixture.dialogs.infos.size(), 2);
    // CHRONIVO_VERSION is joined to the literal at compile time, so the first line must name the
    // product and the version it was built with.
    EXPECT_TRUE(fixture.dialogs.infos.front().startsWith(u"Chronivo " CHRONIVO_VERSION "\n"_s))
        << fixture.dialogs.infos.front().toStdString();
}

TEST_F(ProductWindow, PictureButtonsShowPicturesInsteadOfText) {
    for (QToolButton* b : {w().bHelp, w().bCFG, w().bInfo, w().sbLoad, w().sbSave, w().sbPrint,
                           w().sbClsAll, w().sbWord, w().sbExcel, w().sbHTML}) {
        const std::string name = b->objectName().toStdString();
        EXPECT_TRUE(b->text().isEmpty()) << name;
        ASSERT_FALSE(b->icon().isNull()) << name;
        // Drawn for the screen's scale, not enlarged from a small bitmap.
        for (qreal dpr : {1.0, 2.0}) {
            // At 2x the pixmap must carry twice the pixels for the same logical size as at 1x.
            const QPixmap pm = b->icon().pixmap(b->iconSize(), dpr);
            EXPECT_EQ(pm.deviceIndependentSize().toSize(), b->iconSize()) << name;
            EXPECT_EQ(pm.size(), b->iconSize() * dpr) << name;
        }
    }
}

// Colour of a pixel of the barrier picture, in 22 x 22 coordinates.
QColor BarrierPixel(const QLabel* icon, int x, int y) {
    // Samples the middle of the requested 22 x 22 pixel at the pixmap's scale: at a ratio of 2,
    // (11, 11) reads pixel (23, 23).
    const QPixmap pm = icon->pixmap();
    const qreal dpr = pm.devicePixelRatio();
    return pm.toImage().pixelColor(int((x + 0.5) * dpr), int((y + 0.5) * dpr));
}

TEST_F(ProductWindow, BarrierPicturesRedBarWhenLockedGreenPlusWhenArmed) {
    QLabel* icon = w().ImageLSstart;
    // The start barrier begins locked.
    ASSERT_FALSE(w().StartBarrierArmed());
    // Locked: red disc, white bar across, no upright.
    EXPECT_EQ(BarrierPixel(icon, 11, 11), QColor(Qt::white));
    // (6, 11) lies left of the centre on the same row, so white there shows a horizontal bar. (11,
    // 6) lies above the centre and stays red, so there is no upright.
    EXPECT_EQ(BarrierPixel(icon, 6, 11), QColor(Qt::white));
    EXPECT_EQ(BarrierPixel(icon, 11, 6), QColor(210, 0, 0));
    EXPECT_EQ(BarrierPixel(icon, 5, 6), QColor(210, 0, 0));

    // Arms the start barrier.
    w().LockLSStart1Click();
    ASSERT_TRUE(w().StartBarrierArmed());
    // Armed: green disc, white plus.
    EXPECT_EQ(BarrierPixel(icon, 11, 11), QColor(Qt::white));
    // The point above the centre is now white too, which makes a plus, and (5, 6) on the disc
    // turns green.
    EXPECT_EQ(BarrierPixel(icon, 11, 6), QColor(Qt::white));
    EXPECT_EQ(BarrierPixel(icon, 5, 6), QColor(0, 160, 0));
    // The stop barrier keeps its own picture.
    EXPECT_EQ(BarrierPixel(w().ImageLSstop, 11, 6), QColor(210, 0, 0));
}

TEST(BrandLabel, TwoWordsAndTheSuffixFitTheBrandsWidth) {
    const app::BrandLabel::Layout l = app::BrandLabel::ComputeLayout();
    EXPECT_EQ(app::BrandLabel::FirstWord() + app::BrandLabel::SecondWord(), u"Chronivo");
    EXPECT_EQ(l.first.left(), 0);
    EXPECT_EQ(l.second.left(), l.first.right() - 1); // the shadow overlaps the next word
    EXPECT_GT(l.suffix.left(), l.second.right());
    // QRect::right is left + width − 1, so a right edge of at most kWidth − 1 keeps the suffix
    // inside the label.
    EXPECT_LE(l.suffix.right(), app::BrandLabel::kWidth - 1);
    EXPECT_LE(l.first.bottom(), app::BrandLabel::kHeight - 1);

    // Nothing is drawn into the last column: the suffix ends inside the label.
    app::BrandLabel label;
    QImage image(label.size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    // Renders with DrawChildren only, without the background, onto a transparent image, so an
    // alpha of 0 means nothing was drawn there.
    label.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    const int last = image.width() - 1;
    for (int y = 0; y < image.height(); ++y) {
        EXPECT_EQ(qAlpha(image.pixel(last, y)), 0) << "row " << y;
    }
    // Red, green and black are all there.
    bool red = false, green = false, black = false;
    // The colours are compared exactly, so only solid areas count, not blended edges.
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            red |= c == QColor(255, 0, 0);
            green |= c == QColor(0, 192, 0);
            black |= c == QColor(0, 0, 0);
        }
    }
    EXPECT_TRUE(red);
    EXPECT_TRUE(green);
    EXPECT_TRUE(black);
}

TEST(Glyphs, ConfirmationPictureIsDrawnForTheScreensScale) {
    for (qreal dpr : {1.0, 2.0}) {
        // Each scale must give a pixmap with the pixels for that scale and with that ratio set.
        const QPixmap pm = app::Glyphs::Pixmap(u"question"_s, QSize(32, 32), dpr);
        ASSERT_FALSE(pm.isNull());
        EXPECT_EQ(pm.size(), QSize(32, 32) * dpr);
        EXPECT_EQ(pm.devicePixelRatio(), dpr);
        // Transparent outside the bubble, filled inside.
        const QImage img = pm.toImage();
        // The bottom-right corner lies outside the bubble and is transparent; the logical point
        // (5, 12) lies inside and has the fill colour.
        EXPECT_EQ(qAlpha(img.pixel(img.width() - 1, img.height() - 1)), 0);
        EXPECT_EQ(img.pixelColor(int(5 * dpr), int(12 * dpr)), QColor(255, 255, 225));
    }
    // An unknown name gives a null pixmap.
    EXPECT_TRUE(app::Glyphs::Pixmap(u"no-such-picture"_s, QSize(8, 8), 1.0).isNull());
}

// ---- where the program's files are found ----

TEST(InstallLayout, BuildTreeAndInstalledTreeUseTheSameRelativeFolder) {
    struct Case {
        QString exeDir;
        QString manual;
    };
    // The manual lies in share/chronivo/manual beside the program's folder, both for an
    // installation and for a build tree with the program in build/src.
    const Case cases[] = {
        {u"/usr/bin"_s, u"/usr/share/chronivo/manual/index.html"_s},
        {u"/opt/rally/bin"_s, u"/opt/rally/share/chronivo/manual/index.html"_s},
        {u"/home/op/chronivo/build/src"_s,
         u"/home/op/chronivo/build/share/chronivo/manual/index.html"_s},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(core::InstallLayout(c.exeDir).ManualContents(), c.manual);
    }
    // Sounds come from share/chronivo/sounds under the same root.
    EXPECT_EQ(core::InstallLayout(u"/usr/bin"_s).Sound(u"START.wav"_s),
              u"/usr/share/chronivo/sounds/START.wav");
}

TEST(InstallLayout, TheBuiltProgramFindsItsManual) {
    // The build puts the program into CHRONIVO_BINARY_DIR/src; the real manual and about page must
    // be found from there.
    const core::InstallLayout built(QStringLiteral(CHRONIVO_BINARY_DIR "/src"));
    EXPECT_TRUE(QFileInfo(built.ManualContents()).isFile()) << built.ManualContents().toStdString();
    EXPECT_TRUE(QFileInfo(built.ManualAbout()).isFile());
    // ResourcePath resolves against the running test program and must land on the same file.
    EXPECT_EQ(core::ResourcePath(u"manual/index.html"_s), built.ManualContents())
        << "the tests run beside the program and share its data folder";
}

// A scratch installation: <root>/bin and <root>/share/chronivo with every file.
class ScratchInstall : public ::testing::Test {
protected:
    // Each data file gets one byte, since an empty file counts as missing.
    void SetUp() override {
        ASSERT_TRUE(root.isValid());
        const QDir r(root.path());
        for (const QString& f :
             {u"share/chronivo/manual/index.html"_s, u"share/chronivo/manual/ueber.html"_s,
              u"share/chronivo/manual/style.css"_s, u"share/chronivo/sounds/START.wav"_s,
              u"share/chronivo/sounds/FERTIG.wav"_s}) {
            const QString path = r.filePath(f);
            QDir().mkpath(QFileInfo(path).path());
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("x");
        }
        QDir().mkpath(r.filePath(u"bin"_s));
        const QString reader = r.filePath(u"libexec/chronivo/chronivo-workbook-reader"_s);
        QDir().mkpath(QFileInfo(reader).path());
        QFile helper(reader);
        ASSERT_TRUE(helper.open(QIODevice::WriteOnly));
        helper.write("#!/bin/sh\n");
        // The reader helper is a shell script that its owner may execute.
        helper.setPermissions(helper.permissions() | QFileDevice::ExeOwner);
    }
    core::InstallLayout Layout() const { return core::InstallLayout(root.path() + u"/bin"_s); }
    // Report writes its findings into text and returns 0 when everything is found and 1 when
    // something is missing, as the tests read it.
    int Check(QString* text) const {
        QTextStream out(text);
        return app::InstallCheck::Report(Layout(), out);
    }

    QTemporaryDir root;
};

TEST_F(ScratchInstall, ACompleteInstallationPasses) {
    QString text;
    EXPECT_EQ(Check(&text), 0) << text.toStdString();
    EXPECT_TRUE(text.contains(u"Alles gefunden."_s));
    EXPECT_FALSE(text.contains(u"FEHLT"_s));
    // Every picture is listed and drawn.
    for (const QString& name : app::Glyphs::Names()) {
        EXPECT_TRUE(text.contains(u"gefunden  Bild      :/icons/"_s + name + u".svg"_s))
            << name.toStdString();
    }
}

TEST_F(ScratchInstall, EachMissingFileIsNamedAndFailsTheCheck) {
    const QString files[] = {
        u"share/chronivo/manual/index.html"_s, u"share/chronivo/manual/ueber.html"_s,
        u"share/chronivo/sounds/START.wav"_s, u"share/chronivo/sounds/FERTIG.wav"_s,
        u"libexec/chronivo/chronivo-workbook-reader"_s};
    for (const QString& f : files) {
        const QString path = QDir(root.path()).filePath(f);
        // Each file is moved away and then back in turn, so every check sees exactly one missing
        // file.
        const QString saved = path + u".away"_s;
        ASSERT_TRUE(QFile::rename(path, saved));
        QString text;
        EXPECT_EQ(Check(&text), 1) << f.toStdString();
        // The report names the missing path in its cleaned form.
        EXPECT_TRUE(text.contains(u"FEHLT"_s) && text.contains(QDir::cleanPath(path)))
            << text.toStdString();
        EXPECT_TRUE(text.contains(u"Es fehlen 1 von"_s)) << text.toStdString();
        ASSERT_TRUE(QFile::rename(saved, path));
    }
}

TEST_F(ScratchInstall, AnEmptyFileCountsAsMissing) {
    QFile wav(QDir(root.path()).filePath(u"share/chronivo/sounds/START.wav"_s));
    // Truncate leaves the file present with 0 bytes, which the check must still count as missing.
    ASSERT_TRUE(wav.open(QIODevice::WriteOnly | QIODevice::Truncate));
    wav.close();
    QString text;
    EXPECT_EQ(Check(&text), 1);
}

} // namespace
