/*
 * Tests the main window's start-up and shutdown through settingstest::FormFixture. That fixture's
 * Start() builds the form, and its log records shutdown steps and errors as text. Stored INI
 * values are written with WriteSettingsFile before Start, and WrittenValues reads back what
 * shutdown wrote. The cases cover stored window and timing values, a first run with defaults,
 * values changed during a run, a settings file that cannot be written, a confirmed or refused
 * close, an optional logo picture, and the start sound. In the log, FormDestroy shows close and
 * then autosave, and it runs them once however often it is called.
 */
#include "SettingsFixture.h"

#include "app/widgets/TimeDisplay.h"

#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QSettings>
#include <QTimer>

namespace {

using namespace settingstest;

class StartupShutdownTest : public FormFixture {
protected:
    // A fresh QSettings reads the INI file from disk, so the check sees what shutdown actually
    // wrote. Each key is flattened to its string value.
    QMap<QString, QString> WrittenValues(const QString& path) const {
        QMap<QString, QString> values;
        const QSettings ini(path, QSettings::IniFormat);
        for (const QString& key : ini.allKeys()) {
            values.insert(key, ini.value(key).toString());
        }
        return values;
    }
};

// One parameter set: the stored INI values plus the window size, display width, start-lock
// interval and auto-start tooltip expected after start-up. name also becomes the instance's test
// name.
struct StoredWindowCase {
    const char* name;
    QMap<QString, QString> stored;
    QSize size;
    int displayWidth;
    int lockInterval;
    QString autoStartHint;
};

// Without this the test list shows the case as a dump of its bytes.
void PrintTo(const StoredWindowCase& c, std::ostream* os) {
    *os << c.name;
}

// Combines the start-up fixture with gtest's parameter interface, so each StoredWindowCase runs as
// its own test.
class StoredSettingsTest : public StartupShutdownTest,
                           public ::testing::WithParamInterface<StoredWindowCase> {};

TEST_P(StoredSettingsTest, AreAppliedAtStartUp) {
    // The stored file is written before Start, because the values are only read at start-up.
    const StoredWindowCase& c = GetParam();
    WriteSettingsFile(SettingsFile(c.stored));
    Start();
    EXPECT_EQ(form->size(), c.size);
    // The window system places the window: a stored position is not taken.
    EXPECT_NE(form->pos(), QPoint(300, 200));
    EXPECT_EQ(form->PanelTimer->width(), c.displayWidth);
    // The lock timer must carry the stored interval yet stay off straight after start-up.
    EXPECT_EQ(form->TimerGesperrtStart->Interval(), c.lockInterval);
    EXPECT_FALSE(form->TimerGesperrtStart->Enabled());
    EXPECT_EQ(form->cbAutoStart->toolTip(), c.autoStartHint);
    EXPECT_EQ(form->windowTitle(), u"rallye 1.1"_s);
}

// The display widths match the time display's own cases: 399 for Acc 1, 316 for Acc 0, and 444
// when no Acc is stored. A stored size of 500 by 300 is raised to 792 by 460. A stored WaitStart
// of 0 leaves the 3000 ms default in place.
INSTANTIATE_TEST_SUITE_P(
    Files, StoredSettingsTest,
    ::testing::Values(StoredWindowCase{"stored_values",
                                       {{u"Left"_s, u"300"_s},
                                        {u"Top"_s, u"200"_s},
                                        {u"Width"_s, u"900"_s},
                                        {u"Height"_s, u"600"_s},
                                        {u"Acc"_s, u"1"_s},
                                        {u"WaitStart"_s, u"5000"_s},
                                        {u"AutoStart"_s, u"45"_s}},
                                       {900, 600},
                                       399,
                                       5000,
                                       u"Automatische Start in 45 Sekunden"_s},
                      StoredWindowCase{
                          "window_never_below_its_smallest_size",
                          {{u"Width"_s, u"500"_s}, {u"Height"_s, u"300"_s}, {u"Acc"_s, u"0"_s}},
                          {792, 460},
                          316,
                          3000,
                          u"Automatische Start in 30 Sekunden"_s},
                      StoredWindowCase{"zero_start_lock_keeps_the_default",
                                       {{u"WaitStart"_s, u"0"_s}},
                                       {792, 472},
                                       444,
                                       3000,
                                       u"Automatische Start in 30 Sekunden"_s}),
    [](const ::testing::TestParamInfo<StoredWindowCase>& info) {
        // Names each instance after its case, such as stored_values, in place of an index.
        return std::string(info.param.name);
    });

// With no settings file, Settings() equals a default core::Settings. Shutdown then writes the
// defaults back, among them the 792 by 472 window, a 3000 ms start lock and a 30 s auto-start.
TEST_F(StartupShutdownTest, FirstRunStartsWithDefaultsAndWritesEveryValueAtShutdown) {
    Start();
    EXPECT_EQ(form->Settings(), core::Settings());
    form->FormDestroy();
    EXPECT_EQ(log, (QStringList{u"close"_s, u"autosave"_s}));
    const QMap<QString, QString> values = WrittenValues(SettingsPath());
    // The sixteen timing values and the live results' port and address.
    EXPECT_EQ(values.size(), 18);
    EXPECT_EQ(values.value(u"Width"_s), u"792"_s);
    EXPECT_EQ(values.value(u"Height"_s), u"472"_s);
    EXPECT_EQ(values.value(u"WaitStart"_s), u"3000"_s);
    EXPECT_EQ(values.value(u"AutoStart"_s), u"30"_s);
}

TEST_F(StartupShutdownTest, ShutdownWritesWhatChangedDuringTheRun) {
    // WaitStart 0 is replaced by the 3000 default at start-up, so 3000 is what shutdown writes,
    // while the stored Sound 0 is kept.
    WriteSettingsFile(SettingsFile({{u"WaitStart"_s, u"0"_s}, {u"Sound"_s, u"0"_s}}));
    Start();
    form->resize(1000, 700);
    // The faked configuration dialog picks index 1 in the digits combo and confirms. The written
    // file shows this as Acc 1.
    dialogs.onCfg = [](app::CfgDialog& d) {
        d.cbDigits->setCurrentIndex(1);
        return app::CfgDialog::kOk;
    };
    form->bCFGClick();
    form->FormDestroy();
    const QMap<QString, QString> values = WrittenValues(SettingsPath());
    EXPECT_EQ(values.value(u"Width"_s), u"1000"_s);
    EXPECT_EQ(values.value(u"Height"_s), u"700"_s);
    EXPECT_EQ(values.value(u"Acc"_s), u"1"_s);
    EXPECT_EQ(values.value(u"WaitStart"_s), u"3000"_s);
    EXPECT_EQ(values.value(u"Sound"_s), u"0"_s);
}

TEST_F(StartupShutdownTest, FailedSettingsWriteIsShownAndShutdownStillSavesTheProtocol) {
    // A regular file where the settings folder should be: even root cannot write there.
    QFile blocker(dir.path() + u"/blocker"_s);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // The INI path runs through the plain file, so creating its folder fails and the settings
    // cannot be written.
    const QString path = blocker.fileName() + u"/Software/Rallye.ini"_s;
    Start(path);
    form->FormDestroy();
    // The write error is logged first and carries the path. Close and autosave still follow it.
    ASSERT_EQ(log.size(), 3) << log.join(u"; "_s).toStdString();
    EXPECT_TRUE(log[0].startsWith(u"error: "_s));
    EXPECT_TRUE(log[0].contains(path));
    EXPECT_EQ(log[1], u"close"_s);
    EXPECT_EQ(log[2], u"autosave"_s);

    // Shutdown runs once, however often the end is asked for.
    form->FormDestroy();
    EXPECT_EQ(log.size(), 3);
}

// yesNoAnswer is the faked answer to the close question. With the first value the close is
// refused, nothing is logged and no settings file appears. With the second value the close goes
// ahead and runs the full shutdown.
TEST_F(StartupShutdownTest, ConfirmedCloseRunsTheShutdownRefusedCloseDoesNot) {
    Start();
    form->show();
    dialogs.yesNoAnswer = 2;
    EXPECT_FALSE(form->close());
    EXPECT_TRUE(log.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(SettingsPath()));
    dialogs.yesNoAnswer = 6;
    EXPECT_TRUE(form->close());
    EXPECT_EQ(log, (QStringList{u"close"_s, u"autosave"_s}));
    EXPECT_TRUE(QFileInfo::exists(SettingsPath()));
}

// Which file, if any, the test places at the logo path before start-up.
enum class LogoFile { None, Picture, Garbage };

// Declared ahead of use, so PrintTo can give failure messages the same names as the instances.
std::string LogoCaseName(const ::testing::TestParamInfo<LogoFile>& info);

void PrintTo(LogoFile file, std::ostream* os) {
    *os << LogoCaseName(::testing::TestParamInfo<LogoFile>(file, 0));
}

class LogoTest : public StartupShutdownTest, public ::testing::WithParamInterface<LogoFile> {};

// In all three cases the tooltip shows the logo path, even when no file exists. A file that is not
// a picture leaves the pixmap empty and, like a missing file, logs no error.
TEST_P(LogoTest, IsOptionalAndShowsItsPathAsHint) {
    const QString logo = dir.path() + u"/bin/rallye.jpg"_s;
    ASSERT_TRUE(QDir().mkpath(dir.path() + u"/bin"_s));
    if (GetParam() == LogoFile::Picture) {
        QImage picture(400, 100, QImage::Format_RGB32);
        picture.fill(Qt::red);
        ASSERT_TRUE(picture.save(logo, "JPG"));
    } else if (GetParam() == LogoFile::Garbage) {
        QFile f(logo);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a picture");
    }
    Start();
    EXPECT_EQ(form->ImageLogo->toolTip(), logo);
    const QPixmap shown = form->ImageLogo->pixmap();
    if (GetParam() == LogoFile::Picture) {
        // Scaled into the logo area with its proportions kept.
        EXPECT_EQ(shown.width(), form->ImageLogo->width());
        // The 400 by 100 picture keeps its 4:1 ratio, so its height is a quarter of the label
        // width, give or take one pixel of rounding.
        EXPECT_NEAR(shown.height(), form->ImageLogo->width() / 4, 1);
    } else {
        EXPECT_TRUE(shown.isNull());
    }
    EXPECT_TRUE(log.isEmpty()) << log.join(u"; "_s).toStdString();
}

// Garbage breaks out of the switch and reaches the final return.
std::string LogoCaseName(const ::testing::TestParamInfo<LogoFile>& info) {
    switch (info.param) {
    case LogoFile::None:
        return "none";
    case LogoFile::Picture:
        return "picture";
    case LogoFile::Garbage:
        break;
    }
    return "garbage";
}

INSTANTIATE_TEST_SUITE_P(Files, LogoTest,
                         ::testing::Values(LogoFile::None, LogoFile::Picture, LogoFile::Garbage),
                         LogoCaseName);

TEST_F(StartupShutdownTest, StartSoundIsLookedForInTheWorkingDirectory) {
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir().mkpath(dir.path() + u"/work"_s));
    ASSERT_TRUE(QDir::setCurrent(dir.path() + u"/work"_s));
    Start();
    EXPECT_FALSE(form->StartSoundPresent());
    // The first form is dropped before the second Start, so the sound is looked for again from
    // scratch.
    form.reset();

    QFile wave(dir.path() + u"/work/START.wav"_s);
    ASSERT_TRUE(wave.open(QIODevice::WriteOnly));
    wave.close();
    // A START.wav beside the executable does not count.
    Start();
    EXPECT_TRUE(form->StartSoundPresent());
    QDir::setCurrent(previous);
}

} // namespace
