/*
 * Tests the JSON wire format of impulses, acks and clock messages. Each encoder's output must
 * parse back to an equal value, and each parser must refuse malformed, foreign or contradictory
 * payloads and give a reason. Make builds a common base impulse that each test adapts to the kind
 * it needs. The rejection cases edit the text of one good encoding, so each case differs from an
 * accepted payload in exactly one place.
 */
#include "station/Impulse.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace station;

namespace {

// Fills the fields shared by all kinds. wallMs needs more than 32 bits, so the round trip also
// checks that large millisecond times keep every digit.
Impulse Make(ImpulseKind kind) {
    Impulse impulse;
    impulse.eventId = u"bergrennen-2026"_s;
    impulse.stationId = u"ziel"_s;
    impulse.role = StationRole::Ziel;
    impulse.seq = 42;
    impulse.kind = kind;
    impulse.tick = -2147483000; // a tick past the 32-bit wrap stays negative
    impulse.wallMs = 1781700000123;
    return impulse;
}

} // namespace

// One impulse per kind and per correction op, each with only the fields that op uses: Swap names
// two cars, Assign names a car and a referenced impulse, Discard names only the reference.
// EXPECT_EQ uses Impulse's equality, so every field must survive, unset ones included.
TEST(ImpulseFormat, EveryKindSurvivesTheRoundTrip) {
    Impulse start = Make(ImpulseKind::Start);
    start.role = StationRole::Start;
    start.nr = 17;
    Impulse stop = Make(ImpulseKind::Stop);
    Impulse swap = Make(ImpulseKind::Correction);
    swap.op = CorrectionOp::Swap;
    swap.nr = 3;
    swap.otherNr = 4;
    Impulse assign = Make(ImpulseKind::Correction);
    assign.op = CorrectionOp::Assign;
    assign.nr = 9;
    assign.refStation = u"ziel"_s;
    assign.refSeq = 7;
    Impulse discard = Make(ImpulseKind::Correction);
    discard.op = CorrectionOp::Discard;
    discard.refStation = u"ziel"_s;
    discard.refSeq = 8;
    for (const Impulse& impulse : {start, stop, swap, assign, discard}) {
        // Parsed with the impulse's own event id, because a payload for another event is refused.
        const auto parsed = ParseImpulse(EncodeImpulse(impulse), impulse.eventId);
        ASSERT_TRUE(parsed.value) << parsed.reason.toStdString();
        EXPECT_EQ(*parsed.value, impulse) << EncodeImpulse(impulse).toStdString();
    }
}

TEST(ImpulseFormat, RejectsWhatItDoesNotKnowWithAReason) {
    // A start for car 5 is the base that every rejection case edits. The ASSERT shows the base
    // itself parses, so each failure below comes from the edit alone.
    const QByteArray good = EncodeImpulse([] {
        Impulse i = Make(ImpulseKind::Start);
        i.nr = 5;
        return i;
    }());
    ASSERT_TRUE(ParseImpulse(good, u"bergrennen-2026"_s).value);
    struct Case {
        const char* name;
        QByteArray payload;
        const char* reasonPart;
    };
    // Replaces only the first occurrence of `from` in a copy of the good payload. The EXPECT_GE
    // flags a fragment the encoder does not write, which would mean the case no longer changes
    // what its name says.
    const auto edit = [&good](const char* from, const char* to) {
        QByteArray copy = good;
        const qsizetype at = copy.indexOf(from);
        EXPECT_GE(at, 0) << from;
        return copy.replace(at, qstrlen(from), to);
    };
    // Edits that delete a field also take its trailing comma, so the JSON stays valid and only the
    // missing field is at fault. Reasons are matched by a fragment such as "seq" or "Version", not
    // by their full text.
    const Case cases[] = {
        {"not JSON", "start 5", "JSON"},
        {"an array", "[1,2]", "JSON"},
        {"another event", edit("\"event\":\"bergrennen-2026\"", "\"event\":\"slalom\""),
         "andere Veranstaltung"},
        {"a newer version", edit("\"v\":1", "\"v\":2"), "Version"},
        {"an unknown field", edit("{", "{\"extra\":1,"), "unbekanntes Feld"},
        {"no sequence number", edit("\"seq\":42,", ""), "seq"},
        {"sequence number zero", edit("\"seq\":42", "\"seq\":0"), "seq"},
        {"a fractional wall time", edit("\"wall\":1781700000123", "\"wall\":1781700000123.5"),
         "ganze Zahl"},
        {"a number as text", edit("\"nr\":5", "\"nr\":\"5\""), "nr"},
        {"a start without its car", edit("\"nr\":5,", ""), "Startnummer"},
        {"an unknown kind", edit("\"kind\":\"start\"", "\"kind\":\"lap\""), "Art"},
        {"an unknown role", edit("\"role\":\"Ziel\"", "\"role\":\"Boxen\""), "Rolle"},
        {"a station id unfit for a topic", edit("\"station\":\"ziel\"", "\"station\":\"a/#\""),
         "Kennung"},
        {"an impulse from the ack channel", edit("\"type\":\"impulse\"", "\"type\":\"ack\""),
         "Nachrichtentyp"},
    };
    for (const Case& c : cases) {
        const auto parsed = ParseImpulse(c.payload, u"bergrennen-2026"_s);
        EXPECT_FALSE(parsed.value) << c.name;
        EXPECT_TRUE(parsed.reason.contains(QString::fromUtf8(c.reasonPart)))
            << c.name << ": " << parsed.reason.toStdString();
    }
}

// Each payload is valid JSON but breaks a rule of its op: a car swapped with itself, an assign
// without a car, a discard that names a car, and a stop that names a car.
TEST(ImpulseFormat, CorrectionsNeedTheirCars) {
    Impulse swap = Make(ImpulseKind::Correction);
    swap.op = CorrectionOp::Swap;
    swap.nr = 3;
    swap.otherNr = 3;
    EXPECT_FALSE(ParseImpulse(EncodeImpulse(swap), swap.eventId).value);
    Impulse assign = Make(ImpulseKind::Correction);
    assign.op = CorrectionOp::Assign;
    assign.refStation = u"ziel"_s;
    assign.refSeq = 2;
    EXPECT_FALSE(ParseImpulse(EncodeImpulse(assign), assign.eventId).value);
    Impulse discard = Make(ImpulseKind::Correction);
    discard.op = CorrectionOp::Discard;
    discard.refStation = u"ziel"_s;
    discard.refSeq = 2;
    discard.nr = 5; // a discarded finish belongs to no car
    EXPECT_FALSE(ParseImpulse(EncodeImpulse(discard), discard.eventId).value);
    Impulse stop = Make(ImpulseKind::Stop);
    stop.nr = 4; // a finish cannot know its car
    EXPECT_FALSE(ParseImpulse(EncodeImpulse(stop), stop.eventId).value);
}

// Acks and clock messages are also refused for another event. A clock answer whose t3 comes before
// its t2 is refused, and the clock parser refuses an impulse payload even when the event matches.
TEST(ImpulseFormat, AcksAndClockMessagesAreCheckedAsStrictly) {
    const Ack ack{u"e1"_s, u"ziel"_s, u"start"_s, 8};
    const auto parsedAck = ParseAck(EncodeAck(ack), u"e1"_s);
    ASSERT_TRUE(parsedAck.value);
    EXPECT_EQ(parsedAck.value->seq, 8);
    EXPECT_EQ(parsedAck.value->fromStation, u"ziel"_s);
    EXPECT_FALSE(ParseAck(EncodeAck(ack), u"e2"_s).value);

    // The last three numbers are t1, t2 and t3. Here t3 = 360 follows t2 = 350; setting t3 to 300
    // makes the answer come before the receipt.
    ClockMessage answer{u"e1"_s, u"start"_s, u"ziel"_s, true, 100, 350, 360};
    const auto parsedClock = ParseClock(EncodeClock(answer), u"e1"_s);
    ASSERT_TRUE(parsedClock.value);
    EXPECT_TRUE(parsedClock.value->answer);
    EXPECT_EQ(parsedClock.value->t3, 360);
    answer.t3 = 300; // answered before it was received
    EXPECT_FALSE(ParseClock(EncodeClock(answer), u"e1"_s).value);
    // An impulse is not a clock message.
    EXPECT_FALSE(ParseClock(EncodeImpulse(Make(ImpulseKind::Stop)), u"bergrennen-2026"_s).value);
}
