// The scoreboard and the live page as the operator's window drives them: a finish is on
// both before the next display tick, a port that is taken is said and timing goes on, and
// the command line switches the page on.

#include "app/LiveResults.h"
#include "app/CommandLine.h"
#include "app/FormMain.h"
#include "race/EventController.h"
#include "support/AppFakes.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// Binds port 0 so the system picks an unused port, then returns its number. The probe closes when
// it goes out of scope, which leaves the port free for the window's server to take.
quint16 FreePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// Asks the live page for its results over real HTTP and waits in a nested event loop, which keeps
// events running for a server in this process. If the reply has not finished after 5 s, the wait
// ends with an empty body, which parses to an empty object, so the checks fail instead of hanging.
QJsonObject FetchJson(quint16 port) {
    QNetworkAccessManager net;
    QNetworkReply* reply =
        net.get(QNetworkRequest(QUrl(u"http://127.0.0.1:%1/api/results.json"_s.arg(port))));
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    loop.exec();
    const QByteArray body = reply->readAll();
    reply->deleteLater();
    return QJsonDocument::fromJson(body).object();
}

// Builds a shown main window on a fake clock, dialogs, printers and sound, with four protocol rows
// that hold the crews Nr. 7, 12 and 3 in rows 1 to 3. The name of Nr. 12 carries <, > and &, so
// the page has to pass such characters through unchanged.
struct LiveWindow {
    explicit LiveWindow(int webPort) {
        // The services only point at the fakes. Because window is the last member, it is destroyed
        // before the fakes it points to.
        services.ticks = &ticks;
        services.dialogs = &dialogs;
        services.printers = &printers;
        services.sound = &sound;
        services.title = u"chronivo"_s;
        services.webPort = webPort;
        window = std::make_unique<app::FormMain>(services);
        window->show();
        auto& m = window->Protocol();
        m.SetRowCount(4);
        const char16_t* crews[][3] = {{u"7", u"Anna Berg", u"Golf"},
                                      {u"12", u"Jörg <Öhler> & Sohn", u"Corsa"},
                                      {u"3", u"Kai Ulm", u"Polo"}};
        for (int i = 0; i < 3; ++i) {
            for (int c = 0; c < 3; ++c) {
                // Crew i goes to row i + 1, its three fields to columns 0 to 2.
                m.SetCell(c, i + 1, QString::fromUtf16(crews[i][c]));
            }
        }
        window->SelectRow(1);
    }
    // Starts the selected car now and stops it after ms (plus the start delay).
    void Time(int row, std::int32_t ms) {
        window->SelectRow(row);
        window->TriggerStart(ticks.Now());
        // Advancing by the start delay on top of ms makes the measured time exactly ms: Time(1,
        // 61'234) later reads back as timeMs 61'234.
        ticks.Advance(ms + timing::TimingEngine::kStartDelayMs);
        // Looks the car up again by its number before the stop, so the stop goes to the car that
        // was started.
        window->SelectRow(window->Protocol().FindRow(protocol::Nr, nrOf(row)));
        window->TriggerStop(ticks.Now());
    }
    QString nrOf(int row) const { return window->Protocol().Cell(protocol::Nr, row); }

    // The fake clock starts at 10'000 and moves only on Advance, so every time in these tests is
    // exact to the millisecond.
    testsupport::FakeTicks ticks{10'000};
    testsupport::FakeDialogs dialogs;
    testsupport::FakePrinters printers;
    testsupport::FakeSound sound;
    app::FormMainServices services;
    std::unique_ptr<app::FormMain> window;
};

TEST(LiveResultsWindow, AFinishIsOnTheBoardAndThePageBeforeTheNextDisplayTick) {
    const quint16 port = FreePort();
    LiveWindow w(port);
    // The window must have bound the free port that FreePort found.
    ASSERT_TRUE(w.window->Live().ServerRunning());
    // Opens the scoreboard; the same call closes it again, as the clock test shows.
    w.window->sbBoardClick();
    app::Scoreboard* board = w.window->Live().Board();
    ASSERT_NE(board, nullptr);
    ASSERT_TRUE(board->isVisible());

    // Nr. 7 finishes in 61'234 ms, then Nr. 12 in 59'999 ms, so the second car takes first place.
    w.Time(1, 61'234);
    w.Time(w.window->Protocol().FindRow(protocol::Nr, u"12"_s), 59'999);
    // One turn of the event loop: less than the 10 ms of a display tick.
    QCoreApplication::processEvents();

    // Both finishes must already be on the board without any display tick having run.
    const auto& last = board->Data().lastFinisher;
    EXPECT_EQ(last.nr, u"12"_s);
    EXPECT_EQ(last.place, 1);
    ASSERT_EQ(board->Data().top10.size(), 2);
    // top10 is in order of place: Nr. 7 is second behind Nr. 12.
    EXPECT_EQ(board->Data().top10[1].nr, u"7"_s);
    EXPECT_EQ(board->Data().top10[1].place, 2);

    const QJsonObject json = FetchJson(port);
    const QJsonArray finishers = json.value(u"lastFinishers"_s).toArray();
    ASSERT_EQ(finishers.size(), 2);
    // lastFinishers lists the newest finish first: Nr. 12, then Nr. 7.
    EXPECT_EQ(finishers[0].toObject().value(u"nr"_s).toString(), u"12"_s);
    EXPECT_EQ(finishers[0].toObject().value(u"crew"_s).toString(), u"Jörg <Öhler> & Sohn"_s);
    EXPECT_EQ(finishers[0].toObject().value(u"timeMs"_s).toInteger(), 59'999);
    // The first finisher moved down a place when the second was faster.
    EXPECT_EQ(finishers[1].toObject().value(u"place"_s).toInt(), 2);
    EXPECT_EQ(finishers[1].toObject().value(u"timeMs"_s).toInteger(), 61'234);
    const QJsonArray ranked = json.value(u"ranked"_s).toArray();
    ASSERT_EQ(ranked.size(), 2);
    // The gap to the car ahead is 61'234 − 59'999 = 1'235 ms, shown in hundredths with a decimal
    // comma as 1,23.
    EXPECT_EQ(ranked[1].toObject().value(u"gapAhead"_s).toString(), u"1,23"_s);
    // The start list holds all three crews, Nr. 3 included, though it never started.
    EXPECT_EQ(json.value(u"startList"_s).toArray().size(), 3);
}

// A stop taken back puts the car on the course again: neither the board nor the page may
// go on showing it as finished, with a place it no longer has. Made again, it is back.
TEST(LiveResultsWindow, AnUndoneStopIsNoLongerAFinish) {
    const quint16 port = FreePort();
    LiveWindow w(port);
    ASSERT_TRUE(w.window->Live().ServerRunning());
    w.window->sbBoardClick();
    app::Scoreboard* board = w.window->Live().Board();
    ASSERT_NE(board, nullptr);

    // The same two finishes as in the first test, with Nr. 12 the faster.
    w.Time(1, 61'234);
    w.Time(w.window->Protocol().FindRow(protocol::Nr, u"12"_s), 59'999);
    QCoreApplication::processEvents();
    ASSERT_EQ(board->Data().lastFinisher.nr, u"12"_s);

    // Undo takes back the last action, the stop of Nr. 12, which must then be running again.
    w.window->mUndo->trigger();
    QCoreApplication::processEvents();
    ASSERT_TRUE(
        w.window->Protocol().RowRunning(w.window->Protocol().FindRow(protocol::Nr, u"12"_s)));

    // With Nr. 12 back on the course, Nr. 7 is the only finisher and moves up to place 1.
    EXPECT_EQ(board->Data().lastFinisher.nr, u"7"_s);
    EXPECT_EQ(board->Data().lastFinisher.place, 1);
    QJsonObject json = FetchJson(port);
    QJsonArray finishers = json.value(u"lastFinishers"_s).toArray();
    ASSERT_EQ(finishers.size(), 1);
    EXPECT_EQ(finishers[0].toObject().value(u"nr"_s).toString(), u"7"_s);
    EXPECT_EQ(finishers[0].toObject().value(u"place"_s).toInt(), 1);
    // Nr. 12 is now the one car on the course.
    ASSERT_EQ(json.value(u"onCourse"_s).toArray().size(), 1);

    // Redo makes the stop again and must restore the order of the first test.
    w.window->mRedo->trigger();
    QCoreApplication::processEvents();
    EXPECT_EQ(board->Data().lastFinisher.nr, u"12"_s);
    json = FetchJson(port);
    finishers = json.value(u"lastFinishers"_s).toArray();
    ASSERT_EQ(finishers.size(), 2);
    EXPECT_EQ(finishers[0].toObject().value(u"nr"_s).toString(), u"12"_s);
    EXPECT_EQ(finishers[1].toObject().value(u"place"_s).toInt(), 2);
}

TEST(LiveResultsWindow, APortInUseIsSaidAndTimingGoesOn) {
    // Holds a port on all IPv4 addresses so that the window's server cannot bind it.
    QTcpServer taken;
    ASSERT_TRUE(taken.listen(QHostAddress::AnyIPv4, 0));
    LiveWindow w(taken.serverPort());
    EXPECT_FALSE(w.window->Live().ServerRunning());
    // The panel shows the port that could not be used, so the operator sees why the page is off.
    ASSERT_TRUE(w.window->PanelWeb->isVisible());
    EXPECT_TRUE(w.window->PanelWeb->text().contains(QString::number(taken.serverPort())))
        << w.window->PanelWeb->text().toStdString();
    w.Time(1, 45'678);
    // The Hidden column keeps the raw time in milliseconds as text, so timing went on with no
    // server running.
    EXPECT_EQ(w.window->Protocol().Cell(protocol::Hidden, 1), u"45678"_s);
    // Freed, the port is taken when the settings switch the page on again.
    const quint16 port = taken.serverPort();
    taken.close();
    // ApplyWebPort returns whether the page now runs; the panel then shows an address with the new
    // port.
    EXPECT_TRUE(w.window->ApplyWebPort(port));
    EXPECT_TRUE(w.window->PanelWeb->text().contains(u":%1/"_s.arg(port)));
    // Port 0 switches the page off: the call returns false and the panel is hidden.
    EXPECT_FALSE(w.window->ApplyWebPort(0));
    EXPECT_FALSE(w.window->PanelWeb->isVisible());
}

TEST(LiveResultsWindow, TheSelectedCarsClockRunsOnTheBoard) {
    LiveWindow w(0);
    w.window->sbBoardClick();
    w.window->SelectRow(1);
    w.window->TriggerStart(w.ticks.Now());
    w.window->SelectRow(1);
    QCoreApplication::processEvents();
    // The board's clock counts from 150 ms after the trigger, so 2'650 ticks later it shows 2'500.
    w.ticks.Advance(150 + 2'500);
    // Runs the display tick by hand instead of waiting for a timer.
    w.window->ClockTimer();
    EXPECT_EQ(w.window->Live().Board()->ShownClock(), 2'500);
    // F4 again closes it.
    w.window->sbBoardClick();
    EXPECT_FALSE(w.window->Live().Board()->isVisible());
}

TEST(LiveResultsWindow, WithAnEventThePageAndBoardShowClassesPenaltiesAndTheOverallResult) {
    // A scratch folder for the event database, removed together with dir at the end of the test.
    QTemporaryDir dir;
    const quint16 port = FreePort();
    LiveWindow w(port);
    race::EventController& ev = w.window->Event();
    const std::vector<event::Crew> crews = {{u"7"_s, u"Anna Berg"_s, u"Golf"_s, u"A"_s},
                                            {u"12"_s, u"Jörg Öhler"_s, u"Corsa"_s, u"A"_s},
                                            {u"3"_s, u"Kai Ulm"_s, u"Polo"_s, u"B"_s}};
    QString error;
    // Creates the event with its database file, header, rules and crews, then adds one scored run
    // to time into.
    ASSERT_TRUE(ev.NewEvent(dir.filePath(u"bergpreis.sqlite"_s),
                            {u"Bergpreis"_s, QDate(2026, 5, 1), u"Hohenstein"_s, u"MSC"_s},
                            event::Rules{}, crews, &error))
        << error.toStdString();
    ASSERT_TRUE(ev.AddRun(event::RunKind::Scored, &error)) << error.toStdString();
    const auto rowOf = [&](const QString& nr) {
        return w.window->Protocol().FindRow(protocol::Nr, nr);
    };
    // Raw times: Nr. 7 61'234 ms, Nr. 12 62'000 ms, Nr. 3 70'000 ms.
    w.Time(rowOf(u"7"_s), 61'234);
    w.Time(rowOf(u"12"_s), 62'000);
    w.Time(rowOf(u"3"_s), 70'000);
    // A knocked cone puts Nr. 7 behind Nr. 12: 64.234 s.
    ASSERT_TRUE(ev.SetPenalties(u"7"_s, {1, 0}, &error)) << error.toStdString();
    // One turn of the loop lets the penalty reach the page and the board.
    QCoreApplication::processEvents();

    const QJsonObject json = FetchJson(port);
    EXPECT_EQ(json.value(u"title"_s).toString(), u"Bergpreis"_s);
    EXPECT_EQ(json.value(u"run"_s).toString(), u"1. Lauf"_s);
    // Each class of the crews is listed once: A and B.
    EXPECT_EQ(json.value(u"classes"_s).toArray(), QJsonArray({u"A"_s, u"B"_s}));
    const QJsonArray ranked = json.value(u"ranked"_s).toArray();
    ASSERT_EQ(ranked.size(), 3);
    EXPECT_EQ(ranked[0].toObject().value(u"nr"_s).toString(), u"12"_s);
    const QJsonObject second = ranked[1].toObject();
    EXPECT_EQ(second.value(u"nr"_s).toString(), u"7"_s);
    EXPECT_EQ(second.value(u"class"_s).toString(), u"A"_s);
    // 61'234 + 3'000 for the cone = 64'234 ms, with the penalty shown as 3 s.
    EXPECT_EQ(second.value(u"timeMs"_s).toInteger(), 64'234);
    EXPECT_EQ(second.value(u"penalty"_s).toString(), u"3 s"_s);
    // The finishers are at the places of the run as ranked, not of the raw times.
    const QJsonArray finishers = json.value(u"lastFinishers"_s).toArray();
    ASSERT_EQ(finishers.size(), 3);
    // Newest first: Nr. 3 is at index 0, then Nr. 12 at place 1 and Nr. 7 at place 2.
    EXPECT_EQ(finishers[1].toObject().value(u"nr"_s).toString(), u"12"_s);
    EXPECT_EQ(finishers[1].toObject().value(u"place"_s).toInt(), 1);
    EXPECT_EQ(finishers[2].toObject().value(u"nr"_s).toString(), u"7"_s);
    EXPECT_EQ(finishers[2].toObject().value(u"place"_s).toInt(), 2);
    // Gap to the leader: 64'234 − 62'000 = 2'234 ms, shown as +2,23.
    EXPECT_EQ(finishers[2].toObject().value(u"gap"_s).toString(), u"+2,23"_s);
    const QJsonArray overall = json.value(u"overall"_s).toArray();
    // The overall result has one group per class, A before B.
    ASSERT_EQ(overall.size(), 2);
    EXPECT_EQ(overall[0].toObject().value(u"class"_s).toString(), u"A"_s);
    const QJsonArray classA = overall[0].toObject().value(u"rows"_s).toArray();
    ASSERT_EQ(classA.size(), 2);
    EXPECT_EQ(classA[1].toObject().value(u"nr"_s).toString(), u"7"_s);
    // With a single run, the total of Nr. 7 equals its run time with the penalty.
    EXPECT_EQ(classA[1].toObject().value(u"totalMs"_s).toInteger(), 64'234);
    EXPECT_EQ(classA[1].toObject().value(u"place"_s).toInt(), 2);
    EXPECT_EQ(json.value(u"state"_s).toString(), u"vorläufig"_s);

    // The board follows the class of the last finisher (Nr. 3, class B).
    w.window->sbBoardClick();
    QCoreApplication::processEvents();
    const app::ScoreboardData& board = w.window->Live().Board()->Data();
    EXPECT_EQ(board.title, u"Bergpreis"_s);
    EXPECT_EQ(board.runName, u"1. Lauf · Klasse B"_s);
    // Nr. 3 is the only car in class B, so it is alone and first there, though third over all.
    ASSERT_EQ(board.overall.size(), 1);
    EXPECT_EQ(board.overall[0].nr, u"3"_s);
    EXPECT_EQ(board.lastFinisher.place, 1);
    // Disqualified, the last finisher has no place, though the list still ranks its time.
    ASSERT_TRUE(ev.SetStatus(u"3"_s, event::RunStatus::Disqualifiziert, &error))
        << error.toStdString();
    QCoreApplication::processEvents();
    // Nr. 3 stays the last finisher, but the board now gives it place 0.
    EXPECT_EQ(w.window->Live().Board()->Data().lastFinisher.nr, u"3"_s);
    EXPECT_EQ(w.window->Live().Board()->Data().lastFinisher.place, 0);
    // QJsonValue() is null, so the page must write place as an explicit null rather than leave the
    // key out.
    EXPECT_EQ(FetchJson(port).value(u"lastFinishers"_s).toArray()[0].toObject().value(u"place"_s),
              QJsonValue());
}

// One row of the table: the arguments after the program name and the values ReadCommandLine must
// give. webPort -1 is what an absent or rejected port reads as, and error says whether an error
// text is expected.
struct CommandLineCase {
    const char* name;
    QStringList args;
    QString startList;
    int webPort;
    QString eventPath;
    bool error;
};

class CommandLineTest : public ::testing::TestWithParam<CommandLineCase> {};

TEST_P(CommandLineTest, IsRead) {
    const CommandLineCase& c = GetParam();
    // The program name is put first, as in argv, so c.args hold only what follows it.
    const app::CommandLine read = app::ReadCommandLine(QStringList{u"chronivo"_s} + c.args);
    EXPECT_EQ(read.startList, c.startList);
    EXPECT_EQ(read.webPort, c.webPort);
    EXPECT_EQ(read.eventPath, c.eventPath);
    // Only whether an error text exists is compared, not its wording.
    EXPECT_EQ(!read.error.isEmpty(), c.error) << read.error.toStdString();
}

// An unknown option is reported, but the start list after it is still read. A port that is out of
// range, not a number or without a value leaves webPort at -1. Each case's name becomes its test
// name, so names use underscores, not spaces.
INSTANTIATE_TEST_SUITE_P(
    Options, CommandLineTest,
    ::testing::Values(
        CommandLineCase{"nothing", {}, {}, -1, {}, false},
        CommandLineCase{"start_list", {u"liste.txt"_s}, u"liste.txt"_s, -1, {}, false},
        CommandLineCase{"port_then_list",
                        {u"--web-port"_s, u"8080"_s, u"liste.txt"_s},
                        u"liste.txt"_s,
                        8080,
                        {},
                        false},
        CommandLineCase{"port_with_equals", {u"--web-port=0"_s}, {}, 0, {}, false},
        CommandLineCase{"port_not_a_number", {u"--web-port"_s, u"acht"_s}, {}, -1, {}, true},
        CommandLineCase{"port_too_high", {u"--web-port=70000"_s}, {}, -1, {}, true},
        CommandLineCase{"port_without_value", {u"--web-port"_s}, {}, -1, {}, true},
        CommandLineCase{"event", {u"--event"_s, u"a.sqlite"_s}, {}, -1, u"a.sqlite"_s, false},
        CommandLineCase{
            "unknown_option_is_said", {u"--fast"_s, u"l.txt"_s}, u"l.txt"_s, -1, {}, true}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
