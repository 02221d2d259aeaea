// The live server with real clients: a WebSocket library in Python and, below, a real
// browser.

#include "support/Eventually.h"
#include "support/ExternalTools.h"
#include "web/LiveServer.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using testsupport::Eventually;

namespace {

// Builds the path to a helper script in the source tree; CHRONIVO_SOURCE_DIR has to be defined at
// build time.
QString Script(const QString& name) {
    return QStringLiteral(CHRONIVO_SOURCE_DIR) + u"/tests/web/"_s + name;
}

// Builds a snapshot with one car on course. With an empty crew it has no finishers or rankings;
// otherwise that crew heads the last finishers, the ranking and the overall list. The tests expect
// clients to report the version, so each publish uses a new one.
web::LiveData Finish(std::uint64_t version, const QString& crew) {
    web::LiveData d;
    d.title = u"Slalom Oberau"_s;
    d.runName = u"2. Lauf"_s;
    d.stateText = u"vorläufig"_s;
    d.classes = {u"H"_s, u"G1"_s};
    d.runNames = {u"1. Lauf"_s, u"2. Lauf"_s};
    d.version = version;
    const web::CrewRef other{u"4"_s, u"Jörg Weiß / Ute Groß"_s, u"BMW 2002 tii"_s, u"G1"_s};
    // The start time lies 12345 ms in the past, matching the elapsed value given beside it.
    d.onCourse.push_back({other, QDateTime::currentMSecsSinceEpoch() - 12345, 12345});
    d.startList.push_back(other);
    if (!crew.isEmpty()) {
        const web::CrewRef who{u"12"_s, crew, u"Käfer 1302 S"_s, u"H"_s};
        d.lastFinishers.push_back({who, u"58,07"_s, 58070, 1, {}});
        d.ranked.push_back({1, who, u"58,07"_s, 58070, {}, {}, {}, {}});
        d.ranked.push_back({2,
                            {u"15"_s, u"Maria Lang"_s, u"Golf GTI"_s, u"G1"_s},
                            u"1:01,93"_s,
                            61930,
                            u"3 s"_s,
                            {},
                            u"+3,86"_s,
                            u"+3,86"_s});
        d.startList.push_back(who);
        d.overall.push_back(
            {u"H"_s,
             {{{1, who, {}, -1, {}, {}, {}, {}}, {u"59,12"_s, u"58,07"_s}, u"1:57,19"_s, 117190}}});
    }
    return d;
}

// Reads lines from the process until one starts with the prefix.
QByteArray WaitForLine(QProcess& p, const QByteArray& prefix, int limitMs) {
    QElapsedTimer clock;
    clock.start();
    // Waits in steps of at most 20 ms, so the limit holds even when the process prints nothing.
    // Lines without the prefix are read and dropped.
    while (clock.elapsed() < limitMs) {
        while (p.canReadLine()) {
            const QByteArray line = p.readLine().trimmed();
            if (line.startsWith(prefix)) {
                return line;
            }
        }
        // A process that has exited will print nothing more, so waiting on would only use up the
        // limit.
        if (p.state() == QProcess::NotRunning) {
            break;
        }
        p.waitForReadyRead(20);
    }
    // An empty result means the limit ran out or the process exited; callers then print its
    // stderr.
    return {};
}

TEST(LiveClients, FinishIsPushedToAWebSocketLibraryClient) {
    if (!testsupport::HavePythonModule(u"websockets"_s)) {
        GTEST_SKIP() << "python3-websockets is not installed";
    }
    web::LiveServer server;
    // Port 0 lets the system choose a free port, which Port() reads back for the client's URL.
    ASSERT_TRUE(server.Listen(QHostAddress::LocalHost, 0));
    // Published before the client connects, so the client is expected to report this version on
    // connecting, as "ready 1".
    server.Publish(Finish(1, {}));

    QProcess client;
    client.start(
        testsupport::DebianPython(),
        {Script(u"ws_client.py"_s), u"ws://127.0.0.1:%1/live"_s.arg(server.Port()), u"2"_s});
    ASSERT_EQ(WaitForLine(client, "ready", 20000), "ready 1")
        << client.readAllStandardError().constData();

    // The clock starts just before the publish, so ms covers delivery to the client process and
    // its printed line.
    QElapsedTimer sent;
    sent.start();
    server.Publish(Finish(2, u"Hans Gruber"_s));
    const QByteArray line = WaitForLine(client, "2 ", 5000);
    const qint64 ms = sent.elapsed();
    EXPECT_EQ(QString::fromUtf8(line), u"2 Hans Gruber"_s);
    // Pushed, not picked up by polling or the next keep-alive; the figure under load is
    // the benchmark's.
    EXPECT_LT(ms, 1000);
    // Records the measured delay in the test report alongside the pass or fail result.
    RecordProperty("publish_to_python_ms", int(ms));
    ASSERT_TRUE(client.waitForFinished(5000));
    EXPECT_EQ(client.exitCode(), 0) << client.readAllStandardError().constData();
}

TEST(LiveClients, BrowserShowsFinishesWithoutReloadAcrossAServerRestart) {
    const QString chromium = testsupport::FindTool(u"chromium"_s);
    const QString driver = testsupport::FindTool(u"chromedriver"_s);
    if (chromium.isEmpty() || driver.isEmpty() || !testsupport::HavePythonModule(u"selenium"_s)) {
        GTEST_SKIP() << "chromium, chromedriver or python3-selenium is not installed";
    }
    web::LiveServer server;
    ASSERT_TRUE(server.Listen(QHostAddress::LocalHost, 0));
    // The port is kept so the server can listen on the same one after Close, where the page is
    // expected to reconnect.
    const quint16 port = server.Port();
    server.Publish(Finish(1, u"Erste Fahrerin"_s));

    QProcess browser;
    browser.start(
        testsupport::DebianPython(),
        {Script(u"live_browser.py"_s), u"http://127.0.0.1:%1/"_s.arg(port), chromium, driver});
    // Returns the expected line, or the script's stderr if it never came, so a failed ASSERT_EQ
    // shows the reason.
    auto step = [&](const QByteArray& name) {
        const QByteArray line = WaitForLine(browser, name, 60000);
        return line.isEmpty() ? QByteArray(browser.readAllStandardError()) : line;
    };
    ASSERT_EQ(step("loaded"), "loaded");

    // Crew texts are shown as text, never run as markup.
    server.Publish(Finish(
        2, u"<img src=x onerror=\"window.__injected=1\"><script>window.__injected=2</script>"_s));
    ASSERT_EQ(step("escaped"), "escaped");

    server.Publish(Finish(3, u"Zweiter Fahrer"_s));
    ASSERT_EQ(step("pushed"), "pushed");

    // The page has to notice the closed server before the server listens again.
    server.Close();
    ASSERT_EQ(step("disconnected"), "disconnected");
    QString error;
    // Listening again on the saved port; the error text explains a failure such as the port still
    // being held.
    ASSERT_TRUE(server.Listen(QHostAddress::LocalHost, port, &error)) << error.toStdString();
    server.Publish(Finish(4, u"Nach dem Neustart"_s));
    ASSERT_EQ(step("reconnected"), "reconnected");
    ASSERT_TRUE(browser.waitForFinished(30000));
    EXPECT_EQ(browser.exitCode(), 0) << browser.readAllStandardError().constData();
}

TEST(LiveClients, BrowserWithoutWebSocketsFallsBackToPolling) {
    const QString chromium = testsupport::FindTool(u"chromium"_s);
    const QString driver = testsupport::FindTool(u"chromedriver"_s);
    if (chromium.isEmpty() || driver.isEmpty() || !testsupport::HavePythonModule(u"selenium"_s)) {
        GTEST_SKIP() << "chromium, chromedriver or python3-selenium is not installed";
    }
    web::LiveServer server;
    ASSERT_TRUE(server.Listen(QHostAddress::LocalHost, 0));
    server.Publish(Finish(1, u"Erste Fahrerin"_s));
    QProcess browser;
    browser.start(testsupport::DebianPython(),
                  {Script(u"live_browser.py"_s), u"http://127.0.0.1:%1/"_s.arg(server.Port()),
                   chromium, driver, u"polling"_s});
    ASSERT_EQ(WaitForLine(browser, "loaded", 60000), "loaded")
        << browser.readAllStandardError().constData();
    // A page made to poll opens no live connection, so the server counts none.
    EXPECT_EQ(server.LiveClientCount(), 0);
    server.Publish(Finish(2, u"Zweiter Fahrer"_s));
    // The new version reaches the page only through its next poll, hence the longer limit.
    ASSERT_EQ(WaitForLine(browser, "polled", 30000), "polled")
        << browser.readAllStandardError().constData();
    ASSERT_TRUE(browser.waitForFinished(30000));
    EXPECT_EQ(browser.exitCode(), 0) << browser.readAllStandardError().constData();
}

} // namespace
