#pragma once

#include <QString>
#include <QStringList>

namespace app {

// What the program was started with: `chronivo [--web-port N] [--event FILE] [START LIST]`.
struct CommandLine {
    // The start list to load, as the load button would; empty for none.
    QString startList;
    // The live results' port for this run; -1 leaves the settings' port.
    int webPort = -1;
    // An event file to open at start.
    QString eventPath;
    // What could not be understood (the rest is taken all the same).
    QString error;
};

// The arguments as QCoreApplication::arguments() gives them, the program's name first.
CommandLine ReadCommandLine(const QStringList& arguments);

} // namespace app
