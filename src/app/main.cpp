#include "CommandLine.h"
#include "FormMain.h"
#include "Glyphs.h"
#include "IDialogs.h"
#include "InstallCheck.h"
#include "core/IWallClock.h"
#include "platform/BootId.h"
#include "platform/DesktopServices.h"
#include "platform/InstanceLock.h"
#include "platform/MonotonicTickSource.h"
#include "platform/QtTranslations.h"
#include "platform/QuitOnSignal.h"
#include "platform/SerialPort.h"
#include "platform/SerialPortProbe.h"
#include "platform/SoundPlayer.h"
#include "platform/SystemPrinters.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QMessageBox>
#include <QStandardPaths>
#include <QTextStream>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QApplication::setApplicationVersion(QStringLiteral(CHRONIVO_VERSION));
    QApplication::setWindowIcon(app::Glyphs::Icon(QStringLiteral("chronivo")));
    QGuiApplication::setDesktopFileName(QStringLiteral("chronivo"));
    // For packagers and the installation tests: find every file, say what is missing.
    if (QApplication::arguments().contains(QStringLiteral("--check-install"))) {
        QTextStream out(stdout);
        return app::InstallCheck::Report(core::InstallLayout::ForThisProgram(), out);
    }
    // The program speaks German; without a language set by the system, dates and
    // numbers follow German conventions as well.
    if (QLocale::system().language() == QLocale::C) {
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    }
    // Qt's own dialogs in German too; without the translations they stay English.
    platform::InstallQtTranslations(application);

    // Asked to end by the system, the program ends as after a confirmed close, without
    // the question: nobody may be there to answer it. (quit() would close the windows
    // first and so ask it.) exit() also ends the loop of a dialog that is open, and from
    // then on no dialog waits for a person: a question left open counts as unanswered.
    app::QtDialogs dialogs;
    bool ending = false;
    platform::QuitOnSignal quitOnSignal;
    QObject::connect(&quitOnSignal, &platform::QuitOnSignal::Received, &application,
                     [&dialogs, &ending] {
                         ending = true;
                         dialogs.SetUnattended(true);
                         QCoreApplication::exit(0);
                     });

    // A second program of the same title in the same working folder would overwrite the
    // first one's autosave: it says so and ends without touching a file.
    const QString title = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
    platform::InstanceLock instanceLock(
        platform::InstanceLock::PathFor(title, QDir::currentPath()));
    if (instanceLock.TryLock() == platform::InstanceLock::Result::HeldByOther) {
        const QString text = title + QStringLiteral(" läuft bereits in diesem Ordner.");
        qWarning("%s", qUtf8Printable(text));
        if (!ending) {
            QMessageBox::warning(nullptr, title, text);
        }
        return 1;
    }

    const app::CommandLine options = app::ReadCommandLine(QApplication::arguments());
    if (!options.error.isEmpty()) {
        qWarning("%s", qUtf8Printable(options.error));
    }

    platform::MonotonicTickSource ticks;
    platform::SystemPrinters printers;
    // A missing wave file rings the desktop's bell instead.
    platform::SoundPlayer sound([] { QApplication::beep(); });
    sound.Preload({QStringLiteral("START.wav"), QStringLiteral("FERTIG.wav")});
    platform::SerialPort serialPort;
    platform::SerialPortProbe portProbe;
    platform::DesktopServices desktop;
    core::SystemWallClock wallClock;

    app::FormMainServices services;
    services.ticks = &ticks;
    services.dialogs = &dialogs;
    services.printers = &printers;
    services.sound = &sound;
    services.desktop = &desktop;
    services.wallClock = &wallClock;
    services.bootId = platform::BootId();
    services.crashStoreDir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
                             QStringLiteral("/races");
    services.modemLines = &serialPort;
    services.portProbe = &portProbe;

    services.webPort = options.webPort;

#ifdef CHRONIVO_TEST_CLOCK_SHIFT
    // The test build only: its stations' wall clock runs off by a known offset.
    app::FormMain::SetStationClockShiftUs(
        static_cast<std::int64_t>(qEnvironmentVariableIntValue("CHRONIVO_TEST_CLOCK_SHIFT_MS")) *
        1000);
#endif
    app::FormMain window(services);
    QObject::connect(&application, &QCoreApplication::aboutToQuit, &window,
                     &app::FormMain::FormDestroy);
    if (!ending) {
        window.show();
        window.OfferRestore();
    }
    // A start list named on the command line is loaded as the load button would;
    // "--event PATH" then opens that event file, or starts a new event there with the
    // list's crews.
    if (!ending && !options.startList.isEmpty()) {
        window.LoadStartList(options.startList);
    }
    if (!ending && !options.eventPath.isEmpty()) {
        window.OpenEventFile(options.eventPath);
    }
    // Ended while a question or message of the start-up was open: the loop below would
    // not see the request any more.
    if (ending) {
        window.FormDestroy();
        return 0;
    }
    return QApplication::exec();
}
