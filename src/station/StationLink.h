#pragma once

#include "ClockOffset.h"
#include "IStationJournal.h"
#include "Impulse.h"
#include "MqttClient.h"
#include "StationClock.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QTimer>
#include <memory>
#include <optional>

namespace station {

struct StationIdentity {
    StationRole role = StationRole::Zentrale;
    QString eventId;
    QString stationId;
    // The stations that must acknowledge each impulse; none named: any one will do.
    QStringList peers;
};

// One station's link to the others through the broker. An impulse is journaled first,
// then published (QoS 1) on "chronivo/<event>/impulse/<station>"; each peer journals it
// and answers with an acknowledgement on "chronivo/<event>/ack/<station>". Whatever is
// not acknowledged is sent again when the link is back, at start-up and now and then;
// the receiver knows each (station, seq) once, so nothing is counted twice. Every
// station asks the others for their clocks on "chronivo/<event>/clock/ping" and measures
// the offset from the answers.
class StationLink : public QObject {
    Q_OBJECT
public:
    StationLink(StationIdentity identity, IStationJournal& journal, const IStationClock& clock,
                BrokerConfig broker, QObject* parent = nullptr);
    ~StationLink() override;

    bool Start(QString* error = nullptr);

    // An impulse stamped now with the station's clocks, not yet numbered.
    Impulse Stamp(ImpulseKind kind, std::optional<int> nr = std::nullopt) const;
    // Numbers, journals and publishes it; nothing when the journal fails (the caller
    // must then tell the operator: the impulse is not safe).
    std::optional<Impulse> SendImpulse(Impulse impulse);
    std::optional<Impulse> SendSwap(int nr, int otherNr);
    std::optional<Impulse> SendAssign(const QString& refStation, std::int64_t refSeq, int nr);
    std::optional<Impulse> SendDiscard(const QString& refStation, std::int64_t refSeq);

    // Everything journaled, own and received, to rebuild the race after a restart.
    std::vector<Impulse> Journaled() const { return journal_.Impulses(); }
    OffsetEstimate Offset(const QString& peer) const;
    bool IsConnected() const { return client_.IsConnected(); }
    QDateTime DisconnectedSince() const { return client_.DisconnectedSince(); }
    const StationIdentity& Identity() const { return identity_; }

    // How often the clocks are compared; an offset is checked for staleness as often,
    // also while the link is down.
    void SetClockIntervalMs(int ms);
    void SetResendIntervalMs(int ms);
    QString TopicPrefix() const;

signals:
    // A peer's impulse, once per (station, seq) for the life of the link and never one
    // already in the journal at start-up (those come from Journaled()). It is shown
    // before it is journaled; the acknowledgement waits for the journal.
    void impulseReceived(const station::Impulse& impulse);
    void acknowledged(const QString& peer, qint64 seq);
    // The peer's clock minus ours, after every clock exchange.
    void offsetChanged(const QString& peer, const station::OffsetEstimate& estimate);
    // Cut off from the broker since `since` (connected: `since` is invalid).
    void linkStateChanged(bool connected, const QDateTime& since);
    void messageRejected(const QString& topic, const QString& reason);

private:
    void OnMessage(const QString& topic, const QByteArray& payload);
    void OnImpulse(const QString& topicStation, const QByteArray& payload, const QString& topic);
    void OnAck(const QByteArray& payload, const QString& topic);
    void OnClock(const QByteArray& payload, const QString& topic);
    void Reject(const QString& topic, const QString& reason);
    void Publish(const Impulse& impulse);
    void ResendUnacked();
    void SendPing();

    StationIdentity identity_;
    IStationJournal& journal_;
    const IStationClock& clock_;
    MqttClient client_;
    std::int64_t nextSeq_ = 1;
    QHash<QString, ClockOffset> offsets_;
    QSet<std::pair<QString, std::int64_t>> known_; // every impulse shown or journaled
    QSet<QString> staleTold_;
    QTimer pingTimer_;
    QTimer resendTimer_;
};

} // namespace station
