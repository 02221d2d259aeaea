/*
 * Reads and writes StationSettings in the "Station" group of a QSettings, under German keys. Read
 * starts from the struct's defaults and keeps a default wherever a value is missing or out of
 * range. Write stores every field and deletes the "Passwort" key.
 */
#include "StationSettings.h"

#include <QSettings>

using namespace Qt::StringLiterals;

namespace station {

StationSettings StationSettings::Read(QSettings& settings) {
    StationSettings values;
    settings.beginGroup(u"Station"_s);
    // If RoleFromName yields no role for the stored name, the default role stays.
    values.role = RoleFromName(settings.value(u"Rolle"_s).toString()).value_or(values.role);
    values.eventId = settings.value(u"Veranstaltung"_s, values.eventId).toString();
    values.stationId = settings.value(u"Station"_s, values.stationId).toString();
    values.brokerHost = settings.value(u"Broker"_s, values.brokerHost).toString();
    bool ok = false;
    const int port = settings.value(u"Port"_s).toInt(&ok);
    // A missing or non-numeric port, 0, or "70000" keeps 1883; only 1 to 65535 is taken.
    if (ok && port > 0 && port < 65536) {
        values.brokerPort = port;
    }
    values.caFile = settings.value(u"CA"_s, values.caFile).toString();
    values.user = settings.value(u"Benutzer"_s, values.user).toString();
    const double tolerance = settings.value(u"Toleranz"_s).toDouble(&ok);
    // Zero, negative or non-numeric tolerances keep 5.0 ms.
    if (ok && tolerance > 0) {
        values.offsetToleranceMs = tolerance;
    }
    settings.endGroup();
    return values;
}

void StationSettings::Write(QSettings& settings) const {
    settings.beginGroup(u"Station"_s);
    settings.setValue(u"Rolle"_s, RoleName(role));
    settings.setValue(u"Veranstaltung"_s, eventId);
    settings.setValue(u"Station"_s, stationId);
    settings.setValue(u"Broker"_s, brokerHost);
    settings.setValue(u"Port"_s, brokerPort);
    settings.setValue(u"CA"_s, caFile);
    settings.setValue(u"Benutzer"_s, user);
    settings.setValue(u"Toleranz"_s, offsetToleranceMs);
    // A password written by an older build has no business in this file.
    settings.remove(u"Passwort"_s);
    settings.endGroup();
}

} // namespace station
