// A station's window started again after a crash, with the start list loaded at start-up
// instead of the race the crash left: the station's journal brings the race back.

#include "app/FormMain.h"
#include "race/EventController.h"
#include "race/StationBridge.h"
#include "station/StationSettings.h"
#include "support/AppFakes.h"

#include <QAction>
#include <QFile>
#include <QSettings>
#include <QTcpServer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using namespace protocol;

namespace {

class StationResume : public ::testing::Test {
protected:
    void SetUp() override {
        // A port nothing listens on: the broker is away, as it may be after a crash.
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        station::StationSettings values;
        values.role = station::StationRole::Start;
        values.eventId = u"bergrennen"_s;
        values.stationId = u"start"_s;
        values.brokerHost = u"127.0.0.1"_s;
        values.brokerPort = probe.serverPort();
        QSettings ini(dir.filePath(u"chronivo.ini"_s), QSettings::IniFormat);
        values.Write(ini);
        QFile list(dir.filePath(u"starter.txt"_s));
        ASSERT_TRUE(list.open(QIODevice::WriteOnly));
        list.write("7\tAnna\tAlpine\r\n9\tBert\tBugatti\r\n11\tCarla\tCitroen\r\n");
    }

    void Open() {
        services.ticks = &ticks;
        services.dialogs = &dialogs;
        services.printers = &printers;
        services.sound = &sound;
        services.title = u"chronivo"_s;
        services.settingsFile = dir.filePath(u"chronivo.ini"_s);
        window = std::make_unique<app::FormMain>(services);
        window->show();
        window->LoadStartList(dir.filePath(u"starter.txt"_s));
    }
    ProtocolModel& model() { return window->Protocol(); }
    int RowOf(const QString& nr) { return model().FindRow(Nr, nr); }
    std::vector<int> StartedNrs() {
        std::vector<int> nrs;
        for (const station::PairedRun& run :
             window->findChild<race::StationBridge*>()->Pairing().Runs()) {
            nrs.push_back(run.nr);
        }
        return nrs;
    }

    QTemporaryDir dir;
    testsupport::FakeTicks ticks{1000};
    testsupport::FakeDialogs dialogs;
    testsupport::FakePrinters printers;
    testsupport::FakeSound sound;
    app::FormMainServices services;
    std::unique_ptr<app::FormMain> window;
};

TEST_F(StationResume, TheStartListLoadedAfterARestartKeepsTheStartedCarsAndF5StartsTheNext) {
    Open();
    ASSERT_NE(window->findChild<race::StationBridge*>(), nullptr);
    window->mStart->trigger();
    ticks.Advance(900);
    window->mStart->trigger();
    ASSERT_EQ(StartedNrs(), (std::vector<int>{7, 9}));

    // The window goes (its journal is on the disk) and a new one loads the start list.
    window.reset();
    ticks.Advance(5000);
    Open();
    EXPECT_TRUE(model().RowRunning(RowOf(u"7"_s)));
    EXPECT_TRUE(model().RowRunning(RowOf(u"9"_s)));
    EXPECT_FALSE(model().RowRunning(RowOf(u"11"_s)));
    EXPECT_EQ(window->CurrentRow(), RowOf(u"11"_s));
    ASSERT_TRUE(window->mStart->isEnabled());

    window->mStart->trigger();
    EXPECT_EQ(StartedNrs(), (std::vector<int>{7, 9, 11}));
    EXPECT_TRUE(model().RowRunning(RowOf(u"11"_s)));
}

// The same with an event: the station started again with its event file (as "--event"
// does) takes up the run with the cars its journal has on course, instead of refusing
// the event because cars are on the course; the next start goes into the event's run.
TEST_F(StationResume, TheEventOpenedAfterARestartTakesUpTheCarsOnCourse) {
    Open();
    const QString event = dir.filePath(u"berg.chev"_s);
    ASSERT_TRUE(window->OpenEventFile(event)) << dialogs.errors.join(u'\n').toStdString();
    ASSERT_EQ(window->Event().CurrentRun(), 0);
    window->mStart->trigger();
    ticks.Advance(900);
    window->mStart->trigger();
    window->Event().Flush();
    ASSERT_EQ(StartedNrs(), (std::vector<int>{7, 9}));
    ASSERT_TRUE(window->Event().Entry(u"7"_s)->startTick);

    window.reset();
    ticks.Advance(5000);
    services.ticks = &ticks;
    services.dialogs = &dialogs;
    services.printers = &printers;
    services.sound = &sound;
    window = std::make_unique<app::FormMain>(services);
    window->show();
    dialogs.errors.clear();
    ASSERT_TRUE(window->OpenEventFile(event)) << dialogs.errors.join(u'\n').toStdString();
    EXPECT_TRUE(window->Event().IsOpen());
    EXPECT_TRUE(model().RowRunning(RowOf(u"7"_s)));
    EXPECT_TRUE(model().RowRunning(RowOf(u"9"_s)));
    EXPECT_EQ(window->CurrentRow(), RowOf(u"11"_s));

    window->mStart->trigger();
    window->Event().Flush();
    EXPECT_EQ(StartedNrs(), (std::vector<int>{7, 9, 11}));
    ASSERT_TRUE(window->Event().Entry(u"11"_s));
    EXPECT_TRUE(window->Event().Entry(u"11"_s)->startTick.has_value());
}

} // namespace
