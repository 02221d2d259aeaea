// The race of a start station: its starts go out as start impulses stamped with the
// start's own moment, the finish station's stops give its cars their times, and the
// operator's selection stays on the car about to start.

#include "race/StationBridge.h"
#include "race/RaceSession.h"
#include "station/StationJournal.h"
#include "station/StationLink.h"
#include "support/FakeTicks.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using namespace protocol;

namespace {

// The station's wall clock runs with the race's scripted ticks.
class TickWallClock : public station::IStationClock {
public:
    static constexpr std::int64_t kEpochMsAtTickZero = 1'790'000'000'000;
    explicit TickWallClock(const core::ITickSource& ticks) : ticks_(ticks) {}
    std::int64_t WallUs() const override { return (kEpochMsAtTickZero + Tick()) * 1000; }
    core::Tick Tick() const override { return ticks_.Now(); }

private:
    const core::ITickSource& ticks_;
};

class StartStation : public ::testing::Test {
protected:
    StartStation()
        : session(Services()), journal(dir.filePath(u"start.db"_s), u"berg"_s),
          link({station::StationRole::Start, u"berg"_s, u"start"_s, {}}, journal, clock, Broker()),
          bridge(session, &link, clock, 5.0) {
        session.Protocol().WriteHeader();
        session.Protocol().SetRowCount(5);
        for (int i = 0; i < 3; ++i) {
            session.Protocol().SetCell(Nr, i + 1, QString::number(7 + 2 * i));
        }
        session.SelectRow(1);
    }
    race::RaceServices Services() {
        race::RaceServices s;
        s.ticks = &ticks;
        return s;
    }
    // Nothing listens there: the impulses wait in the journal.
    static station::BrokerConfig Broker() {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        station::BrokerConfig broker;
        broker.port = probe.serverPort();
        return broker;
    }
    int RowOf(int nr) const { return session.Protocol().FindRow(Nr, QString::number(nr)); }
    std::vector<station::Impulse> Starts() const {
        std::vector<station::Impulse> starts;
        for (const station::Impulse& impulse : link.Journaled()) {
            if (impulse.kind == station::ImpulseKind::Start) {
                starts.push_back(impulse);
            }
        }
        return starts;
    }

    QTemporaryDir dir;
    testsupport::FakeTicks ticks{80'000};
    TickWallClock clock{ticks};
    race::RaceSession session;
    station::StationJournal journal;
    station::StationLink link;
    race::StationBridge bridge;
};

TEST_F(StartStation, StartsGoOutAndFinishesFromTheFinishStationTimeTheCars) {
    // Each impulse new to the race is told once (the event's journal takes it).
    QSignalSpy recorded(&bridge, &race::StationBridge::impulseRecorded);
    session.TriggerStart(ticks.Now());
    ticks.Advance(2000);
    session.TriggerStart(ticks.Now());

    const auto starts = Starts();
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_EQ(starts[0].nr, 7);
    EXPECT_EQ(starts[1].nr, 9);
    // Stamped with the start's own moment: the key plus the start delay.
    EXPECT_EQ(starts[0].tick, 80'150);
    EXPECT_EQ(starts[1].tick, 82'150);
    EXPECT_EQ(starts[0].wallMs, TickWallClock::kEpochMsAtTickZero + 80'150);
    EXPECT_EQ(starts[1].wallMs, TickWallClock::kEpochMsAtTickZero + 82'150);
    EXPECT_EQ(session.CurrentRow(), RowOf(11));

    // The finish station stops car 7 after 61.234 s; the clocks were never compared.
    station::Impulse stop;
    stop.eventId = u"berg"_s;
    stop.stationId = u"ziel"_s;
    stop.role = station::StationRole::Ziel;
    stop.seq = 1;
    stop.kind = station::ImpulseKind::Stop;
    stop.wallMs = starts[0].wallMs + 61'234;
    QSignalSpy finished(&session, &race::RaceSession::finished);
    bridge.Receive(stop);
    bridge.Receive(stop); // resent after a broken link: counted once

    // The scoreboard and the live page hear of it as of a finish timed here, once.
    ASSERT_EQ(finished.size(), 1);
    EXPECT_EQ(recorded.size(), 3);
    EXPECT_EQ(finished[0][0].value<race::Finish>().nr, u"7"_s);
    EXPECT_EQ(finished[0][0].value<race::Finish>().ms, 61'234);

    EXPECT_EQ(session.Protocol().Cell(Hidden, RowOf(7)), u"61234"_s);
    EXPECT_FALSE(session.Protocol().RowRunning(RowOf(7)));
    EXPECT_TRUE(session.Protocol().RowRunning(RowOf(9)));
    EXPECT_TRUE(race::StationBridge::Marked(session.Protocol().Cell(Split, RowOf(7))));
    EXPECT_TRUE(bridge.Flagged(7));
    // The ranking moved the rows; the selection stays on the car about to start.
    EXPECT_EQ(session.CurrentRow(), RowOf(11));
    session.TriggerStart(ticks.Now());
    EXPECT_EQ(Starts().size(), 3u);
    EXPECT_TRUE(session.Protocol().RowRunning(RowOf(11)));
}

// A start list number that is not a number cannot travel; the start stays local and
// the operator is told.
TEST_F(StartStation, AStartOfANumberThatIsNotANumberIsNotSentAndSaysSo) {
    session.Protocol().SetCell(Nr, 1, u"7a"_s);
    std::vector<QString> notices;
    QObject::connect(&bridge, &race::StationBridge::notice,
                     [&](const QString& text) { notices.push_back(text); });
    session.TriggerStart(ticks.Now());
    EXPECT_TRUE(Starts().empty());
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_TRUE(notices[0].contains(u"7a"_s));
}

// A car started a second time (a repeated run on a row of its own) keeps the time of
// its first run, and each run's finish goes to its own row, whatever the ranking does.
TEST_F(StartStation, ACarStartedAgainKeepsItsFirstTimeAndGetsASecond) {
    const auto stop = [](std::int64_t seq, std::int64_t wallMs) {
        station::Impulse s;
        s.eventId = u"berg"_s;
        s.stationId = u"ziel"_s;
        s.role = station::StationRole::Ziel;
        s.seq = seq;
        s.kind = station::ImpulseKind::Stop;
        s.wallMs = wallMs;
        return s;
    };
    session.TriggerStart(ticks.Now());
    const std::int64_t firstStart = Starts().at(0).wallMs;
    bridge.Receive(stop(1, firstStart + 61'234));
    ASSERT_EQ(session.Protocol().Cell(Hidden, RowOf(7)), u"61234"_s);

    // The repeated run: a row of its own with the same number, started.
    ticks.Advance(90'000);
    const int again = session.Protocol().LastRow();
    session.Protocol().SetCell(Nr, again, u"7"_s);
    session.SelectRow(again);
    session.TriggerStart(ticks.Now());
    ASSERT_EQ(Starts().size(), 2u);
    const auto timesOf7 = [&] {
        QStringList times;
        for (int r = 1; r < session.Protocol().RowCount(); ++r) {
            if (session.Protocol().Cell(Nr, r) == u"7"_s) {
                times << (session.Protocol().RowRunning(r) ? u"running"_s
                                                           : session.Protocol().Cell(Hidden, r));
            }
        }
        times.sort();
        return times;
    };
    EXPECT_EQ(timesOf7(), (QStringList{u"61234"_s, u"running"_s}));

    // Faster the second time: the ranking puts its row first; each time stays on its row.
    bridge.Receive(stop(2, Starts().at(1).wallMs + 55'000));
    EXPECT_EQ(timesOf7(), (QStringList{u"55000"_s, u"61234"_s}));
    bridge.Receive(stop(2, Starts().at(1).wallMs + 55'000)); // resent: nothing moves
    EXPECT_EQ(timesOf7(), (QStringList{u"55000"_s, u"61234"_s}));
}

} // namespace
