#include "station/RunPairing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <vector>

using namespace Qt::StringLiterals;
using namespace station;

namespace {

// A race seen from the finish station ("ziel"): starts come from "start".
const QString kStart = u"start"_s;
const QString kZiel = u"ziel"_s;

Impulse Start(std::int64_t seq, int nr, std::int64_t wallMs) {
    Impulse impulse;
    impulse.eventId = u"e"_s;
    impulse.stationId = kStart;
    impulse.role = StationRole::Start;
    impulse.seq = seq;
    impulse.kind = ImpulseKind::Start;
    impulse.nr = nr;
    impulse.wallMs = wallMs;
    return impulse;
}

Impulse Stop(std::int64_t seq, std::int64_t wallMs) {
    Impulse impulse;
    impulse.eventId = u"e"_s;
    impulse.stationId = kZiel;
    impulse.role = StationRole::Ziel;
    impulse.seq = seq;
    impulse.kind = ImpulseKind::Stop;
    impulse.wallMs = wallMs;
    return impulse;
}

Impulse Swap(const QString& station, std::int64_t seq, int nr, int otherNr) {
    Impulse impulse = Stop(seq, 0);
    impulse.stationId = station;
    impulse.kind = ImpulseKind::Correction;
    impulse.op = CorrectionOp::Swap;
    impulse.nr = nr;
    impulse.otherNr = otherNr;
    return impulse;
}

Impulse Discard(const QString& station, std::int64_t seq, std::int64_t finishSeq) {
    Impulse impulse = Stop(seq, 0);
    impulse.stationId = station;
    impulse.kind = ImpulseKind::Correction;
    impulse.op = CorrectionOp::Discard;
    impulse.refStation = kZiel;
    impulse.refSeq = finishSeq;
    return impulse;
}

Impulse Assign(const QString& station, std::int64_t seq, std::int64_t finishSeq, int nr) {
    Impulse impulse = Stop(seq, 0);
    impulse.stationId = station;
    impulse.kind = ImpulseKind::Correction;
    impulse.op = CorrectionOp::Assign;
    impulse.refStation = kZiel;
    impulse.refSeq = finishSeq;
    impulse.nr = nr;
    return impulse;
}

OffsetEstimate Known(double offsetMs, double errorMs = 0.2) {
    return {true, false, offsetMs, errorMs, 8};
}

OffsetEstimate Stale(double offsetMs) {
    return {false, true, offsetMs, 0.2, 8};
}

// nr -> time in ms of every finished car.
std::map<int, double> Times(const RunPairing& pairing) {
    std::map<int, double> times;
    for (const PairedRun& run : pairing.Runs()) {
        if (run.timeMs) {
            times[run.nr] = *run.timeMs;
        }
    }
    return times;
}

} // namespace

TEST(RunPairing, PairsFinishesWithCarsOnCourseInStartOrder) {
    struct Case {
        const char* name;
        std::vector<Impulse> arrivals;
        std::map<int, double> times;
        std::size_t held;
    };
    const Case cases[] = {
        {"in order",
         {Start(1, 7, 1000), Start(2, 8, 3000), Stop(1, 61000), Stop(2, 64500)},
         {{7, 60000}, {8, 61500}},
         0},
        // The finish stops the first car on course even if a later car is faster: the
        // operator corrects an overtaking by hand.
        {"first car on course",
         {Start(1, 7, 1000), Start(2, 8, 3000), Stop(1, 50000)},
         {{7, 49000}},
         0},
        {"finish before its start arrives is held", {Stop(1, 61000)}, {}, 1},
        {"held finish is paired once its start arrives",
         {Stop(1, 61000), Start(1, 7, 1000)},
         {{7, 60000}},
         0},
        // Start 2 is still on its way: the finish must not take car 9 instead of car 8.
        {"a gap in the starts holds the finish",
         {Start(1, 7, 1000), Stop(1, 61000), Start(3, 9, 5000), Stop(2, 62000)},
         {{7, 60000}},
         1},
        {"the gap filled",
         {Start(1, 7, 1000), Stop(1, 61000), Start(3, 9, 5000), Stop(2, 62000), Start(2, 8, 3000)},
         {{7, 60000}, {8, 59000}},
         0},
        // Finish 2 is missing: finish 3 must wait rather than stop the car finish 2 stopped.
        {"a gap in the finishes holds the later ones",
         {Start(1, 7, 1000), Start(2, 8, 3000), Stop(1, 61000), Stop(3, 65000)},
         {{7, 60000}},
         1},
        // A finish that happened before the first car on course started belongs to no car
        // yet (its start is still under way); it does not stop the next car.
        {"a finish older than every car on course waits",
         {Start(1, 7, 1000), Stop(1, 61000), Stop(2, 62000), Start(2, 8, 63000)},
         {{7, 60000}},
         1},
    };
    for (const Case& c : cases) {
        RunPairing pairing(kZiel);
        pairing.SetOffset(kStart, Known(0));
        for (const Impulse& impulse : c.arrivals) {
            pairing.Add(impulse);
        }
        EXPECT_EQ(Times(pairing), c.times) << c.name;
        EXPECT_EQ(pairing.HeldFinishes().size(), c.held) << c.name;
    }
}

TEST(RunPairing, TheSameImpulsesInAnyOrderGiveTheSameRace) {
    std::vector<Impulse> impulses;
    std::map<int, double> truth;
    std::int64_t finish = 0;
    for (int i = 0; i < 12; ++i) {
        const std::int64_t start = 1000 + i * 2500;
        finish = std::max(finish + 300, start + 40000 + (i * 7919) % 9000);
        impulses.push_back(Start(i + 1, 100 + i, start));
        impulses.push_back(Stop(i + 1, finish));
        truth[100 + i] = static_cast<double>(finish - start);
    }
    std::mt19937 random(7);
    for (int round = 0; round < 50; ++round) {
        std::shuffle(impulses.begin(), impulses.end(), random);
        RunPairing pairing(kZiel);
        pairing.SetOffset(kStart, Known(0));
        for (const Impulse& impulse : impulses) {
            pairing.Add(impulse);
        }
        // Resent copies are not counted again.
        for (const Impulse& impulse : impulses) {
            EXPECT_FALSE(pairing.Add(impulse));
        }
        ASSERT_EQ(Times(pairing), truth) << "round " << round;
        ASSERT_TRUE(pairing.HeldFinishes().empty());
    }
}

TEST(RunPairing, OperatorCorrectionsChangeThePairing) {
    struct Case {
        const char* name;
        std::vector<Impulse> arrivals;
        std::map<int, double> times;
    };
    const std::vector<Impulse> race{Start(1, 7, 1000), Start(2, 8, 3000), Start(3, 9, 5000),
                                    Stop(1, 61000), Stop(2, 62000)};
    const auto with = [&race](std::vector<Impulse> more) {
        std::vector<Impulse> all = race;
        all.insert(all.end(), more.begin(), more.end());
        return all;
    };
    const Case cases[] = {
        {"automatic", race, {{7, 60000}, {8, 59000}}},
        {"car 8 overtook car 7: swap", with({Swap(kZiel, 3, 7, 8)}), {{7, 61000}, {8, 58000}}},
        // The first finish was car 9's; car 7 is still on course and the next finish is
        // its own.
        {"assign the first finish to car 9",
         with({Assign(kStart, 4, 1, 9)}),
         {{9, 56000}, {7, 61000}}},
        {"a correction made on the start station counts as well",
         with({Swap(kStart, 4, 7, 8)}),
         {{7, 61000}, {8, 58000}}},
        // A marshal crossed the beam: the finish that stopped car 7 is no finish, so
        // car 7 is stopped by the next one and car 8 by the one after.
        {"a discarded finish stops no car",
         with({Stop(3, 63000), Discard(kZiel, 4, 1)}),
         {{7, 61000}, {8, 60000}}},
        {"an assignment waits for the car's start",
         {Start(1, 7, 1000), Stop(1, 61000), Assign(kStart, 2, 1, 9)},
         {}},
    };
    for (const Case& c : cases) {
        RunPairing pairing(kZiel);
        pairing.SetOffset(kStart, Known(0));
        for (const Impulse& impulse : c.arrivals) {
            pairing.Add(impulse);
        }
        EXPECT_EQ(Times(pairing), c.times) << c.name;
    }
}

TEST(RunPairing, CorrectsTheClockOffsetAndFlagsDoubtfulTimes) {
    struct Case {
        const char* name;
        std::optional<OffsetEstimate> startOffset; // start's clock minus ours
        double timeMs;
        bool flagged;
        const char* reasonPart;
    };
    // Truth: 60000 ms; the start clock runs 250 ms ahead of the finish station's.
    const Case cases[] = {
        {"unknown offset: raw and flagged", std::nullopt, 59750, true, "unbekannt"},
        {"known offset beyond the tolerance: corrected and flagged", Known(250), 60000, true,
         "weicht"},
        {"known offset within the tolerance", Known(4.5), 59754.5, false, ""},
        {"an offset known only roughly", Known(3, 12), 59753, true, "ungenau"},
        {"an offset gone stale: still corrected, but marked", Stale(250), 60000, true, "veraltet"},
    };
    for (const Case& c : cases) {
        RunPairing pairing(kZiel, 5.0);
        if (c.startOffset) {
            pairing.SetOffset(kStart, *c.startOffset);
        }
        pairing.Add(Start(1, 7, 1250));
        pairing.Add(Stop(1, 61000));
        ASSERT_EQ(pairing.Runs().size(), 1u);
        const PairedRun& run = pairing.Runs().front();
        ASSERT_TRUE(run.timeMs) << c.name;
        EXPECT_NEAR(*run.timeMs, c.timeMs, 1e-9) << c.name;
        EXPECT_EQ(run.flagged, c.flagged) << c.name;
        EXPECT_TRUE(run.flagReason.contains(QString::fromUtf8(c.reasonPart)))
            << c.name << ": " << run.flagReason.toStdString();
    }
}

TEST(RunPairing, ARunTimedOnOneStationIsNeverFlagged) {
    RunPairing pairing(u"zentrale"_s, 5.0);
    Impulse start = Start(1, 3, 1000);
    Impulse stop = Stop(2, 31000);
    start.stationId = stop.stationId = u"zentrale"_s;
    pairing.Add(start);
    pairing.Add(stop);
    ASSERT_EQ(pairing.Runs().size(), 1u);
    EXPECT_FALSE(pairing.Runs().front().flagged);
    EXPECT_EQ(pairing.Runs().front().timeMs, 30000.0);
}
