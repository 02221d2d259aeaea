#include "FormMain.h"
#include "IDialogs.h"
#include "core/IWallClock.h"
#include "platform/DesktopServices.h"
#include "platform/MonotonicTickSource.h"
#include "platform/SerialPort.h"
#include "platform/SerialPortProbe.h"
#include "platform/SoundPlayer.h"
#include "platform/SystemPrinters.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QApplication::setApplicationVersion(QStringLiteral("1.1.0"));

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
    services.modemLines = &serialPort;
    services.portProbe = &portProbe;

    app::FormMain window(services);
    window.show();
    return QApplication::exec();
}
