/*
 * Keeps broker passwords in the desktop keyring through QtKeychain jobs, which are run
 * synchronously by a local event loop with a time limit. Read and Write first probe the session
 * bus with KeyringAvailable, then run one job and map its outcome to a Status with a reason for
 * the operator. Obtain combines Read with the operator prompt and remembers the last prompted
 * answer, so a keyring that cannot be used does not lead to a prompt on every call.
 */
#include "PasswordStore.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QEventLoop>
#include <QFileInfo>
#include <QTimer>
#include <qt6keychain/keychain.h>

using namespace Qt::StringLiterals;

namespace station {

namespace {

// Any one of these bus names counts as a keyring: the Secret Service or either KWallet daemon.
const QStringList& KeyringServices() {
    static const QStringList services{u"org.freedesktop.secrets"_s, u"org.kde.kwalletd5"_s,
                                      u"org.kde.kwalletd6"_s};
    return services;
}

// Runs a keychain job to its end or to the time limit, whichever comes first.
template <typename Job> bool RunJob(Job* job, int timeoutMs) {
    // The finished slot is bound to the loop as its context, so it is disconnected when the loop
    // goes out of scope, and its by-reference captures never outlive this frame.
    QEventLoop loop;
    bool finished = false;
    QObject::connect(job, &QKeychain::Job::finished, &loop, [&] {
        finished = true;
        loop.quit();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    job->start();
    // A job that finishes inside start() has already quit a loop that was not yet running, so exec
    // would otherwise wait out the whole time limit.
    if (!finished) {
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    return finished;
}

// With Ok, the password handed in is returned: the data read for Read, and the written one for
// Write.
PasswordStore::Result FromJob(const QKeychain::Job& job, const QString& password) {
    switch (job.error()) {
    case QKeychain::NoError:
        return {PasswordStore::Status::Ok, password, {}};
    case QKeychain::EntryNotFound:
        return {PasswordStore::Status::NotFound, {}, u"Kein Passwort im Schlüsselbund"_s};
    case QKeychain::NoBackendAvailable:
    case QKeychain::NotImplemented:
        return {PasswordStore::Status::Unavailable,
                {},
                u"Kein Schlüsselbund verfügbar: "_s + job.errorString()};
    default:
        return {PasswordStore::Status::Failed, {}, u"Schlüsselbund-Fehler: "_s + job.errorString()};
    }
}

} // namespace

PasswordStore::PasswordStore(QString service, int timeoutMs)
    : service_(std::move(service)), timeoutMs_(timeoutMs) {}

QString PasswordStore::BrokerKey(const QString& user, const QString& host, int port) {
    return u"broker/%1@%2:%3"_s.arg(user, host).arg(port);
}

bool PasswordStore::KeyringAvailable(QString* reason) {
    const auto fail = [reason](const QString& why) {
        if (reason != nullptr) {
            *reason = why;
        }
        return false;
    };
    // Without an address and without the usual socket, asking for the session bus
    // could try to launch one; there is none to ask.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // A bus counts as absent only when both the address variable and the socket in the runtime
    // directory are missing.
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS") &&
        (runtime.isEmpty() || !QFileInfo::exists(runtime + u"/bus"_s))) {
        return fail(u"Keine Sitzung des Desktops (kein D-Bus), also kein Schlüsselbund"_s);
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || bus.interface() == nullptr) {
        return fail(u"D-Bus der Sitzung nicht erreichbar, also kein Schlüsselbund"_s);
    }
    // Activatable names count as well, so a keyring that D-Bus would start on demand is found.
    QStringList names = bus.interface()->registeredServiceNames().value();
    names += bus.interface()->activatableServiceNames().value();
    for (const QString& service : KeyringServices()) {
        if (names.contains(service)) {
            return true;
        }
    }
    return fail(u"Kein Schlüsselbund (Secret Service) auf dem D-Bus der Sitzung"_s);
}

PasswordStore::Result PasswordStore::Read(const QString& key) const {
    QString why;
    if (!KeyringAvailable(&why)) {
        return {Status::Unavailable, {}, why};
    }
    auto* job = new QKeychain::ReadPasswordJob(service_);
    job->setAutoDelete(true);
    // Without the insecure fallback, a missing keyring shows up as Unavailable instead of the
    // password being stored elsewhere.
    job->setInsecureFallback(false);
    job->setKey(key);
    if (!RunJob(job, timeoutMs_)) {
        return {Status::Unavailable, {}, u"Der Schlüsselbund antwortet nicht"_s};
    }
    return FromJob(*job, job->textData());
}

PasswordStore::Result PasswordStore::Write(const QString& key, const QString& password) const {
    QString why;
    if (!KeyringAvailable(&why)) {
        return {Status::Unavailable, {}, why};
    }
    auto* job = new QKeychain::WritePasswordJob(service_);
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    job->setKey(key);
    job->setTextData(password);
    if (!RunJob(job, timeoutMs_)) {
        return {Status::Unavailable, {}, u"Der Schlüsselbund antwortet nicht"_s};
    }
    return FromJob(*job, password);
}

// Only one prompted answer is cached, so asking for another key replaces it. A cached cancellation
// (nullopt) is returned without asking again, and a keyring hit is read afresh each time and not
// cached. NotFound, Failed and Unavailable all lead to the prompt.
std::optional<QString> PasswordStore::Obtain(const QString& key, const Ask& ask) {
    if (asked_ && asked_->first == key) {
        return asked_->second;
    }
    const Result stored = Read(key);
    if (stored.status == Status::Ok) {
        return stored.password;
    }
    std::optional<QString> answer = ask ? ask(stored.reason) : std::nullopt;
    asked_ = std::make_pair(key, answer);
    return answer;
}

} // namespace station
