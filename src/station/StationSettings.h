#pragma once

#include "Impulse.h"

#include <QString>

class QSettings;

namespace station {

// The station's own settings. The broker password is not among them: it lives
// in the keyring (PasswordStore).
struct StationSettings {
    StationRole role = StationRole::Zentrale;
    QString eventId;
    QString stationId;
    QString brokerHost = QStringLiteral("127.0.0.1");
    int brokerPort = 1883;
    QString caFile; // TLS when set
    QString user;
    double offsetToleranceMs = 5.0;

    static StationSettings Read(QSettings& settings);
    void Write(QSettings& settings) const;
};

} // namespace station
