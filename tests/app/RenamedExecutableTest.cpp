/*
 * Launches the built program copied under the name Zeitnahme on an X server of its own, finds its
 * window by caption with xdotool, then ends it and checks that its settings file is named after
 * the executable too. VirtualDisplay must be started before the program, because the display name
 * it learns from Xvfb goes into the program's environment and into every xdotool call. The program
 * is terminated before the settings are checked, since the test expects them to be written as it
 * ends.
 */
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// An X server of its own for one test, on a display number it picks itself.
class VirtualDisplay {
public:
    // Returns false when Xvfb is not found, does not start within 10 s, or prints no number it can
    // read; the test treats false as a reason to skip.
    bool Start() {
        const QString xvfb = QStandardPaths::findExecutable(u"Xvfb"_s);
        if (xvfb.isEmpty()) {
            return false;
        }
        // With -displayfd 1 the server picks a free display number itself and writes it to its
        // standard output, so tests running at once do not clash; -nolisten tcp keeps it local.
        server_.start(xvfb, {u"-displayfd"_s, u"1"_s, u"-screen"_s, u"0"_s, u"1024x768x24"_s,
                             u"-nolisten"_s, u"tcp"_s});
        if (!server_.waitForStarted(10000)) {
            return false;
        }
        QByteArray out;
        // The number may arrive in pieces, so output is gathered until a newline shows up or
        // nothing more comes for 10 s.
        while (!out.contains('\n') && server_.waitForReadyRead(10000)) {
            out += server_.readAllStandardOutput();
        }
        bool ok = false;
        // trimmed drops the newline, so output "99\n" gives 99 and the display name ":99".
        const int number = out.trimmed().toInt(&ok);
        if (!ok) {
            return false;
        }
        display_ = u":%1"_s.arg(number);
        return true;
    }
    // Only a running server is terminated, and up to 5 s is allowed for it to exit so it does not
    // outlive the test.
    ~VirtualDisplay() {
        if (server_.state() != QProcess::NotRunning) {
            server_.terminate();
            server_.waitForFinished(5000);
        }
    }
    QString Name() const { return display_; }

private:
    QProcess server_;
    QString display_;
};

// Runs xdotool with DISPLAY pointed at the given server, waits up to 5 s and returns its trimmed
// standard output, which can hold several lines or none.
QString RunXdotool(const QString& display, const QStringList& args) {
    QProcess xdotool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"DISPLAY"_s, display);
    xdotool.setProcessEnvironment(env);
    xdotool.start(u"xdotool"_s, args);
    xdotool.waitForFinished(5000);
    return QString::fromLocal8Bit(xdotool.readAllStandardOutput()).trimmed();
}

// The program copied under another name: its caption and its settings follow the name.
TEST(RenamedExecutableTest, CaptionAndSettingsFileFollowTheExecutablesName) {
    if (QStandardPaths::findExecutable(u"xdotool"_s).isEmpty()) {
        GTEST_SKIP() << "xdotool is not installed";
    }
    VirtualDisplay display;
    if (!display.Start()) {
        GTEST_SKIP() << "no virtual X server (Xvfb) could be started";
    }

    QTemporaryDir dir;
    ASSERT_TRUE(QDir().mkpath(dir.path() + u"/bin"_s));
    ASSERT_TRUE(QDir().mkpath(dir.path() + u"/work"_s));
    const QString program = dir.path() + u"/bin/Zeitnahme"_s;
    // CHRONIVO_BINARY_DIR is a string literal, so it joins the path by adjacent-literal
    // concatenation inside QStringLiteral.
    ASSERT_TRUE(QFile::copy(QStringLiteral(CHRONIVO_BINARY_DIR "/src/chronivo"), program));
    ASSERT_TRUE(QFile::setPermissions(program, QFile::permissions(program) | QFile::ExeOwner));

    QProcess run;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"DISPLAY"_s, display.Name());
    env.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
    // XDG_CONFIG_HOME inside the temporary directory keeps the program's settings out of the
    // user's own config and lets the test find them below.
    env.insert(u"XDG_CONFIG_HOME"_s, dir.path() + u"/config"_s);
    run.setProcessEnvironment(env);
    run.setWorkingDirectory(dir.path() + u"/work"_s);
    run.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    run.start(program, {});
    ASSERT_TRUE(run.waitForStarted(10000));

    QString window;
    // Polls up to 150 times with 200 ms pauses, about 30 s, and stops early if the program exits;
    // the anchored pattern matches only the caption "Zeitnahme 1.1", and section keeps the first
    // id when several match.
    for (int i = 0; i < 150 && window.isEmpty() && run.state() == QProcess::Running; ++i) {
        window = RunXdotool(display.Name(),
                            {u"search"_s, u"--onlyvisible"_s, u"--name"_s, u"^Zeitnahme 1\\.1$"_s})
                     .section(u'\n', 0, 0);
        if (window.isEmpty()) {
            QThread::msleep(200);
        }
    }
    ASSERT_FALSE(window.isEmpty()) << "no window captioned \"Zeitnahme 1.1\" appeared";
    EXPECT_EQ(RunXdotool(display.Name(), {u"getwindowname"_s, window}), u"Zeitnahme 1.1"_s);

    // Asked to end by the system, the program ends in order and writes its settings.
    run.terminate();
    ASSERT_TRUE(run.waitForFinished(20000));
    // A normal exit with code 0 after terminate, which sends SIGTERM on Unix, shows the program
    // handled the request instead of being killed by it.
    EXPECT_EQ(run.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(run.exitCode(), 0);

    // The expected path is the config home, then Software, then the executable's name with .ini.
    const QString settings = dir.path() + u"/config/Software/Zeitnahme.ini"_s;
    ASSERT_TRUE(QFileInfo::exists(settings));
    // The sixteen timing values and the live results' port and address.
    EXPECT_EQ(QSettings(settings, QSettings::IniFormat).allKeys().size(), 18);
    // Exactly one file there, so no settings were also written under another name.
    EXPECT_EQ(QDir(dir.path() + u"/config/Software"_s).entryList(QDir::Files),
              QStringList{u"Zeitnahme.ini"_s});
}

} // namespace
