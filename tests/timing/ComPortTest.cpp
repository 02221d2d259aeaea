#include "timing/ComPort.h"
#include "platform/SimulatedModemLines.h"
#include "support/Eventually.h"
#include "support/FakeTicks.h"

#include <QSignalSpy>
#include <QThread>
#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using platform::SimulatedModemLines;
using testsupport::Eventually;
using testsupport::FakeTicks;
using timing::ComPort;
using timing::kStatusCts;
using timing::kStatusDsr;
using timing::ModemEvent;

namespace {

// The real watcher thread and hand-over on simulated lines. The test thread is the GUI
// thread: while it does not run the event loop it is "busy".
class ComPortTest : public ::testing::Test {
protected:
    void SetUp() override {
        QObject::connect(&port, &ComPort::lineChanged, &port,
                         [this](const ModemEvent& e) { events.push_back(e); });
    }
    void TearDown() override { port.Close(); }

    void OpenPort() {
        QString error;
        ASSERT_TRUE(port.Open(5, &error)) << error.toStdString();
        ASSERT_TRUE(lines.AwaitWaiting(1));
    }

    // Blocks without running the event loop until the watcher has read the lines for
    // a change, i.e. has taken its tick and handed the change over.
    void AwaitHandOver(int readsBefore) {
        for (int i = 0; i < 5000 && lines.ReadCount() <= readsBefore; ++i) {
            QThread::msleep(1);
        }
        ASSERT_GT(lines.ReadCount(), readsBefore);
    }

    SimulatedModemLines lines;
    FakeTicks ticks{5000};
    ComPort port{&lines, ticks};
    std::vector<ModemEvent> events;
};

TEST_F(ComPortTest, OpenAndCloseAreAnnouncedAndOpenFailuresPassTheirText) {
    QSignalSpy opened(&port, &ComPort::opened);
    QSignalSpy closed(&port, &ComPort::closed);
    lines.FailNextOpen(u"Unable to set com state: Inappropriate ioctl for device"_s);
    QString error;
    EXPECT_FALSE(port.Open(7, &error));
    EXPECT_EQ(error, u"Unable to set com state: Inappropriate ioctl for device"_s);
    EXPECT_FALSE(port.IsOpen());
    EXPECT_EQ(opened.count(), 0);

    OpenPort();
    EXPECT_TRUE(port.IsOpen());
    EXPECT_EQ(lines.OpenedNumber(), 5);
    EXPECT_EQ(opened.count(), 1);

    // Opening again closes first.
    ASSERT_TRUE(port.Open(6, &error));
    EXPECT_EQ(closed.count(), 1);
    EXPECT_EQ(opened.count(), 2);
    EXPECT_EQ(lines.OpenedNumber(), 6);

    port.Close();
    port.Close();
    EXPECT_EQ(closed.count(), 2);
    EXPECT_FALSE(lines.IsOpen());
}

TEST_F(ComPortTest, EachChangeKeepsTheTickOfItsWakeUpHoweverLateItIsHandled) {
    OpenPort();
    const int reads = lines.ReadCount();
    lines.SetLine(kStatusDsr, true);
    AwaitHandOver(reads);
    // The GUI thread is busy; time goes on and the line goes off again.
    ticks.Set(5230);
    lines.SetLine(kStatusDsr, false);
    // The watcher does not wait for the GUI thread: it has seen the second change too.
    AwaitHandOver(reads + 1);
    ticks.Set(9000);

    ASSERT_TRUE(Eventually([&] { return events.size() == 2 && lines.Waiting(); }));
    EXPECT_EQ(events[0].tick, 5000);
    EXPECT_EQ(events[0].status, kStatusDsr);
    EXPECT_EQ(events[0].dsrRises, 1u);
    EXPECT_EQ(events[1].tick, 5230);
    EXPECT_EQ(events[1].status, 0u);
    EXPECT_EQ(events[1].dsrRises, 0u);
}

TEST_F(ComPortTest, APulseOverBeforeTheLinesAreReadStillCountsAsOn) {
    OpenPort();
    const int reads = lines.ReadCount();
    lines.SetLine(kStatusCts, true);
    AwaitHandOver(reads);
    ticks.Set(5040);
    lines.Pulse(kStatusDsr);
    ASSERT_TRUE(Eventually([&] { return events.size() == 2 && lines.Waiting(); }));
    EXPECT_EQ(events[1].status, kStatusCts) << "DSR is off again when read";
    EXPECT_EQ(events[1].dsrRises, 1u);
    EXPECT_TRUE(events[1].DsrSeenOn());
    EXPECT_EQ(events[1].tick, 5040);
}

// A handler that asks the operator something runs an event loop of its own for as long
// as the question is open. Changes made meanwhile keep the ticks of their own moments,
// and reach the handler in order once it has returned, never inside it.
TEST_F(ComPortTest, ChangesDuringAHandlersMessageBoxKeepTheirTicksAndWaitTheirTurn) {
    OpenPort();
    std::vector<std::pair<int, bool>> trace; // event index, inside the first handler
    bool inFirst = false;
    QObject::connect(&port, &ComPort::lineChanged, &port, [&](const ModemEvent&) {
        const int index = static_cast<int>(events.size()) - 1;
        trace.emplace_back(index, inFirst);
        if (index != 0) {
            return;
        }
        inFirst = true;
        // The message box: its event loop runs while the operator reads it.
        const struct Step {
            core::Tick tick;
            std::uint32_t line;
            bool on;
        } steps[] = {{5400, kStatusCts, true}, {5700, kStatusCts, false}};
        for (const Step& step : steps) {
            const int reads = lines.ReadCount();
            ticks.Set(step.tick);
            lines.SetLine(step.line, step.on);
            for (int i = 0; i < 2000 && lines.ReadCount() <= reads; ++i) {
                QCoreApplication::processEvents();
                QThread::msleep(1);
            }
        }
        // The operator answers late.
        ticks.Set(30000);
        for (int i = 0; i < 20; ++i) {
            QCoreApplication::processEvents();
            QThread::msleep(1);
        }
        inFirst = false;
    });
    lines.SetLine(kStatusDsr, true);
    ASSERT_TRUE(Eventually([&] { return events.size() == 3; }));
    EXPECT_EQ(events[0].tick, 5000);
    EXPECT_EQ(events[1].tick, 5400);
    EXPECT_EQ(events[1].status, kStatusDsr | kStatusCts);
    EXPECT_EQ(events[2].tick, 5700);
    EXPECT_EQ(events[2].status, kStatusDsr);
    const std::vector<std::pair<int, bool>> expected = {{0, false}, {1, false}, {2, false}};
    EXPECT_EQ(trace, expected) << "no change is handled inside the first handler";
}

TEST_F(ComPortTest, ClosingWhileChangesAreQueuedDeliversThemInOrder) {
    OpenPort();
    QSignalSpy closed(&port, &ComPort::closed);
    const int reads = lines.ReadCount();
    lines.SetLine(kStatusCts, true);
    AwaitHandOver(reads);
    ticks.Set(5100);
    lines.SetLine(kStatusDsr, true);
    AwaitHandOver(reads + 1);
    ASSERT_TRUE(events.empty());

    port.Close();
    ASSERT_EQ(events.size(), 2u) << "the changes seen before the close are handled";
    EXPECT_EQ(events[0].status, kStatusCts);
    EXPECT_EQ(events[1].status, kStatusCts | kStatusDsr);
    EXPECT_EQ(events[1].tick, 5100);
    EXPECT_EQ(closed.count(), 1);
    EXPECT_FALSE(port.IsOpen());
    // The queued delivery finds nothing left to do.
    QCoreApplication::processEvents();
    EXPECT_EQ(events.size(), 2u);
}

TEST_F(ComPortTest, ClosingWhileAHandOverIsPendingDeliversItAndEnds) {
    OpenPort();
    QSignalSpy closed(&port, &ComPort::closed);
    const int reads = lines.ReadCount();
    lines.SetLine(kStatusCts, true);
    AwaitHandOver(reads);
    ASSERT_TRUE(events.empty());

    port.Close();
    ASSERT_EQ(events.size(), 1u) << "the change handed over before the close is handled";
    EXPECT_EQ(events[0].status, kStatusCts);
    EXPECT_EQ(closed.count(), 1);
    EXPECT_FALSE(port.IsOpen());
    // The queued delivery finds nothing left to do.
    QCoreApplication::processEvents();
    EXPECT_EQ(events.size(), 1u);
}

TEST_F(ComPortTest, TheHandlerMayCloseThePortItself) {
    OpenPort();
    QObject::connect(&port, &ComPort::lineChanged, &port, [this] { port.Close(); });
    lines.SetLine(kStatusDsr, true);
    ASSERT_TRUE(Eventually([&] { return !port.IsOpen(); }));
    EXPECT_EQ(events.size(), 1u);
    EXPECT_FALSE(lines.IsOpen());
    // And open again from outside the handler.
    QString error;
    EXPECT_TRUE(port.Open(5, &error));
}

TEST_F(ComPortTest, ALostDeviceClosesThePortAndComesBackByItself) {
    port.SetReopenInterval(20);
    OpenPort();
    QSignalSpy lost(&port, &ComPort::lost);
    QSignalSpy closed(&port, &ComPort::closed);
    QSignalSpy reopened(&port, &ComPort::reopened);
    lines.Unplug();
    ASSERT_TRUE(Eventually([&] { return lost.count() == 1; }));
    EXPECT_EQ(lost.at(0).at(0).toInt(), 5);
    EXPECT_EQ(closed.count(), 1);
    EXPECT_FALSE(port.IsOpen());
    EXPECT_TRUE(port.Reopening());

    // Still gone: the retries fail quietly.
    QThread::msleep(60);
    QCoreApplication::processEvents();
    EXPECT_FALSE(port.IsOpen());

    lines.Plug();
    ASSERT_TRUE(Eventually([&] { return port.IsOpen(); }));
    EXPECT_EQ(reopened.count(), 1);
    EXPECT_FALSE(port.Reopening());
    EXPECT_EQ(lines.OpenedNumber(), 5);

    // It watches again.
    lines.SetLine(kStatusDsr, true);
    EXPECT_TRUE(Eventually([&] { return events.size() == 1; }));
}

TEST_F(ComPortTest, ClosingEndsTheRetriesForALostDevice) {
    port.SetReopenInterval(20);
    OpenPort();
    QSignalSpy lost(&port, &ComPort::lost);
    lines.Unplug();
    ASSERT_TRUE(Eventually([&] { return lost.count() == 1; }));
    port.Close();
    EXPECT_FALSE(port.Reopening());
    lines.Plug();
    QThread::msleep(60);
    QCoreApplication::processEvents();
    EXPECT_FALSE(port.IsOpen());
}

TEST_F(ComPortTest, WithoutLinesNothingOpens) {
    ComPort none(nullptr, ticks);
    QString error;
    EXPECT_FALSE(none.Open(1, &error));
    EXPECT_TRUE(error.startsWith(u"Unable to open com port: "_s));
}

} // namespace
