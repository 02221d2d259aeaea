/*
 * Ties the journal, the station clock and the MQTT client into one station's link. Own impulses
 * are numbered, journaled and published. Received ones are shown, journaled and then acknowledged.
 * Clocks are compared by ping and answer. The constructor wires the client's signals and two
 * timers. Start checks the ids, loads the journaled (station, seq) pairs into known_, subscribes,
 * and only then starts the client and the timers. OnMessage splits each topic under the prefix and
 * hands it to OnImpulse, OnAck or OnClock; whatever it cannot place goes to Reject.
 */
#include "StationLink.h"

#include <QDebug>

using namespace Qt::StringLiterals;

namespace station {

StationLink::StationLink(StationIdentity identity, IStationJournal& journal,
                         const IStationClock& clock, BrokerConfig broker, QObject* parent)
    : QObject(parent), identity_(std::move(identity)), journal_(journal), clock_(clock),
      client_(identity_.stationId, std::move(broker)) {
    // The own id is dropped from peers because this station never acknowledges its own impulses:
    // OnImpulse returns early for them, so waiting on itself would keep them unacknowledged
    // forever.
    identity_.peers.removeDuplicates();
    identity_.peers.removeAll(identity_.stationId);
    // Numbered on from the journal even if the link never starts: the station times alone.
    nextSeq_ = journal_.LastSeq(identity_.stationId) + 1;
    // Defaults: a clock comparison every second and a resend every three seconds;
    // SetClockIntervalMs and SetResendIntervalMs change them.
    pingTimer_.setInterval(1000);
    resendTimer_.setInterval(3000);
    connect(&pingTimer_, &QTimer::timeout, this, &StationLink::SendPing);
    connect(&resendTimer_, &QTimer::timeout, this, [this] {
        if (client_.IsConnected()) {
            ResendUnacked();
        }
    });
    connect(&client_, &MqttClient::message, this, &StationLink::OnMessage);
    // On every (re)connect the state goes out with an invalid QDateTime, then everything
    // unacknowledged is resent and a ping sent at once rather than waiting for the next timer
    // tick.
    connect(&client_, &MqttClient::connected, this, [this] {
        emit linkStateChanged(true, QDateTime());
        ResendUnacked();
        SendPing();
    });
    connect(&client_, &MqttClient::disconnected, this,
            [this](const QDateTime& since) { emit linkStateChanged(false, since); });
}

StationLink::~StationLink() {
    pingTimer_.stop();
    resendTimer_.stop();
    // No signals out of a link that is going away.
    client_.disconnect(this);
    client_.Stop();
}

QString StationLink::TopicPrefix() const {
    // For event id "cup-1" the prefix is "chronivo/cup-1/", and every topic this link uses starts
    // with it.
    return u"chronivo/%1/"_s.arg(identity_.eventId);
}

bool StationLink::Start(QString* error) {
    // "ping" names the topic every station asks on for the others' clocks.
    if (!IsValidId(identity_.eventId) || !IsValidId(identity_.stationId) ||
        identity_.stationId == u"ping"_s) {
        if (error != nullptr) {
            *error = u"Veranstaltung und Station brauchen eine Kennung aus Buchstaben, Ziffern, "
                     "'-' und '_' (die Station nicht \"ping\")"_s;
        }
        return false;
    }
    // Rebuilt from the journal on each Start, so a resent copy of an impulse journaled before a
    // restart is recognised and not emitted again.
    known_.clear();
    for (const Impulse& impulse : journal_.Impulses()) {
        known_.insert(std::make_pair(impulse.stationId, impulse.seq));
    }
    const QString prefix = TopicPrefix();
    // '+' matches one topic level, so this takes every station's impulses, own included; own ones
    // are dropped in OnImpulse. The other three take acknowledgements for this station, everyone's
    // clock requests and answers addressed to this station.
    client_.Subscribe(prefix + u"impulse/+"_s);
    client_.Subscribe(prefix + u"ack/"_s + identity_.stationId);
    client_.Subscribe(prefix + u"clock/ping"_s);
    client_.Subscribe(prefix + u"clock/"_s + identity_.stationId);
    // The timers start only once the client has started; on failure `error` holds the client's
    // reason.
    if (!client_.Start(error)) {
        return false;
    }
    pingTimer_.start();
    resendTimer_.start();
    return true;
}

void StationLink::SetClockIntervalMs(int ms) {
    pingTimer_.setInterval(ms);
}

void StationLink::SetResendIntervalMs(int ms) {
    resendTimer_.setInterval(ms);
}

Impulse StationLink::Stamp(ImpulseKind kind, std::optional<int> nr) const {
    Impulse impulse;
    impulse.kind = kind;
    impulse.nr = nr;
    impulse.tick = clock_.Tick();
    // Integer division truncates: 5 123 456 µs gives 5 123 ms.
    impulse.wallMs = clock_.WallUs() / 1000;
    return impulse;
}

std::optional<Impulse> StationLink::SendImpulse(Impulse impulse) {
    impulse.eventId = identity_.eventId;
    impulse.stationId = identity_.stationId;
    impulse.role = identity_.role;
    // Event, station, role and number are always overwritten here, so callers need to fill only
    // the kind and its fields.
    impulse.seq = nextSeq_;
    auto added = journal_.Add(impulse, true);
    // Example: nextSeq_ is 5 but the journal already holds this station's number 7. Add clashes,
    // LastSeq gives 7 and the retry uses 8. There is just one retry; a second clash ends in the
    // warning below.
    if (added == IStationJournal::Append::Duplicate || added == IStationJournal::Append::Conflict) {
        // Someone else numbered in this journal too: take the next free number.
        nextSeq_ = journal_.LastSeq(identity_.stationId) + 1;
        impulse.seq = nextSeq_;
        added = journal_.Add(impulse, true);
    }
    if (added != IStationJournal::Append::Added) {
        qWarning().noquote() << u"Station: Impuls nicht im Journal:"_s << journal_.LastError();
        return std::nullopt;
    }
    // The number advances only after the journal took the impulse. Publishing comes last, so
    // anything published is already on disk and is resent by ResendUnacked if this copy gets lost.
    ++nextSeq_;
    Publish(impulse);
    return impulse;
}

std::optional<Impulse> StationLink::SendSwap(int nr, int otherNr) {
    Impulse impulse = Stamp(ImpulseKind::Correction, nr);
    impulse.op = CorrectionOp::Swap;
    impulse.otherNr = otherNr;
    return SendImpulse(impulse);
}

std::optional<Impulse> StationLink::SendAssign(const QString& refStation, std::int64_t refSeq,
                                               int nr) {
    Impulse impulse = Stamp(ImpulseKind::Correction, nr);
    impulse.op = CorrectionOp::Assign;
    impulse.refStation = refStation;
    impulse.refSeq = refSeq;
    return SendImpulse(impulse);
}

std::optional<Impulse> StationLink::SendDiscard(const QString& refStation, std::int64_t refSeq) {
    Impulse impulse = Stamp(ImpulseKind::Correction);
    impulse.op = CorrectionOp::Discard;
    impulse.refStation = refStation;
    impulse.refSeq = refSeq;
    return SendImpulse(impulse);
}

// A peer never heard from gives a default OffsetEstimate; otherwise the estimate is taken at the
// current wall time, so its staleness is judged as of now.
OffsetEstimate StationLink::Offset(const QString& peer) const {
    const auto it = offsets_.constFind(peer);
    return it == offsets_.constEnd() ? OffsetEstimate{} : it->Estimate(clock_.WallUs());
}

void StationLink::Publish(const Impulse& impulse) {
    client_.Publish(TopicPrefix() + u"impulse/"_s + impulse.stationId, EncodeImpulse(impulse));
}

void StationLink::ResendUnacked() {
    // Every call republishes each unacknowledged impulse with its original number; receivers skip
    // it through known_, and the journal reports Duplicate.
    for (const Impulse& impulse : journal_.Unacked(identity_.peers)) {
        Publish(impulse);
    }
}

void StationLink::SendPing() {
    // An offset that went stale while no answer came is told, so that the times that
    // use it are marked.
    for (auto it = offsets_.constBegin(); it != offsets_.constEnd(); ++it) {
        const OffsetEstimate estimate = it.value().Estimate(clock_.WallUs());
        // staleTold_ limits this to one signal per stale spell; OnClock clears the peer's entry
        // when a new sample is accepted, so the next spell is told again.
        if (estimate.stale && !staleTold_.contains(it.key())) {
            staleTold_.insert(it.key());
            emit offsetChanged(it.key(), estimate);
        }
    }
    if (!client_.IsConnected()) {
        return;
    }
    ClockMessage ping;
    ping.eventId = identity_.eventId;
    ping.fromStation = identity_.stationId;
    // t1 is our wall time at sending. QoS 0: a lost ping only costs one sample, and the next tick
    // sends another.
    ping.t1 = clock_.WallUs();
    client_.Publish(TopicPrefix() + u"clock/ping"_s, EncodeClock(ping), 0);
}

void StationLink::Reject(const QString& topic, const QString& reason) {
    qWarning().noquote() << u"Station: Nachricht auf %1 verworfen: %2"_s.arg(topic, reason);
    emit messageRejected(topic, reason);
}

void StationLink::OnMessage(const QString& topic, const QByteArray& payload) {
    const QString prefix = TopicPrefix();
    if (!topic.startsWith(prefix)) {
        Reject(topic, u"fremdes Thema"_s);
        return;
    }
    // "chronivo/cup-1/clock/ping" gives ["clock", "ping"]; a deeper topic such as
    // ".../impulse/a/b" gives three parts and is rejected.
    const QStringList parts = topic.mid(prefix.size()).split(u'/');
    if (parts.size() != 2) {
        Reject(topic, u"unbekanntes Thema"_s);
        return;
    }
    if (parts[0] == u"impulse"_s) {
        OnImpulse(parts[1], payload, topic);
    } else if (parts[0] == u"ack"_s) {
        OnAck(payload, topic);
    } else if (parts[0] == u"clock"_s) {
        OnClock(payload, topic);
    } else {
        Reject(topic, u"unbekanntes Thema"_s);
    }
}

void StationLink::OnImpulse(const QString& topicStation, const QByteArray& payload,
                            const QString& topic) {
    // Compared before parsing, so the broker's echo of our own impulses costs no parse.
    if (topicStation == identity_.stationId) {
        return; // our own, back from the broker
    }
    const auto parsed = ParseImpulse(payload, identity_.eventId);
    if (!parsed.value) {
        Reject(topic, parsed.reason);
        return;
    }
    const Impulse& impulse = *parsed.value;
    // The payload's station must match its topic, because the acknowledgement goes to the
    // payload's station and the dedupe key comes from it.
    if (impulse.stationId != topicStation) {
        Reject(topic, u"Station \"%1\" passt nicht zum Thema"_s.arg(impulse.stationId));
        return;
    }
    // Shown before it is journaled: the sender holds it until our acknowledgement, which
    // follows the journal, so a crash in between loses nothing; a copy that comes again
    // is known and not shown twice.
    const auto key = std::make_pair(impulse.stationId, impulse.seq);
    // Marked known even if the journal then fails or conflicts, so the sender's resends are not
    // shown again.
    if (!known_.contains(key)) {
        known_.insert(key);
        emit impulseReceived(impulse);
    }
    switch (journal_.Add(impulse, false)) {
    case IStationJournal::Append::Added:
    // A duplicate is acknowledged again because the earlier acknowledgement may have been lost;
    // the sender keeps resending until one arrives.
    case IStationJournal::Append::Duplicate:
        break;
    case IStationJournal::Append::Conflict:
        // Never acknowledged: the sender keeps it and the operators see the fault.
        Reject(topic, u"Station \"%1\" vergibt die Nummer %2 ein zweites Mal für einen "
                      "anderen Impuls"_s.arg(impulse.stationId)
                          .arg(impulse.seq));
        return;
    case IStationJournal::Append::Failed:
        // No acknowledgement: the sender sends it again.
        qWarning().noquote() << u"Station: empfangener Impuls nicht im Journal:"_s
                             << journal_.LastError();
        return;
    }
    Ack ack;
    ack.eventId = identity_.eventId;
    ack.fromStation = identity_.stationId;
    ack.station = impulse.stationId;
    ack.seq = impulse.seq;
    // Sent on the sender's ack topic, with our id as fromStation, so the sender can record which
    // peer confirmed.
    client_.Publish(TopicPrefix() + u"ack/"_s + impulse.stationId, EncodeAck(ack));
}

void StationLink::OnAck(const QByteArray& payload, const QString& topic) {
    const auto parsed = ParseAck(payload, identity_.eventId);
    if (!parsed.value) {
        Reject(topic, parsed.reason);
        return;
    }
    // The topic is ours, but the payload could still name another station's impulse.
    if (parsed.value->station != identity_.stationId) {
        Reject(topic, u"Bestätigung für eine andere Station"_s);
        return;
    }
    // Recorded per peer, so the impulse stays in Unacked until it is acknowledged by the peers
    // Unacked is asked about.
    journal_.MarkAcked(identity_.stationId, parsed.value->seq, parsed.value->fromStation);
    emit acknowledged(parsed.value->fromStation, parsed.value->seq);
}

void StationLink::OnClock(const QByteArray& payload, const QString& topic) {
    // Taken before parsing, so parse time enters neither t2 of an answer nor the receive time of a
    // sample.
    const std::int64_t receivedUs = clock_.WallUs();
    const auto parsed = ParseClock(payload, identity_.eventId);
    if (!parsed.value) {
        Reject(topic, parsed.reason);
        return;
    }
    const ClockMessage& message = *parsed.value;
    if (message.fromStation == identity_.stationId) {
        return; // our own request
    }
    if (!message.answer) {
        // The answer keeps the requester's t1 and adds t2 (our receipt) and t3 (our send). It
        // goes, at QoS 0, to the requester's own clock topic.
        ClockMessage answer = message;
        answer.fromStation = identity_.stationId;
        answer.toStation = message.fromStation;
        answer.answer = true;
        answer.t2 = receivedUs;
        answer.t3 = clock_.WallUs();
        client_.Publish(TopicPrefix() + u"clock/"_s + message.fromStation, EncodeClock(answer), 0);
        return;
    }
    // Answers meant for another station, or arriving on the shared ping topic, are ignored.
    if (message.toStation != identity_.stationId) {
        return;
    }
    ClockSample sample{message.t1, message.t2, message.t3, receivedUs};
    // operator[] creates a ClockOffset for a peer on its first answer.
    ClockOffset& offset = offsets_[message.fromStation];
    // Only a sample that Add accepts clears the stale mark and is reported.
    if (offset.Add(sample)) {
        staleTold_.remove(message.fromStation);
        emit offsetChanged(message.fromStation, offset.Estimate(receivedUs));
    }
}

} // namespace station
