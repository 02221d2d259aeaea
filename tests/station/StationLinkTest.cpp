/*
 * Runs two StationLinks, start and finish of event "e1", each with its own journal and clock,
 * against a broker the test starts itself. Tests stamp and send impulses on one link and watch the
 * other through Qt signal spies on impulseReceived, acknowledged, messageRejected and
 * linkStateChanged, and through both journals' contents and Unacked lists. A raw MqttClient
 * publishes hand-made copies and foreign or malformed messages on the chronivo/e1 topics to check
 * that each copy is answered once and nothing bad is applied. The last test needs no broker and
 * checks that numbering goes on from the journal after a restart.
 */
#include "TestBroker.h"
#include "support/Eventually.h"

#include "station/StationJournal.h"
#include "station/StationLink.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

using namespace Qt::StringLiterals;
using namespace station;
using testsupport::Eventually;

namespace {

// Two stations of event "e1", start and finish, each with its own journal, on a broker
// of the test's own.
class StationLinkTest : public ::testing::Test {
protected:
    // GTEST_SKIP in SetUp also keeps the test body from running when no broker binary exists.
    void SetUp() override {
        if (!TestBroker::Installed()) {
            GTEST_SKIP() << "no broker installed at " << TestBroker::Program().toStdString();
        }
        ASSERT_TRUE(broker_.Start());
        // The journals are made before the links that take references to them, and are declared
        // before the links so the links are destroyed first.
        startJournal_ = std::make_unique<StationJournal>(dir_.filePath(u"start.db"_s), u"e1"_s);
        zielJournal_ = std::make_unique<StationJournal>(dir_.filePath(u"ziel.db"_s), u"e1"_s);
        start_ = MakeLink(StationRole::Start, u"start"_s, u"ziel"_s, *startJournal_, startClock_);
        ziel_ = MakeLink(StationRole::Ziel, u"ziel"_s, u"start"_s, *zielJournal_, zielClock_);
    }

    // MakeLink only builds the link; each caller must call Start itself.
    std::unique_ptr<StationLink> MakeLink(StationRole role, const QString& id, const QString& peer,
                                          IStationJournal& journal, const IStationClock& clock) {
        auto link = std::make_unique<StationLink>(StationIdentity{role, u"e1"_s, id, {peer}},
                                                  journal, clock, Broker());
        // Short clock and resend intervals keep offset measurement and resends within the tests'
        // waits.
        link->SetClockIntervalMs(50);
        link->SetResendIntervalMs(300);
        return link;
    }

    BrokerConfig Broker() const {
        // Only the port is set; every other BrokerConfig field keeps its default.
        BrokerConfig config;
        config.port = broker_.Port();
        return config;
    }

    bool StartBoth() {
        return start_->Start() && ziel_->Start() &&
               Eventually([&] { return start_->IsConnected() && ziel_->IsConnected(); });
    }

    TestBroker broker_;
    QTemporaryDir dir_;
    SystemStationClock startClock_;
    // The offset test expects +80 and -80 ms from this shift, with the start station's clock left
    // unshifted.
    SystemStationClock zielClock_{80'000}; // the finish station's clock is 80 ms ahead
    std::unique_ptr<StationJournal> startJournal_;
    std::unique_ptr<StationJournal> zielJournal_;
    std::unique_ptr<StationLink> start_;
    std::unique_ptr<StationLink> ziel_;
};

} // namespace

TEST_F(StationLinkTest, AnImpulseIsJournaledOnBothSidesAndAcknowledged) {
    ASSERT_TRUE(StartBoth());
    QSignalSpy received(ziel_.get(), &StationLink::impulseReceived);
    // A fresh journal numbers from 1, and the stamped impulse gets its seq only when sent.
    const auto sent = start_->SendImpulse(start_->Stamp(ImpulseKind::Start, 12));
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->seq, 1);
    // Journaled before anything went out.
    EXPECT_EQ(startJournal_->LastSeq(u"start"_s), 1);
    ASSERT_TRUE(Eventually([&] { return received.size() == 1; }));
    EXPECT_EQ(received.front().front().value<Impulse>(), *sent);
    EXPECT_EQ(zielJournal_->Impulses(), std::vector<Impulse>{*sent});
    // The finish station's answer is what empties the start's unacknowledged list for "ziel".
    ASSERT_TRUE(Eventually([&] { return startJournal_->Unacked({u"ziel"_s}).empty(); }));
    // The next impulse carries the next number.
    EXPECT_EQ(start_->SendImpulse(start_->Stamp(ImpulseKind::Start, 13))->seq, 2);
}

TEST_F(StationLinkTest, ResentCopiesAreNotCountedTwice) {
    ASSERT_TRUE(StartBoth());
    QSignalSpy ownEcho(ziel_.get(), &StationLink::impulseReceived);
    QSignalSpy received(start_.get(), &StationLink::impulseReceived);
    QSignalSpy acks(ziel_.get(), &StationLink::acknowledged);
    const auto sent = ziel_->SendImpulse(ziel_->Stamp(ImpulseKind::Stop));
    ASSERT_TRUE(sent);
    ASSERT_TRUE(Eventually([&] { return received.size() == 1 && acks.size() == 1; }));
    // The same message three more times, as a sender that missed the answers sends it.
    MqttClient raw(u"replayer"_s, Broker());
    ASSERT_TRUE(raw.Start());
    ASSERT_TRUE(Eventually([&] { return raw.IsConnected(); }));
    for (int i = 0; i < 3; ++i) {
        raw.Publish(u"chronivo/e1/impulse/ziel"_s, EncodeImpulse(*sent));
    }
    // Every copy is answered, so that a sender stops resending; only one counts.
    ASSERT_TRUE(Eventually([&] { return acks.size() == 4; }));
    EXPECT_EQ(received.size(), 1);
    EXPECT_EQ(startJournal_->Impulses().size(), 1u);
    EXPECT_TRUE(ownEcho.isEmpty()); // a station does not receive its own impulses
}

TEST_F(StationLinkTest, ForeignOrMalformedMessagesAreLoggedAndNeverApplied) {
    ASSERT_TRUE(StartBoth());
    QSignalSpy received(ziel_.get(), &StationLink::impulseReceived);
    QSignalSpy rejected(ziel_.get(), &StationLink::messageRejected);
    MqttClient raw(u"intruder"_s, Broker());
    ASSERT_TRUE(raw.Start());
    ASSERT_TRUE(Eventually([&] { return raw.IsConnected(); }));

    Impulse impulse = start_->Stamp(ImpulseKind::Start, 5);
    impulse.eventId = u"e2"_s;
    impulse.stationId = u"start"_s;
    impulse.seq = 1;
    // Four messages each rejected for a different cause: another event, a payload missing its
    // fields, a station id that does not match the topic, and a bad clock message; the check on
    // the first rejection expects it to be this foreign-event one.
    raw.Publish(u"chronivo/e1/impulse/start"_s, EncodeImpulse(impulse)); // another event
    raw.Publish(u"chronivo/e1/impulse/start"_s, "{\"v\":1,\"event\":\"e1\"}");
    impulse.eventId = u"e1"_s;
    raw.Publish(u"chronivo/e1/impulse/other"_s, EncodeImpulse(impulse)); // wrong topic
    raw.Publish(u"chronivo/e1/clock/ping"_s, "ping");
    ASSERT_TRUE(Eventually([&] { return rejected.size() >= 4; }));
    EXPECT_TRUE(received.isEmpty());
    EXPECT_TRUE(zielJournal_->Impulses().empty());
    EXPECT_TRUE(rejected.front().at(1).toString().contains(u"andere Veranstaltung"_s));
}

TEST_F(StationLinkTest, ImpulsesSentWhileThePeerIsAwayArriveWhenItIsBack) {
    ASSERT_TRUE(StartBoth());
    // The same station id and journal are used again below, so the new link picks up where this
    // one stopped.
    ziel_.reset(); // the finish station is gone; its session stays at the broker
    for (int nr = 1; nr <= 3; ++nr) {
        ASSERT_TRUE(start_->SendImpulse(start_->Stamp(ImpulseKind::Start, nr)));
    }
    ziel_ = MakeLink(StationRole::Ziel, u"ziel"_s, u"start"_s, *zielJournal_, zielClock_);
    QSignalSpy received(ziel_.get(), &StationLink::impulseReceived);
    ASSERT_TRUE(ziel_->Start());
    ASSERT_TRUE(Eventually([&] { return startJournal_->Unacked({u"ziel"_s}).empty(); }, 10000));
    // Whatever else still arrives (the broker's copies and the resent ones) counts once.
    QTest::qWait(700);
    EXPECT_EQ(received.size(), 3);
    EXPECT_EQ(zielJournal_->Impulses().size(), 3u);
}

TEST_F(StationLinkTest, TheClockOffsetIsMeasuredFromBothSides) {
    ASSERT_TRUE(StartBoth());
    ASSERT_TRUE(Eventually(
        [&] { return start_->Offset(u"ziel"_s).known && ziel_->Offset(u"start"_s).known; }, 10000));
    // Each link reports the peer's clock minus its own: the finish is 80 ms ahead, so start sees
    // +80 and finish sees -80.
    EXPECT_NEAR(start_->Offset(u"ziel"_s).offsetMs, 80.0, 1.0);
    EXPECT_NEAR(ziel_->Offset(u"start"_s).offsetMs, -80.0, 1.0);
}

TEST_F(StationLinkTest, TheLinkReportsWhenItIsCutOffAndWhenItIsBack) {
    ASSERT_TRUE(StartBoth());
    QSignalSpy state(start_.get(), &StationLink::linkStateChanged);
    // Taken before the broker stops, so the reported time of the drop cannot come earlier, within
    // 1 ms.
    const QDateTime before = QDateTime::currentDateTime();
    broker_.Stop();
    ASSERT_TRUE(Eventually([&] { return !state.isEmpty(); }));
    EXPECT_FALSE(state.front().at(0).toBool());
    EXPECT_GE(state.front().at(1).toDateTime(), before.addMSecs(-1));
    EXPECT_FALSE(start_->IsConnected());
    // Timing goes on alone.
    ASSERT_TRUE(start_->SendImpulse(start_->Stamp(ImpulseKind::Start, 1)));
    QSignalSpy received(ziel_.get(), &StationLink::impulseReceived);
    ASSERT_TRUE(broker_.Start());
    ASSERT_TRUE(Eventually([&] { return start_->IsConnected() && received.size() == 1; }, 20000));
    EXPECT_TRUE(state.back().at(0).toBool());
}

TEST_F(StationLinkTest, ANumberReusedForADifferentImpulseIsRefused) {
    ASSERT_TRUE(StartBoth());
    QSignalSpy received(ziel_.get(), &StationLink::impulseReceived);
    QSignalSpy rejected(ziel_.get(), &StationLink::messageRejected);
    const auto first = start_->SendImpulse(start_->Stamp(ImpulseKind::Start, 1));
    ASSERT_TRUE(first);
    ASSERT_TRUE(Eventually([&] { return received.size() == 1; }));
    // The start station lost its journal and numbers from 1 again.
    Impulse reused = *first;
    reused.nr = 2;
    reused.wallMs += 3000;
    MqttClient raw(u"restarted-start"_s, Broker());
    ASSERT_TRUE(raw.Start());
    ASSERT_TRUE(Eventually([&] { return raw.IsConnected(); }));
    raw.Publish(u"chronivo/e1/impulse/start"_s, EncodeImpulse(reused));
    ASSERT_TRUE(Eventually([&] { return !rejected.isEmpty(); }));
    EXPECT_TRUE(rejected.front().at(1).toString().contains(u"zweites Mal"_s));
    EXPECT_EQ(received.size(), 1);
    EXPECT_EQ(zielJournal_->Impulses(), std::vector<Impulse>{*first});
}

TEST(StationLinkAlone, NumbersOnFromItsJournalEvenWithoutABroker) {
    QTemporaryDir dir;
    StationJournal journal(dir.filePath(u"ziel.db"_s), u"e1"_s);
    SystemStationClock clock;
    const StationIdentity identity{StationRole::Ziel, u"e1"_s, u"ziel"_s, {u"start"_s}};
    {
        // A default BrokerConfig and no Start call: numbering comes from the journal alone.
        StationLink link(identity, journal, clock, BrokerConfig{});
        ASSERT_EQ(link.SendImpulse(link.Stamp(ImpulseKind::Stop))->seq, 1);
        ASSERT_EQ(link.SendImpulse(link.Stamp(ImpulseKind::Stop))->seq, 2);
    }
    // Started again after a crash, before (or without) reaching the broker.
    StationLink again(identity, journal, clock, BrokerConfig{});
    const auto next = again.SendImpulse(again.Stamp(ImpulseKind::Stop));
    ASSERT_TRUE(next);
    EXPECT_EQ(next->seq, 3);
    // The link never connected, so all three impulses still wait for the start station's answer.
    EXPECT_EQ(journal.Unacked({u"start"_s}).size(), 3u);
    // A station may not be called like the clock topic.
    StationLink ping({StationRole::Ziel, u"e1"_s, u"ping"_s, {}}, journal, clock, BrokerConfig{});
    QString error;
    // Start refuses through its return value and fills the error text.
    EXPECT_FALSE(ping.Start(&error));
    EXPECT_FALSE(error.isEmpty());
}
