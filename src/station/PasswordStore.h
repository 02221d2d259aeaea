#pragma once

#include <QString>
#include <functional>
#include <optional>

namespace station {

// The broker password lives in the desktop's keyring, never in the settings file.
// Where no keyring runs (no Secret Service on the session bus) the store says so, and
// the program asks the operator once per start, keeping the answer in memory only.
class PasswordStore {
public:
    enum class Status { Ok, NotFound, Unavailable, Failed };
    struct Result {
        Status status = Status::Failed;
        QString password;
        QString reason; // German, for the operator
    };
    // Asked with the reason why the keyring cannot be used; nothing when cancelled.
    using Ask = std::function<std::optional<QString>(const QString& reason)>;

    explicit PasswordStore(QString service = QStringLiteral("Chronivo"), int timeoutMs = 5000);

    // Looks for a keyring on the session bus without waiting long; the reason says
    // why there is none.
    static bool KeyringAvailable(QString* reason = nullptr);

    Result Read(const QString& key) const;
    Result Write(const QString& key, const QString& password) const;

    // The password for the key: from the keyring, else from the operator, who is asked
    // at most once per key for the life of this store.
    std::optional<QString> Obtain(const QString& key, const Ask& ask);

    // The key under which a broker account's password is kept.
    static QString BrokerKey(const QString& user, const QString& host, int port);

private:
    QString service_;
    int timeoutMs_;
    std::optional<std::pair<QString, std::optional<QString>>> asked_;
};

} // namespace station
