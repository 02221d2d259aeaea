/*
 * Converts impulses, acknowledgements and clock messages to compact JSON and back. Every message
 * starts with the same header of format version, event id and type, written by Header and checked
 * by Reader's constructor and ExpectType. Each Parse function pulls its fields through one Reader
 * in a fixed order. The first fault is kept and later accessors still run, so a parser reads
 * straight on and tests ok() once at the end. RejectUnknown has to come last, because a key counts
 * as known only once an accessor has asked for it.
 */
#include "Impulse.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <cmath>

using namespace Qt::StringLiterals;

namespace station {

namespace {

// These are the wire names, in lower case; KindFromName maps them back and matches case exactly.
QString KindName(ImpulseKind kind) {
    switch (kind) {
    case ImpulseKind::Start:
        return u"start"_s;
    case ImpulseKind::Stop:
        return u"stop"_s;
    case ImpulseKind::Correction:
        return u"correction"_s;
    }
    return {};
}

std::optional<ImpulseKind> KindFromName(const QString& name) {
    if (name == u"start"_s) {
        return ImpulseKind::Start;
    }
    if (name == u"stop"_s) {
        return ImpulseKind::Stop;
    }
    if (name == u"correction"_s) {
        return ImpulseKind::Correction;
    }
    return std::nullopt;
}

// None has no wire name and maps to an empty string.
QString OpName(CorrectionOp op) {
    switch (op) {
    case CorrectionOp::Swap:
        return u"swap"_s;
    case CorrectionOp::Assign:
        return u"assign"_s;
    case CorrectionOp::Discard:
        return u"discard"_s;
    case CorrectionOp::None:
        break;
    }
    return {};
}

// JSON numbers are doubles: integers are exact up to 2^53, far beyond any ms or us count
// this program writes.
constexpr double kMaxExactInteger = 9007199254740992.0;

// Reads the fields of one message, remembering the first fault.
class Reader {
public:
    // The header is checked in order: a valid JSON object, then version, then event. If the text
    // is not an object, object_ stays empty and every later accessor only reports the first
    // reason.
    Reader(const QByteArray& payload, const QString& eventId) {
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(payload, &error);
        if (error.error != QJsonParseError::NoError || !doc.isObject()) {
            Fail(u"kein JSON-Objekt"_s);
            return;
        }
        object_ = doc.object();
        const auto version = Integer(u"v"_s);
        // The ok() guard makes a missing "v" report as missing rather than as an unknown version
        // 0.
        if (ok() && version != Impulse::kVersion) {
            Fail(u"Version %1 unbekannt"_s.arg(version));
        }
        const QString event = Id(u"event"_s);
        if (ok() && event != eventId) {
            Fail(u"andere Veranstaltung \"%1\""_s.arg(event));
        }
    }

    bool ok() const { return reason_.isEmpty(); }
    const QString& reason() const { return reason_; }
    // Only the first reason is kept, so the message names the earliest fault in parse order.
    void Fail(const QString& reason) {
        if (reason_.isEmpty()) {
            reason_ = reason;
        }
    }

    // Has does not mark the key as used: a field tested with Has must also be read, or
    // RejectUnknown reports it.
    bool Has(const QString& key) const { return object_.contains(key); }

    // Accepts a JSON number with a whole value within plus or minus 2^53 and at least min. For
    // example, 3.0 gives 3, while 2.5, 1e17 or a string all fail. Every failure returns 0.
    std::int64_t Integer(const QString& key, std::int64_t min = INT64_MIN) {
        used_.insert(key);
        const QJsonValue value = object_.value(key);
        if (!value.isDouble()) {
            Fail(u"Feld \"%1\" fehlt oder ist keine Zahl"_s.arg(key));
            return 0;
        }
        const double number = value.toDouble();
        if (std::trunc(number) != number || std::fabs(number) > kMaxExactInteger) {
            Fail(u"Feld \"%1\" ist keine ganze Zahl"_s.arg(key));
            return 0;
        }
        const auto integer = static_cast<std::int64_t>(number);
        if (integer < min) {
            Fail(u"Feld \"%1\" ist zu klein"_s.arg(key));
            return 0;
        }
        return integer;
    }

    QString Text(const QString& key) {
        used_.insert(key);
        const QJsonValue value = object_.value(key);
        if (!value.isString()) {
            Fail(u"Feld \"%1\" fehlt oder ist kein Text"_s.arg(key));
            return {};
        }
        return value.toString();
    }

    QString Id(const QString& key) {
        const QString text = Text(key);
        // The id is only checked when the text was read, so a missing field is reported as
        // missing, not as invalid.
        if (ok() && !IsValidId(text)) {
            Fail(u"Feld \"%1\" ist keine gültige Kennung"_s.arg(key));
        }
        return text;
    }

    bool Bool(const QString& key) {
        used_.insert(key);
        const QJsonValue value = object_.value(key);
        if (!value.isBool()) {
            Fail(u"Feld \"%1\" fehlt oder ist kein Wahrheitswert"_s.arg(key));
            return false;
        }
        return value.toBool();
    }

    // Fields nobody asked for mean a format this program does not know.
    void RejectUnknown() {
        // Only the first unused key is reported; QJsonObject iterates its keys in sorted order.
        for (auto it = object_.begin(); it != object_.end(); ++it) {
            if (!used_.contains(it.key())) {
                Fail(u"unbekanntes Feld \"%1\""_s.arg(it.key()));
                return;
            }
        }
    }

private:
    QJsonObject object_;
    QSet<QString> used_{u"v"_s, u"event"_s};
    QString reason_;
};

QByteArray Compact(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QJsonObject Header(const QString& eventId, const QString& type) {
    return QJsonObject{{u"v"_s, Impulse::kVersion}, {u"event"_s, eventId}, {u"type"_s, type}};
}

// A message of another type fails and the reason names both types, e.g. "ack" read where "impulse"
// was expected.
void ExpectType(Reader& reader, const QString& type) {
    const QString actual = reader.Text(u"type"_s);
    if (reader.ok() && actual != type) {
        reader.Fail(u"Nachrichtentyp \"%1\" statt \"%2\""_s.arg(actual, type));
    }
}

constexpr int kMaxNr = 1000000;

// Car numbers must lie in 0..1000000: -1 fails as too small, 1000001 as too large.
std::optional<int> Nr(Reader& reader, const QString& key) {
    const auto value = reader.Integer(key, 0);
    if (reader.ok() && value > kMaxNr) {
        reader.Fail(u"Feld \"%1\" ist zu groß"_s.arg(key));
    }
    return static_cast<int>(value);
}

} // namespace

QString RoleName(StationRole role) {
    switch (role) {
    case StationRole::Zentrale:
        return u"Zentrale"_s;
    case StationRole::Start:
        return u"Start"_s;
    case StationRole::Ziel:
        return u"Ziel"_s;
    }
    return {};
}

std::optional<StationRole> RoleFromName(const QString& name) {
    for (const auto role : {StationRole::Zentrale, StationRole::Start, StationRole::Ziel}) {
        // Matching ignores case, so "ziel" and "ZIEL" both give Ziel; RoleName always writes the
        // capitalised form.
        if (name.compare(RoleName(role), Qt::CaseInsensitive) == 0) {
            return role;
        }
    }
    return std::nullopt;
}

bool IsValidId(const QString& id) {
    // The pattern is compiled once and allows 1 to 64 ASCII letters, digits, '_' or '-'; "Zürich"
    // and "" are rejected.
    static const QRegularExpression pattern(u"^[A-Za-z0-9_-]{1,64}$"_s);
    return pattern.match(id).hasMatch();
}

QByteArray EncodeImpulse(const Impulse& impulse) {
    QJsonObject object = Header(impulse.eventId, u"impulse"_s);
    object.insert(u"station"_s, impulse.stationId);
    object.insert(u"role"_s, RoleName(impulse.role));
    object.insert(u"seq"_s, static_cast<qint64>(impulse.seq));
    object.insert(u"kind"_s, KindName(impulse.kind));
    object.insert(u"tick"_s, static_cast<qint64>(impulse.tick));
    object.insert(u"wall"_s, static_cast<qint64>(impulse.wallMs));
    // nr is written only when set; ParseImpulse uses its presence to tell the impulse kinds apart.
    if (impulse.nr) {
        object.insert(u"nr"_s, *impulse.nr);
    }
    if (impulse.kind == ImpulseKind::Correction) {
        object.insert(u"op"_s, OpName(impulse.op));
        if (impulse.otherNr) {
            object.insert(u"nr2"_s, *impulse.otherNr);
        }
        // Only Assign and Discard carry a reference to a finish; Swap names two cars instead.
        if (impulse.op == CorrectionOp::Assign || impulse.op == CorrectionOp::Discard) {
            object.insert(u"ref_station"_s, impulse.refStation);
            object.insert(u"ref_seq"_s, static_cast<qint64>(impulse.refSeq));
        }
    }
    return Compact(object);
}

Parsed<Impulse> ParseImpulse(const QByteArray& payload, const QString& eventId) {
    Reader reader(payload, eventId);
    ExpectType(reader, u"impulse"_s);
    Impulse impulse;
    // The event id comes from the argument, which the Reader has already checked against the
    // payload's "event".
    impulse.eventId = eventId;
    impulse.stationId = reader.Id(u"station"_s);
    const auto role = RoleFromName(reader.Text(u"role"_s));
    if (reader.ok() && !role) {
        reader.Fail(u"unbekannte Rolle"_s);
    }
    // The value_or fallbacks only fill the struct when parsing has already failed, and that result
    // is discarded.
    impulse.role = role.value_or(StationRole::Zentrale);
    // seq must be at least 1 and wall at least 0; tick is read without a lower bound.
    impulse.seq = reader.Integer(u"seq"_s, 1);
    const auto kind = KindFromName(reader.Text(u"kind"_s));
    if (reader.ok() && !kind) {
        reader.Fail(u"unbekannte Art"_s);
    }
    impulse.kind = kind.value_or(ImpulseKind::Start);
    impulse.tick = reader.Integer(u"tick"_s);
    impulse.wallMs = reader.Integer(u"wall"_s, 0);
    if (reader.Has(u"nr"_s)) {
        impulse.nr = Nr(reader, u"nr"_s);
    }
    // Start requires a car number and Stop must not carry one; for a correction, the op decides
    // whether nr is needed.
    if (impulse.kind == ImpulseKind::Start && !impulse.nr) {
        reader.Fail(u"Start ohne Startnummer"_s);
    }
    if (impulse.kind == ImpulseKind::Stop && impulse.nr) {
        reader.Fail(u"Ziel mit Startnummer"_s);
    }
    if (impulse.kind == ImpulseKind::Correction) {
        const QString op = reader.Text(u"op"_s);
        if (op == u"swap"_s) {
            impulse.op = CorrectionOp::Swap;
            impulse.otherNr = Nr(reader, u"nr2"_s);
            // Example: nr 7 with nr2 7 is rejected, as is a swap without nr.
            if (reader.ok() && (!impulse.nr || impulse.nr == impulse.otherNr)) {
                reader.Fail(u"Tausch braucht zwei verschiedene Startnummern"_s);
            }
        } else if (op == u"assign"_s) {
            impulse.op = CorrectionOp::Assign;
            impulse.refStation = reader.Id(u"ref_station"_s);
            impulse.refSeq = reader.Integer(u"ref_seq"_s, 1);
            if (reader.ok() && !impulse.nr) {
                reader.Fail(u"Zuordnung ohne Startnummer"_s);
            }
        } else if (op == u"discard"_s) {
            impulse.op = CorrectionOp::Discard;
            impulse.refStation = reader.Id(u"ref_station"_s);
            impulse.refSeq = reader.Integer(u"ref_seq"_s, 1);
            if (reader.ok() && impulse.nr) {
                reader.Fail(u"Verwerfen mit Startnummer"_s);
            }
        } else if (reader.ok()) {
            reader.Fail(u"unbekannte Korrektur \"%1\""_s.arg(op));
        }
    }
    // Runs after every accessor, so that only keys never asked for are reported as unknown.
    reader.RejectUnknown();
    if (!reader.ok()) {
        return {std::nullopt, reader.reason()};
    }
    return {impulse, {}};
}

QByteArray EncodeAck(const Ack& ack) {
    QJsonObject object = Header(ack.eventId, u"ack"_s);
    object.insert(u"from"_s, ack.fromStation);
    object.insert(u"station"_s, ack.station);
    object.insert(u"seq"_s, static_cast<qint64>(ack.seq));
    return Compact(object);
}

Parsed<Ack> ParseAck(const QByteArray& payload, const QString& eventId) {
    Reader reader(payload, eventId);
    ExpectType(reader, u"ack"_s);
    Ack ack;
    ack.eventId = eventId;
    ack.fromStation = reader.Id(u"from"_s);
    ack.station = reader.Id(u"station"_s);
    // seq must be at least 1, as for the impulse being acknowledged.
    ack.seq = reader.Integer(u"seq"_s, 1);
    reader.RejectUnknown();
    if (!reader.ok()) {
        return {std::nullopt, reader.reason()};
    }
    return {ack, {}};
}

QByteArray EncodeClock(const ClockMessage& message) {
    QJsonObject object = Header(message.eventId, u"clock"_s);
    object.insert(u"from"_s, message.fromStation);
    object.insert(u"t1"_s, static_cast<qint64>(message.t1));
    if (message.answer) {
        object.insert(u"to"_s, message.toStation);
        object.insert(u"t2"_s, static_cast<qint64>(message.t2));
        object.insert(u"t3"_s, static_cast<qint64>(message.t3));
    }
    return Compact(object);
}

Parsed<ClockMessage> ParseClock(const QByteArray& payload, const QString& eventId) {
    Reader reader(payload, eventId);
    ExpectType(reader, u"clock"_s);
    ClockMessage message;
    message.eventId = eventId;
    message.fromStation = reader.Id(u"from"_s);
    message.t1 = reader.Integer(u"t1"_s, 0);
    // Any of t2, t3 or to marks an answer, and then all three are required: a message with only
    // "to" fails because t2 is missing.
    message.answer = reader.Has(u"t2"_s) || reader.Has(u"t3"_s) || reader.Has(u"to"_s);
    if (message.answer) {
        message.toStation = reader.Id(u"to"_s);
        message.t2 = reader.Integer(u"t2"_s, 0);
        message.t3 = reader.Integer(u"t3"_s, 0);
        // The peer cannot answer before it received the request. For example, t2 1000 with t3 900
        // is rejected, which keeps ClockSample's peer leg non-negative.
        if (reader.ok() && message.t3 < message.t2) {
            reader.Fail(u"Antwort vor dem Empfang"_s);
        }
    }
    reader.RejectUnknown();
    if (!reader.ok()) {
        return {std::nullopt, reader.reason()};
    }
    return {message, {}};
}

} // namespace station
