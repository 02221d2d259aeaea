#include "FormMain.h"
#include "Glyphs.h"
#include "IDialogs.h"
#include "InstallCheck.h"
#include "core/IWallClock.h"
#include "platform/BootId.h"
#include "platform/DesktopServices.h"
#include "platform/MonotonicTickSource.h"
#include "platform/QtTranslations.h"
#include "platform/QuitOnSignal.h"
#include "platform/SerialPort.h"
#include "platform/SerialPortProbe.h"
#include "platform/SoundPlayer.h"
#include "platform/SystemPrinters.h"

#include <QApplication>
#include <QLocale>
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

    platform::MonotonicTickSource ticks;
    platform::SystemPrinters printers;
    // A missing wave file rings the desktop's bell instead.
    platform::SoundPlayer sound([] { QApplication::beep(); });
    sound.Preload({QStringLiteral("START.wav"), QStringLiteral("FERTIG.wav")});
    platform::SerialPort serialPort;
    platform::SerialPortProbe portProbe;
    app::QtDialogs dialogs;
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

    // Asked to end by the system, the program ends as after a confirmed close, without
    // the question: nobody may be there to answer it. (quit() would close the windows
    // first and so ask it.)
    platform::QuitOnSignal quitOnSignal;
    QObject::connect(&quitOnSignal, &platform::QuitOnSignal::Received, &application,
                     [] { QCoreApplication::exit(0); });
    services.modemLines = &serialPort;
    services.portProbe = &portProbe;

    app::FormMain window(services);
    QObject::connect(&application, &QCoreApplication::aboutToQuit, &window,
                     &app::FormMain::FormDestroy);
    window.show();
    window.OfferRestore();
    // A start list named on the command line is loaded as the load button would.
    const QStringList arguments = QApplication::arguments();
    if (arguments.size() > 1) {
        window.LoadStartList(arguments.at(1));
    }
    return QApplication::exec();
}
