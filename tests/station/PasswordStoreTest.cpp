/*
 * Tests the password store and the station settings file. NoSessionBus hides the desktop session
 * bus while it lives, by removing the bus address and pointing XDG_RUNTIME_DIR at an empty
 * temporary folder, and its destructor puts both back. Under it the store must report quickly that
 * there is no keyring, and Obtain must fall back to asking only once per store. The settings tests
 * check that a write and read round trip leaves no password text in the file, and that unusable
 * values fall back to defaults.
 */
#include "station/PasswordStore.h"
#include "station/StationSettings.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace station;

namespace {

// No desktop session: no bus address and no bus socket, as on a build server.
class NoSessionBus {
public:
    // The old values are saved before anything changes. An empty runtime folder holds no bus
    // socket to find.
    NoSessionBus()
        : address_(qgetenv("DBUS_SESSION_BUS_ADDRESS")), runtime_(qgetenv("XDG_RUNTIME_DIR")) {
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        qputenv("XDG_RUNTIME_DIR", dir_.path().toLocal8Bit());
    }
    ~NoSessionBus() {
        qputenv("DBUS_SESSION_BUS_ADDRESS", address_);
        qputenv("XDG_RUNTIME_DIR", runtime_);
    }
    // Copying is deleted, so the saved environment is put back by one destructor only.
    NoSessionBus(const NoSessionBus&) = delete;
    NoSessionBus& operator=(const NoSessionBus&) = delete;

private:
    QTemporaryDir dir_;
    QByteArray address_;
    QByteArray runtime_;
};

} // namespace

// All three calls together must finish within two seconds, so none of them may wait for a bus
// timeout. Read and Write both report Unavailable, and both the check and the read give a reason.
TEST(PasswordStore, WithoutAKeyringItSaysSoQuicklyAndWhy) {
    NoSessionBus noBus;
    QString reason;
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(PasswordStore::KeyringAvailable(&reason));
    const auto read =
        PasswordStore().Read(PasswordStore::BrokerKey(u"zeit"_s, u"127.0.0.1"_s, 1883));
    const auto written = PasswordStore().Write(u"broker/x"_s, u"geheim"_s);
    EXPECT_LT(clock.elapsed(), 2000);
    EXPECT_FALSE(reason.isEmpty());
    EXPECT_EQ(read.status, PasswordStore::Status::Unavailable);
    EXPECT_EQ(written.status, PasswordStore::Status::Unavailable);
    EXPECT_FALSE(read.reason.isEmpty());
}

// Obtain calls the question only the first time on a store; the second call returns the same
// answer without asking, so asked stays 1. A new store whose question is cancelled returns nothing
// twice but asks once, which brings asked to 2.
TEST(PasswordStore, AsksTheOperatorOncePerStartWhenThereIsNoKeyring) {
    NoSessionBus noBus;
    PasswordStore store;
    int asked = 0;
    QString shownReason;
    const auto ask = [&](const QString& reason) -> std::optional<QString> {
        ++asked;
        shownReason = reason;
        return u"geheim"_s;
    };
    const QString key = PasswordStore::BrokerKey(u"zeit"_s, u"127.0.0.1"_s, 8883);
    EXPECT_EQ(store.Obtain(key, ask), u"geheim"_s);
    EXPECT_EQ(store.Obtain(key, ask), u"geheim"_s);
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(shownReason.isEmpty());
    // A cancelled question is not asked again either: the station runs without.
    PasswordStore other;
    const auto cancel = [&](const QString&) -> std::optional<QString> {
        ++asked;
        return std::nullopt;
    };
    EXPECT_FALSE(other.Obtain(key, cancel));
    EXPECT_FALSE(other.Obtain(key, cancel));
    EXPECT_EQ(asked, 2);
}

// Writes settings into a file that already holds a hand-written password entry, reads every value
// back, and then requires that no text containing "passw" remains in the file in any case, so the
// old entry must be gone as well.
TEST(StationSettings, RoundTripWithoutAnyPasswordInTheFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath(u"chronivo.ini"_s);
    StationSettings values;
    values.role = StationRole::Ziel;
    values.eventId = u"bergrennen"_s;
    values.stationId = u"ziel-1"_s;
    values.brokerPort = 8883;
    values.caFile = u"/etc/ssl/certs/race-ca.pem"_s;
    values.user = u"zeit"_s;
    values.offsetToleranceMs = 3.5;
    {
        QSettings settings(path, QSettings::IniFormat);
        settings.setValue(u"Station/Passwort"_s, u"alt"_s); // left by hand
        values.Write(settings);
    }
    QSettings settings(path, QSettings::IniFormat);
    const StationSettings read = StationSettings::Read(settings);
    EXPECT_EQ(read.role, StationRole::Ziel);
    EXPECT_EQ(read.eventId, values.eventId);
    EXPECT_EQ(read.brokerPort, 8883);
    EXPECT_EQ(read.caFile, values.caFile);
    EXPECT_EQ(read.user, u"zeit"_s);
    EXPECT_DOUBLE_EQ(read.offsetToleranceMs, 3.5);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // toLower makes the check find "Passwort" and "PASSWORD" alike.
    EXPECT_FALSE(file.readAll().toLower().contains("passw"));
}

// An unknown role and a port above 65535 fall back to the central station and to port 1883. The
// tolerance, never written, reads as 5 ms.
TEST(StationSettings, DefaultsToTheCentralStationAndTheUsualTolerance) {
    QTemporaryDir dir;
    QSettings settings(dir.filePath(u"empty.ini"_s), QSettings::IniFormat);
    settings.setValue(u"Station/Rolle"_s, u"Boxengasse"_s);
    settings.setValue(u"Station/Port"_s, u"99999"_s);
    const StationSettings read = StationSettings::Read(settings);
    EXPECT_EQ(read.role, StationRole::Zentrale);
    EXPECT_EQ(read.brokerPort, 1883);
    EXPECT_DOUBLE_EQ(read.offsetToleranceMs, 5.0);
}
