#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QString>
#include <cstdint>
#include <optional>

namespace station {

// What a Chronivo does in a race spread over several PCs: everything on one PC
// ("Zentrale", the default), or only the start or only the finish.
enum class StationRole { Zentrale, Start, Ziel };

QString RoleName(StationRole role);
std::optional<StationRole> RoleFromName(const QString& name);

enum class ImpulseKind { Start, Stop, Correction };

// How an operator corrects the pairing of finishes with cars.
enum class CorrectionOp {
    None,
    Swap,    // the finishes of the cars `nr` and `otherNr` change places
    Assign,  // the finish (refStation, refSeq) stopped the car `nr`
    Discard, // the finish (refStation, refSeq) stopped no car (a marshal in the beam)
};

// One impulse as it happened on a station: stamped there with the station's monotonic
// tick, its wall clock to the millisecond, its id and its own sequence number. A
// station's sequence numbers start at 1 and have no gaps, whatever their kind.
struct Impulse {
    static constexpr int kVersion = 1;

    QString eventId;
    QString stationId;
    StationRole role = StationRole::Zentrale;
    std::int64_t seq = 0;
    ImpulseKind kind = ImpulseKind::Start;
    std::int64_t tick = 0;   // the station's monotonic milliseconds
    std::int64_t wallMs = 0; // the station's wall clock, ms since the epoch (UTC)
    std::optional<int> nr;   // the car started; for a correction the car concerned

    CorrectionOp op = CorrectionOp::None;
    std::optional<int> otherNr; // swap: the second car
    QString refStation;         // assign: the finish meant
    std::int64_t refSeq = 0;

    bool operator==(const Impulse&) const = default;
};

// A peer's answer that it has journaled an impulse (or had it already).
struct Ack {
    QString eventId;
    QString fromStation; // who acknowledges
    QString station;     // whose impulse
    std::int64_t seq = 0;
};

// One leg of the clock exchange. A request carries t1 (the requester's clock when it
// sent); the answer adds t2 (the peer's clock on receipt) and t3 (when it answered).
// All in microseconds since the epoch of each side's own wall clock.
struct ClockMessage {
    QString eventId;
    QString fromStation;
    QString toStation; // empty in a request: every station answers
    bool answer = false;
    std::int64_t t1 = 0;
    std::int64_t t2 = 0;
    std::int64_t t3 = 0;
};

template <typename T> struct Parsed {
    std::optional<T> value;
    QString reason; // why it was rejected; empty when accepted
};

QByteArray EncodeImpulse(const Impulse& impulse);
QByteArray EncodeAck(const Ack& ack);
QByteArray EncodeClock(const ClockMessage& message);

// Strict readers: every field present with its type, nothing unknown, the format's
// version and the expected event; otherwise rejected with a reason in German.
Parsed<Impulse> ParseImpulse(const QByteArray& payload, const QString& eventId);
Parsed<Ack> ParseAck(const QByteArray& payload, const QString& eventId);
Parsed<ClockMessage> ParseClock(const QByteArray& payload, const QString& eventId);

// Station and event ids travel in topic names: letters, digits, '-' and '_' only.
bool IsValidId(const QString& id);

} // namespace station

Q_DECLARE_METATYPE(station::Impulse)
