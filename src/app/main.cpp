#include "FormMain.h"
#include "IDialogs.h"
#include "core/IWallClock.h"
#include "platform/DesktopServices.h"
#include "platform/MonotonicTickSource.h"
#include "platform/SoundPlayer.h"
#include "platform/SystemPrinters.h"

#include <QApplication>
#include <QStandardPaths>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QApplication::setApplicationVersion(QStringLiteral("1.1.0"));

    platform::MonotonicTickSource ticks;
    platform::SystemPrinters printers;
    platform::SoundPlayer sound;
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
    services.crashStoreDir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
                             QStringLiteral("/races");

    app::FormMain window(services);
    window.show();
    window.OfferRestore();
    // A start list named on the command line is loaded as the load button would.
    const QStringList arguments = QApplication::arguments();
    if (arguments.size() > 1) {
        window.LoadStartList(arguments.at(1));
    }
    return QApplication::exec();
}
