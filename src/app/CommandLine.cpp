/*
 * Reads the program's arguments into a CommandLine, skipping the program name at index 0. The
 * options --web-port and --event take a value either as the next argument or after "=".
 * --check-install is passed over, and the first argument that is not an option becomes the start
 * list. Everything that cannot be understood is collected and joined with "; " into error, while
 * all the rest is still taken.
 */
#include "CommandLine.h"

using namespace Qt::Literals::StringLiterals;

namespace app {

CommandLine ReadCommandLine(const QStringList& arguments) {
    CommandLine c;
    QStringList problems;
    for (int i = 1; i < arguments.size(); ++i) {
        const QString& a = arguments.at(i);
        // "--name value" or "--name=value".
        auto valueOf = [&](const QString& name, QString* value) {
            if (a == name) {
                if (i + 1 >= arguments.size()) {
                    problems << u"%1 ohne Wert"_s.arg(name);
                    return true;
                }
                *value = arguments.at(++i);
                return true;
            }
            if (a.startsWith(name + u'=')) {
                *value = a.mid(name.size() + 1);
                return true;
            }
            return false;
        };
        QString value;
        if (valueOf(u"--web-port"_s, &value)) {
            bool ok = false;
            const int port = value.toInt(&ok);
            // Ports from 0 to 65535 are taken: "8080" sets 8080, while "70000" or "abc" are
            // reported.
            if (ok && port >= 0 && port <= 65535) {
                c.webPort = port;
            } else if (!value.isNull()) {
                problems << u"--web-port: \"%1\" ist keine Portnummer (0 bis 65535)"_s.arg(value);
            }
        } else if (valueOf(u"--event"_s, &value)) {
            c.eventPath = value;
        } else if (a == u"--check-install"_s) {
            // Handled before the window exists.
        } else if (a.startsWith(u"--"_s)) {
            problems << u"unbekannte Option %1"_s.arg(a);
        } else if (c.startList.isEmpty()) {
            c.startList = a;
        } else {
            problems << u"nur eine Startliste: %1 bleibt ungeladen"_s.arg(a);
        }
    }
    c.error = problems.join(u"; "_s);
    return c;
}

} // namespace app
