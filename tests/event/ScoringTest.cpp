/*
 * Tests how an event is scored: penalty sums, overall and per-run rankings, class lists, the rule
 * text and protocol time text. Small builders make entries, runs and crews. Fixed events feed
 * OverallResult, RunResult and ClassNames, and Summary turns each result into one string per row,
 * so a whole ranking is compared in one assertion. Every expected total below can be traced by
 * hand from the times and penalty counts given. The last ranking test checks the ordering and
 * shared-place rules on a thousand random crews.
 */
#include "event/Scoring.h"

#include <QStringList>
#include <gtest/gtest.h>
#include <limits>
#include <random>

using namespace Qt::Literals::StringLiterals;
using event::Counting;
using event::MissingRun;
using event::RunStatus;
using event::TieBreak;

namespace {

// Builds a finished entry with a raw time and the status left at the RunEntry default.
// penaltyCounts holds one count per penalty kind of the rules, matched by position.
event::RunEntry Timed(const QString& nr, std::int32_t ms, std::vector<int> penalties = {}) {
    event::RunEntry e;
    e.nr = nr;
    e.rawMs = ms;
    e.penaltyCounts = std::move(penalties);
    return e;
}

// Builds an entry with a status but no raw time, so it never yields a total. Penalty counts can
// still be given, to check that they are shown without making a time.
event::RunEntry Ended(const QString& nr, RunStatus status, std::vector<int> penalties = {}) {
    event::RunEntry e;
    e.nr = nr;
    e.status = status;
    e.penaltyCounts = std::move(penalties);
    return e;
}

// Names the run through RunName with its index, as every scored run here is named.
event::Run Scored(int index, std::vector<event::RunEntry> entries) {
    return {event::RunName(event::RunKind::Scored, index), event::RunKind::Scored,
            std::move(entries)};
}

event::Run Training(std::vector<event::RunEntry> entries) {
    return {u"Training"_s, event::RunKind::Training, std::move(entries)};
}

// Driver and car are derived from the Nr., so a row's crew field can be checked as "Fahrer 3". The
// class defaults to A.
event::Crew CrewOf(const QString& nr, const QString& className = u"A"_s) {
    return {nr, u"Fahrer "_s + nr, u"Auto "_s + nr, className};
}

// A result in one line per row: "place nr total" or "- nr note".
QStringList Summary(const event::Result& result) {
    QStringList lines;
    for (const event::ResultRow& row : result.rows) {
        // Only a ranked row has a total. Every unranked row must carry place 0 and is written with
        // its note instead, e.g. "- 2 ausgefallen".
        if (row.totalMs) {
            lines.append(u"%1 %2 %3"_s.arg(row.place).arg(row.nr).arg(*row.totalMs));
        } else {
            EXPECT_EQ(row.place, 0) << row.nr.toStdString();
            lines.append(u"- %1 %2"_s.arg(row.nr, row.note));
        }
    }
    return lines;
}

std::string Text(const QStringList& lines) {
    return lines.join(u" | "_s).toStdString();
}

// With the default rules the first kind counts 3 s and the second 15 s, as RuleText shows, so {2,
// 1} gives 2·3000 + 15000 = 21000. Counts past the last kind are ignored. A negative count adds
// nothing, so {-4, 1} gives 15000. An overflowing product is clamped to the int32 maximum.
TEST(PenaltyMs, CountsTimesTheSecondsOfTheirKind) {
    struct Case {
        const char* name;
        std::vector<int> counts;
        std::int32_t expected;
    };
    const Case cases[] = {
        {"none", {}, 0},
        {"two cones and a gate", {2, 1}, 21000},
        {"only cones given", {1}, 3000},
        {"more counts than kinds", {0, 0, 5}, 0},
        {"a negative count is none", {-4, 1}, 15000},
        {"a huge count stays in range",
         {std::numeric_limits<int>::max(), 1},
         std::numeric_limits<std::int32_t>::max()},
    };
    // Default-constructed, so the penalty kinds are the two defaults used in the arithmetic above.
    const event::Rules rules;
    for (const Case& c : cases) {
        EXPECT_EQ(event::PenaltyMs(rules, Timed(u"1"_s, 1000, c.counts)), c.expected) << c.name;
    }
}

// Three crews, a training that would win everything and three scored runs.
event::Event CountingEvent() {
    // Training times of 1000 ms would beat every scored time, so any result that wrongly includes
    // training shows up at once. Crew 3 gets one cone in run 2: 56000 + 3000 = 59000.
    event::Event ev;
    ev.crews = {CrewOf(u"1"_s), CrewOf(u"2"_s), CrewOf(u"3"_s)};
    ev.runs = {
        Training({Timed(u"1"_s, 1000), Timed(u"2"_s, 1000), Timed(u"3"_s, 1000)}),
        Scored(1, {Timed(u"1"_s, 60000), Timed(u"2"_s, 50000), Timed(u"3"_s, 58000)}),
        Scored(2, {Timed(u"1"_s, 55000), Timed(u"2"_s, 70000), Timed(u"3"_s, 56000, {1})}),
        Scored(3, {Timed(u"1"_s, 62000), Timed(u"2"_s, 71000), Timed(u"3"_s, 57000)}),
    };
    return ev;
}

// Traced for crew 3 (58000, 59000, 57000): best run takes 57000, and the sum takes 174000. Best
// two takes 58000 + 57000 = 115000, which ties crew 1's 55000 + 60000; the tie shares place 1 and
// crew 2 follows at place 3. A bestK of 5, above the three runs held, counts all three.
TEST(OverallResult, EachCountingModeLeavesTrainingOut) {
    struct Case {
        const char* name;
        Counting counting;
        int bestK;
        QStringList expected;
        // Which scored runs of crew 3 count.
        std::vector<bool> counted3;
    };
    const Case cases[] = {
        {"best run",
         Counting::BestRun,
         0,
         {u"1 2 50000"_s, u"2 1 55000"_s, u"3 3 57000"_s},
         {false, false, true}},
        {"sum of all",
         Counting::SumAll,
         0,
         {u"1 3 174000"_s, u"2 1 177000"_s, u"3 2 191000"_s},
         {true, true, true}},
        {"best two of three",
         Counting::SumBestK,
         2,
         {u"1 1 115000"_s, u"1 3 115000"_s, u"3 2 120000"_s},
         {true, false, true}},
        {"best k above the runs held counts all",
         Counting::SumBestK,
         5,
         {u"1 3 174000"_s, u"2 1 177000"_s, u"3 2 191000"_s},
         {true, true, true}},
    };
    for (const Case& c : cases) {
        event::Event ev = CountingEvent();
        ev.rules.counting = c.counting;
        ev.rules.bestK = c.bestK;
        const event::Result result = event::OverallResult(ev, {});
        // runIndexes lists the scored runs only; index 0, the training, is never among them.
        EXPECT_EQ(result.runIndexes, (std::vector<int>{1, 2, 3})) << c.name;
        EXPECT_EQ(Summary(result), c.expected) << c.name << ": " << Text(Summary(result));
        for (const event::ResultRow& row : result.rows) {
            if (row.nr == u"3") {
                std::vector<bool> counted;
                for (const event::ResultCell& cell : row.cells) {
                    counted.push_back(cell.counted);
                }
                EXPECT_EQ(counted, c.counted3) << c.name;
                EXPECT_EQ(row.cells[1].penaltyMs, 3000);
                EXPECT_EQ(row.cells[1].totalMs, 59000);
            }
        }
    }
}

// Under NoTotal, a crew lacking a valid time in a held run loses its total, even when only the
// best run counts. LeaveOut drops such runs, so crews 2, 4 and 5 rank on run 1 alone. A
// disqualification is never left out, and SumAll still needs every run. Crew 3 shows
// disqualifiziert rather than the nicht gestartet of run 2. Crew 5, with status Ok but no time,
// reads ohne Zeit just like crew 4, which has no entry.
TEST(OverallResult, MissingOrEndedRunsByTheRules) {
    // Crew 2 failed in run 2, crew 3 was disqualified in run 1 and did not start in run 2,
    // crew 4 has no entry in run 2, crew 5 is still on course in run 2.
    event::Event ev;
    ev.crews = {CrewOf(u"1"_s), CrewOf(u"2"_s), CrewOf(u"3"_s), CrewOf(u"4"_s), CrewOf(u"5"_s)};
    ev.runs = {
        Scored(1, {Timed(u"1"_s, 60000), Timed(u"2"_s, 50000),
                   Ended(u"3"_s, RunStatus::Disqualifiziert), Timed(u"4"_s, 52000),
                   Timed(u"5"_s, 40000)}),
        Scored(2, {Timed(u"1"_s, 61000), Ended(u"2"_s, RunStatus::Ausgefallen),
                   Ended(u"3"_s, RunStatus::NichtGestartet), Ended(u"5"_s, RunStatus::Ok)}),
    };
    struct Case {
        const char* name;
        Counting counting;
        MissingRun missing;
        QStringList expected;
    };
    const Case cases[] = {
        {"no total, best run",
         Counting::BestRun,
         MissingRun::NoTotal,
         {u"1 1 60000"_s, u"- 2 ausgefallen"_s, u"- 3 disqualifiziert"_s, u"- 4 ohne Zeit"_s,
          u"- 5 ohne Zeit"_s}},
        {"no total, sum",
         Counting::SumAll,
         MissingRun::NoTotal,
         {u"1 1 121000"_s, u"- 2 ausgefallen"_s, u"- 3 disqualifiziert"_s, u"- 4 ohne Zeit"_s,
          u"- 5 ohne Zeit"_s}},
        {"left out, best run",
         Counting::BestRun,
         MissingRun::LeaveOut,
         {u"1 5 40000"_s, u"2 2 50000"_s, u"3 4 52000"_s, u"4 1 60000"_s,
          u"- 3 disqualifiziert"_s}},
        {"left out, sum needs every run",
         Counting::SumAll,
         MissingRun::LeaveOut,
         {u"1 1 121000"_s, u"- 2 ausgefallen"_s, u"- 3 disqualifiziert"_s, u"- 4 ohne Zeit"_s,
          u"- 5 ohne Zeit"_s}},
        {"left out, best one of two",
         Counting::SumBestK,
         MissingRun::LeaveOut,
         {u"1 5 40000"_s, u"2 2 50000"_s, u"3 4 52000"_s, u"4 1 60000"_s,
          u"- 3 disqualifiziert"_s}},
    };
    for (const Case& c : cases) {
        ev.rules.counting = c.counting;
        // A bestK of 1 matters only in the SumBestK case, where it then behaves like best run.
        ev.rules.bestK = 1;
        ev.rules.missingRun = c.missing;
        const QStringList got = Summary(event::OverallResult(ev, {}));
        EXPECT_EQ(got, c.expected) << c.name << ": " << Text(got);
    }
}

// A run counts only once some crew has a raw time in it. Entries with status Ok but no time, or no
// entries at all, leave it out, so the default sum totals run 1 alone. cells still holds one cell
// per scored run, with entered set only where an entry exists.
TEST(OverallResult, ARunNobodyHasDrivenYetTakesNoTotalAway) {
    event::Event ev;
    ev.crews = {CrewOf(u"1"_s), CrewOf(u"2"_s)};
    ev.runs = {Scored(1, {Timed(u"1"_s, 60000), Timed(u"2"_s, 59000)}),
               // The start list of the next run is entered, nobody has driven.
               Scored(2, {Ended(u"1"_s, RunStatus::Ok), Ended(u"2"_s, RunStatus::Ok)}),
               Scored(3, {})};
    const event::Result result = event::OverallResult(ev, {});
    EXPECT_EQ(Summary(result), (QStringList{u"1 2 59000"_s, u"2 1 60000"_s}));
    ASSERT_EQ(result.rows[0].cells.size(), 3u);
    EXPECT_TRUE(result.rows[0].cells[1].entered);
    EXPECT_FALSE(result.rows[0].cells[2].entered);

    // Once one crew has driven it, the run counts for all.
    ev.runs[1].entries[0] = Timed(u"1"_s, 58000);
    EXPECT_EQ(Summary(event::OverallResult(ev, {})),
              (QStringList{u"1 1 118000"_s, u"- 2 ohne Zeit"_s}));

    // An event without crews yields no rows. A crew with no time anywhere gets an unranked row
    // with an empty note.
    event::Event empty;
    EXPECT_TRUE(event::OverallResult(empty, {}).rows.empty());
    empty.crews = {CrewOf(u"9"_s)};
    EXPECT_EQ(Summary(event::OverallResult(empty, {})), (QStringList{u"- 9 "_s}));
}

// Without a tie break, four crews share place 1 at 120000 and crew 5 takes place 5, skipping
// places 2 to 4. With BestSingleRuns, crews 1, 2 and 4 each have a best of 59000 and a second of
// 61000, so they stay tied at place 1. Crew 3, at 60000 twice, drops to place 4.
TEST(OverallResult, TiesShareAPlaceOrGoToTheBetterSingleRuns) {
    // Sum of both runs: 1, 2, 3 and 4 all total 120 s.
    event::Event ev;
    ev.crews = {CrewOf(u"1"_s), CrewOf(u"2"_s), CrewOf(u"3"_s), CrewOf(u"4"_s), CrewOf(u"5"_s)};
    ev.runs = {
        Scored(1, {Timed(u"1"_s, 61000), Timed(u"2"_s, 59000), Timed(u"3"_s, 60000),
                   Timed(u"4"_s, 59000), Timed(u"5"_s, 50000)}),
        Scored(2, {Timed(u"1"_s, 59000), Timed(u"2"_s, 61000), Timed(u"3"_s, 60000),
                   Timed(u"4"_s, 61000), Timed(u"5"_s, 80000)}),
    };
    ev.rules.tieBreak = TieBreak::None;
    EXPECT_EQ(Summary(event::OverallResult(ev, {})),
              (QStringList{u"1 1 120000"_s, u"1 2 120000"_s, u"1 3 120000"_s, u"1 4 120000"_s,
                           u"5 5 130000"_s}));

    ev.rules.tieBreak = TieBreak::BestSingleRuns;
    EXPECT_EQ(Summary(event::OverallResult(ev, {})),
              (QStringList{u"1 1 120000"_s, u"1 2 120000"_s, u"1 4 120000"_s, u"4 3 120000"_s,
                           u"5 5 130000"_s}));

    // With the best run counting, the second best decides; a crew with a second run is
    // ahead of one without.
    ev.rules.counting = Counting::BestRun;
    // Under best run, the tie at 59000 is split by the second best run. Crew 2 has 60500, crew 1
    // has 61000, and crew 4 has none after failing. Crew 3 follows alone at 60000.
    ev.rules.missingRun = MissingRun::LeaveOut;
    ev.runs[1].entries[3] = Ended(u"4"_s, RunStatus::Ausgefallen);
    ev.runs[1].entries[1] = Timed(u"2"_s, 60500);
    EXPECT_EQ(Summary(event::OverallResult(ev, {})),
              (QStringList{u"1 5 50000"_s, u"2 2 59000"_s, u"3 1 59000"_s, u"4 4 59000"_s,
                           u"5 3 60000"_s}));
}

// Summed totals are 174000, 177000 and 191000. The leader has no gaps, the second is 3000 behind
// both the leader and the car in front, and the third is 17000 behind the leader and 14000 behind
// the car in front.
TEST(OverallResult, GapsToTheLeaderAndTheCarInFront) {
    event::Event ev = CountingEvent();
    ev.rules.counting = Counting::SumAll;
    const event::Result result = event::OverallResult(ev, {});
    ASSERT_EQ(result.rows.size(), 3u);
    EXPECT_FALSE(result.rows[0].gapToLeaderMs);
    EXPECT_FALSE(result.rows[0].gapToFrontMs);
    EXPECT_EQ(result.rows[1].gapToLeaderMs, 3000);
    EXPECT_EQ(result.rows[1].gapToFrontMs, 3000);
    EXPECT_EQ(result.rows[2].gapToLeaderMs, 17000);
    EXPECT_EQ(result.rows[2].gapToFrontMs, 14000);
}

// Two classes, a crew without a class, one with a class nobody defined and a time for a
// number missing from the start list.
event::Event ClassEvent() {
    // Order numbers, not list position, rank the classes: A is 1 and B is 2. Crew 3's " A " must
    // match A, crew 4 has no class, and crew 5's X is not defined. Nr. 99 has a time but no crew.
    event::Event ev;
    ev.classes = {{u"B"_s, 2}, {u"A"_s, 1}, {u"Leer"_s, 3}};
    ev.crews = {CrewOf(u"1"_s, u"A"_s), CrewOf(u"2"_s, u"B"_s), CrewOf(u"3"_s, u" A "_s),
                CrewOf(u"4"_s, u""_s), CrewOf(u"5"_s, u"X"_s)};
    ev.runs = {Scored(1, {Timed(u"1"_s, 60000), Timed(u"2"_s, 50000), Timed(u"3"_s, 55000),
                          Timed(u"4"_s, 45000), Timed(u"5"_s, 70000), Timed(u"99"_s, 65000)})};
    return ev;
}

// Filtering by class ranks within that class, with places starting again at 1. Nr. 99 and crew 4
// fall under ohne Klasse. A defined class with no crews and an unknown name both give no rows.
TEST(OverallResult, OneClassOrAllWithGapsWithinTheList) {
    const event::Event ev = ClassEvent();
    struct Case {
        QString className;
        QStringList expected;
    };
    const Case cases[] = {
        {{},
         {u"1 4 45000"_s, u"2 2 50000"_s, u"3 3 55000"_s, u"4 1 60000"_s, u"5 99 65000"_s,
          u"6 5 70000"_s}},
        {u"A"_s, {u"1 3 55000"_s, u"2 1 60000"_s}},
        {u"B"_s, {u"1 2 50000"_s}},
        {u"X"_s, {u"1 5 70000"_s}},
        {u"ohne Klasse"_s, {u"1 4 45000"_s, u"2 99 65000"_s}},
        {u"Leer"_s, {}},
        {u"unbekannt"_s, {}},
    };
    for (const Case& c : cases) {
        const event::Result result = event::OverallResult(ev, c.className);
        EXPECT_EQ(Summary(result), c.expected) << c.className.toStdString();
        if (!result.rows.empty()) {
            EXPECT_FALSE(result.rows[0].gapToLeaderMs) << c.className.toStdString();
        }
    }
    const event::Result a = event::OverallResult(ev, u"A"_s);
    EXPECT_EQ(a.rows[1].gapToLeaderMs, 5000);
    // The crew field holds the driver name, and the class name is reported trimmed.
    EXPECT_EQ(a.rows[0].crew, u"Fahrer 3"_s);
    EXPECT_EQ(a.rows[0].className, u"A"_s);
}

// Defined classes come first by order number, then classes used only by crews, then ohne Klasse
// for crews without a class.
TEST(ClassNames, DefinedByOrderThenUndefinedThenNoClass) {
    event::Event ev = ClassEvent();
    EXPECT_EQ(event::ClassNames(ev),
              (std::vector<QString>{u"A"_s, u"B"_s, u"Leer"_s, u"X"_s, u"ohne Klasse"_s}));

    // Equal order numbers give K, m, Z, so names are not sorted by plain code-point order. The
    // blank name is dropped, and the second K is listed once. Every crew has a class here, so ohne
    // Klasse is absent.
    ev.classes = {{u"Z"_s, 0}, {u"m"_s, 0}, {u"K"_s, 0}, {u"  "_s, 0}, {u"K"_s, 5}};
    ev.crews = {CrewOf(u"1"_s, u"c"_s), CrewOf(u"2"_s, u"B"_s), CrewOf(u"3"_s, u"K"_s)};
    EXPECT_EQ(event::ClassNames(ev),
              (std::vector<QString>{u"K"_s, u"m"_s, u"Z"_s, u"B"_s, u"c"_s}));
}

// Crew 1 has two entries, and only the first (60000 + 3000) is used. Crews 1 and 3 tie at 63000
// and share place 1, and crew 5 (57000 + 15000 = 72000) is third. Unranked rows keep their order
// in the run.
TEST(RunResult, TimedFirstThenEveryStatusInStartOrder) {
    event::Event ev;
    ev.crews = {CrewOf(u"1"_s), CrewOf(u"2"_s), CrewOf(u"3"_s), CrewOf(u"4"_s),
                CrewOf(u"5"_s), CrewOf(u"6"_s), CrewOf(u"7"_s), CrewOf(u"8"_s)};
    ev.runs = {Scored(1, {Ended(u"8"_s, RunStatus::NichtGewertet), Timed(u"1"_s, 60000, {1}),
                          Ended(u"2"_s, RunStatus::NichtGestartet, {2, 1}), Timed(u"3"_s, 63000),
                          Ended(u"4"_s, RunStatus::Ausgefallen), Timed(u"5"_s, 57000, {0, 1}),
                          Ended(u"6"_s, RunStatus::Disqualifiziert), Ended(u"7"_s, RunStatus::Ok),
                          Timed(u"1"_s, 10000)})};
    const event::Result result = event::RunResult(ev, 0, {});
    EXPECT_EQ(Summary(result),
              (QStringList{u"1 1 63000"_s, u"1 3 63000"_s, u"3 5 72000"_s, u"- 8 nicht gewertet"_s,
                           u"- 2 nicht gestartet"_s, u"- 4 ausgefallen"_s, u"- 6 disqualifiziert"_s,
                           u"- 7 ohne Zeit"_s}))
        << Text(Summary(result));
    // A penalty on a crew that did not start is shown but makes no time.
    const event::ResultCell& dns = result.rows[4].cells.at(0);
    // Row 4 is crew 2: its counts {2, 1} sum to a 21000 penalty, which is shown, but no total is
    // made and the cell is not counted.
    EXPECT_EQ(dns.penaltyMs, 21000);
    EXPECT_FALSE(dns.totalMs);
    EXPECT_FALSE(dns.counted);
    // The gap to the car in front is 72000 − 63000 = 9000 for crew 5, and 0 for crew 3, which is
    // tied with crew 1.
    EXPECT_EQ(result.rows[2].gapToFrontMs, 9000);
    EXPECT_EQ(result.rows[1].gapToFrontMs, 0);
}

// Index 0 selects the training, ranked on its own. Index 2 is scored run 2, where crew 3's cone
// gives 59000. Class B has no crews, and indexes -1 or 4 (past the four runs) yield no rows rather
// than failing.
TEST(RunResult, TrainingIsRankedOnItsOwnAndABadIndexGivesNothing) {
    event::Event ev = CountingEvent();
    EXPECT_EQ(Summary(event::RunResult(ev, 0, {})),
              (QStringList{u"1 1 1000"_s, u"1 2 1000"_s, u"1 3 1000"_s}));
    EXPECT_EQ(Summary(event::RunResult(ev, 2, u"A"_s)),
              (QStringList{u"1 1 55000"_s, u"2 3 59000"_s, u"3 2 70000"_s}));
    EXPECT_TRUE(event::RunResult(ev, 2, u"B"_s).rows.empty());
    EXPECT_TRUE(event::RunResult(ev, -1, {}).rows.empty());
    EXPECT_TRUE(event::RunResult(ev, 4, {}).rows.empty());
}

// The fixed seed makes the data repeatable. In each run, a crew fails with a 3 in 100 chance;
// otherwise it gets a time of 55 to 56 s with zero or one cone. Under the default rules any
// failure removes the total and leaves the note ausgefallen. Crew indexes divisible by 3 form
// class A, 334 of the 1000.
TEST(OverallResult, AThousandCrewsRankedConsistently) {
    event::Event ev;
    std::mt19937 random(7);
    std::uniform_int_distribution<std::int32_t> time(55000, 56000);
    std::uniform_int_distribution<int> roll(0, 99);
    for (int c = 0; c < 1000; ++c) {
        ev.crews.push_back(CrewOf(QString::number(c + 1), c % 3 == 0 ? u"A"_s : u"B"_s));
    }
    for (int r = 1; r <= 3; ++r) {
        std::vector<event::RunEntry> entries;
        for (const event::Crew& crew : ev.crews) {
            entries.push_back(roll(random) < 3 ? Ended(crew.nr, RunStatus::Ausgefallen)
                                               : Timed(crew.nr, time(random), {roll(random) % 2}));
        }
        ev.runs.push_back(Scored(r, std::move(entries)));
    }
    for (const QString& className : {QString(), u"A"_s}) {
        const event::Result result = event::OverallResult(ev, className);
        ASSERT_EQ(result.rows.size(), className.isEmpty() ? 1000u : 334u);
        std::size_t ranked = 0;
        for (std::size_t i = 0; i < result.rows.size(); ++i) {
            const event::ResultRow& row = result.rows[i];
            if (!row.totalMs) {
                EXPECT_EQ(row.note, u"ausgefallen"_s);
                continue;
            }
            // Ranked rows must form an unbroken prefix: the first row without a total ends the
            // ranked part.
            ASSERT_EQ(i, ranked) << "a crew without a total stands before one with";
            ++ranked;
            // The place is one more than the number of crews with a smaller total.
            const auto better = std::count_if(result.rows.begin(), result.rows.end(),
                                              [&row](const event::ResultRow& o) {
                                                  return o.totalMs && *o.totalMs < *row.totalMs;
                                              });
            // Tied totals share a place, and the next place skips past them, so the place equals
            // one more than the number of strictly smaller totals.
            EXPECT_EQ(row.place, better + 1) << row.nr.toStdString();
            if (i > 0) {
                EXPECT_EQ(*row.gapToFrontMs, *row.totalMs - *result.rows[i - 1].totalMs);
            }
        }
        // With each of three runs failing at 3 %, about 0.97³ ≈ 91 % keep a total. These bounds
        // check that both ranked and unranked rows occur.
        EXPECT_GT(ranked, result.rows.size() * 8 / 10);
        EXPECT_LT(ranked, result.rows.size());
    }
}

// The default rules read as the sum of all scored runs, a 3 s and a 15 s penalty, no total for a
// missing run, and a shared place on a tie. The variant checks that 1500 ms prints as 1,5 s and
// that an empty penalty list prints keine.
TEST(RuleText, NamesEveryRule) {
    EXPECT_EQ(event::RuleText(event::Rules{}),
              u"Wertung: Summe aller Wertungsläufe; Strafen: Pylone 3 s, Tor/Aufgabe 15 s; "
              u"Lauf ohne gültige Zeit: keine Gesamtzeit, Platz nach allen Gesamtzeiten; "
              u"Gleichstand: gleicher Platz; Training wird nicht gewertet."_s);
    event::Rules rules;
    rules.counting = Counting::SumBestK;
    rules.bestK = 2;
    rules.penalties = {{u"Pylone"_s, 1500}};
    rules.missingRun = MissingRun::LeaveOut;
    rules.tieBreak = TieBreak::BestSingleRuns;
    EXPECT_EQ(event::RuleText(rules),
              u"Wertung: Summe der besten 2 Wertungsläufe; Strafen: Pylone 1,5 s; Lauf ohne "
              u"gültige Zeit: wird ausgelassen; Gleichstand: entscheidet der beste Einzellauf, "
              u"dann der zweitbeste; Training wird nicht gewertet."_s);
    rules.counting = Counting::BestRun;
    rules.penalties.clear();
    EXPECT_TRUE(
        event::RuleText(rules).startsWith(u"Wertung: bester Wertungslauf; Strafen: keine;"_s));
}

// Times are cut, not rounded, to the hundredth: 61239 ms is 1 min 1.239 s and prints 1.01,23.
// Below a minute no minute part appears. Values past int32 print like the int32 maximum. Penalty
// text drops zero decimals: 3000 gives 3 s, while 250 gives 0,25 s.
TEST(ResultTimeText, ProtocolTimesToTheHundredth) {
    EXPECT_EQ(event::ResultTimeText(61239), u"1.01,23"_s);
    EXPECT_EQ(event::ResultTimeText(5000), u"5,00"_s);
    EXPECT_EQ(event::ResultTimeText(std::int64_t{1} << 40),
              event::ResultTimeText(std::numeric_limits<std::int32_t>::max()));
    EXPECT_EQ(event::PenaltyText(3000), u"3 s"_s);
    EXPECT_EQ(event::PenaltyText(250), u"0,25 s"_s);
}

} // namespace
