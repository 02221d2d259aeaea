/*
 * Drives a web::LiveServer over real localhost sockets, using the raw clients from WebClient.h. It
 * covers the HTML page and its headers, the JSON snapshot and keep-alive ordering. It checks
 * refusal of other methods, paths and malformed or oversized requests, and the connection cap. On
 * the live WebSocket feed it covers control frames, skipping stale snapshots for slow pages and
 * dropping silent peers. It also covers port conflicts, restart and random garbage. Servers listen
 * on port 0 and read back the port chosen; Publish hands a LiveData to JSON readers and open live
 * pages.
 */
#include "web/LiveServer.h"
#include "WebClient.h"
#include "support/Eventually.h"
#include "web/LivePage.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTcpServer>
#include <gtest/gtest.h>
#include <random>

using namespace Qt::Literals::StringLiterals;
using testsupport::Eventually;
using webtest::Get;
using webtest::RawWebSocket;
using webtest::Request;

namespace {

// Crew text with markup, an ampersand, quotes and umlauts; the JSON must return it exactly, and
// the page test separately makes sure the page only inserts text.
const QString kNasty = u"<script>alert(1)</script> & \"Müller\" 'Öztürk'"_s;

// Builds a small snapshot whose version tells a test which publish a client saw. lastCrew goes
// into lastFinishers, ranked and startList, so a changed crew shows up in each list.
web::LiveData Snapshot(std::uint64_t version, const QString& lastCrew = u"Anna Berg"_s) {
    web::LiveData d;
    d.title = u"Bergrennen Oberau"_s;
    d.runName = u"2. Lauf"_s;
    d.classes = {u"A1"_s, u"B2"_s};
    d.version = version;
    d.stateText = u"vorläufig"_s;
    d.onCourse.push_back(
        {{u"7"_s, u"Jörg Weiß"_s, u"Golf GTI"_s, u"A1"_s}, 1'700'000'000'000, 4200});
    d.lastFinishers.push_back(
        {{u"3"_s, lastCrew, u"Polo"_s, u"B2"_s}, u"1:01,234"_s, 61234, 1, u""_s});
    d.ranked.push_back({1,
                        {u"3"_s, lastCrew, u"Polo"_s, u"B2"_s},
                        u"1:01,234"_s,
                        61234,
                        u""_s,
                        u""_s,
                        u""_s,
                        u""_s});
    // Place 0, timeMs -1 and a status text give this second ranked row the shape of a crew without
    // a time.
    d.ranked.push_back({0,
                        {u"9"_s, kNasty, u"Mini"_s, u"A1"_s},
                        u""_s,
                        -1,
                        u""_s,
                        u"ausgefallen"_s,
                        u""_s,
                        u""_s});
    d.startList.push_back({u"3"_s, lastCrew, u"Polo"_s, u"B2"_s});
    return d;
}

class LiveServerTest : public ::testing::Test {
protected:
    // Port 0 makes the system pick a free port, and Port() must then report it; a 0 here means
    // nothing was bound.
    void SetUp() override {
        QString error;
        ASSERT_TRUE(server.Listen(QHostAddress::LocalHost, 0, &error)) << error.toStdString();
        port = server.Port();
        ASSERT_NE(port, 0);
    }

    web::LiveServer server;
    quint16 port = 0;
};

TEST_F(LiveServerTest, PageIsGermanSelfContainedAndLocked) {
    const auto r = Get(port, "/");
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(r.Header("content-type"), "text/html; charset=utf-8");
    EXPECT_EQ(r.Header("x-content-type-options"), "nosniff");
    const QByteArray csp = r.Header("content-security-policy");
    // A policy starting with default-src 'none' denies every source not listed. connect-src must
    // still allow the page's own origin and ws to loopback, or the live socket would be blocked.
    EXPECT_TRUE(csp.startsWith("default-src 'none'")) << csp.constData();
    EXPECT_TRUE(csp.contains("connect-src 'self' ws://127.0.0.1")) << csp.constData();
    EXPECT_EQ(r.body, web::LivePageHtml());
    const QString page = QString::fromUtf8(r.body);
    EXPECT_TRUE(page.contains(u"<html lang=\"de\">"_s));
    EXPECT_TRUE(page.contains(u"width=device-width"_s));
    // Nothing from outside: no address with a scheme or a protocol-relative one.
    EXPECT_FALSE(page.contains(QRegularExpression(u"(src|href)\\s*=\\s*[\"']?(https?:)?//"_s)));
    // Data goes in as text only.
    EXPECT_FALSE(page.contains(u"innerHTML"_s));
    EXPECT_FALSE(page.contains(u"insertAdjacentHTML"_s));
    EXPECT_FALSE(page.contains(u"document.write"_s));

    const auto head = Get(port, "/", "HEAD");
    EXPECT_EQ(head.status, 200);
    // HEAD must announce the same length as the GET body yet send none; Get passes the HEAD flag
    // so ReadReply does not wait for body bytes.
    EXPECT_EQ(head.Header("content-length").toLongLong(), r.body.size());
    EXPECT_TRUE(head.body.isEmpty());
}

TEST_F(LiveServerTest, JsonCarriesThePublishedSnapshotWithAFreshServerTime) {
    // Before any Publish the server serves a snapshot with version 0.
    const auto empty = Get(port, "/api/results.json");
    ASSERT_EQ(empty.status, 200);
    EXPECT_EQ(QJsonDocument::fromJson(empty.body).object().value(u"version"_s).toInt(), 0);

    server.Publish(Snapshot(5));
    QJsonObject o;
    // Publish reaches the serving thread asynchronously, so the test polls until version 5 shows
    // up instead of reading once.
    ASSERT_TRUE(Eventually([&] {
        const auto r = Get(port, "/api/results.json");
        o = QJsonDocument::fromJson(r.body).object();
        return r.Header("content-type") == "application/json; charset=utf-8" &&
               o.value(u"version"_s).toInt() == 5;
    }));
    EXPECT_EQ(o.value(u"title"_s).toString(), u"Bergrennen Oberau"_s);
    const QJsonArray ranked = o.value(u"ranked"_s).toArray();
    ASSERT_EQ(ranked.size(), 2);
    EXPECT_EQ(ranked[1].toObject().value(u"crew"_s).toString(), kNasty);
    EXPECT_EQ(ranked[0].toObject().value(u"timeMs"_s).toInt(), 61234);
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // Snapshot never sets serverTimeMs, so a value within 5 s of the test's clock shows the server
    // stamps the time when it answers.
    EXPECT_NEAR(double(o.value(u"serverTime"_s).toInteger()), double(now), 5000.0);
}

TEST_F(LiveServerTest, KeptAliveConnectionAnswersRequestsInOrder) {
    auto s = webtest::Connect(port);
    // Three requests in one write, none with Connection: close. The replies must come back in
    // order on one connection, and it must stay open after the 404.
    s->write("GET /api/results.json HTTP/1.1\r\nHost: x\r\n\r\n"
             "HEAD / HTTP/1.1\r\nHost: x\r\n\r\n"
             "GET /nothing HTTP/1.1\r\nHost: x\r\n\r\n");
    // carry keeps the bytes read past one reply so the next ReadReply starts from them. Without
    // it, later replies taken in by the same read would be lost.
    QByteArray carry;
    EXPECT_EQ(webtest::ReadReply(*s, false, &carry).Header("content-type"),
              "application/json; charset=utf-8");
    // true marks the reply as answering HEAD, so no body is awaited.
    const auto head = webtest::ReadReply(*s, true, &carry);
    EXPECT_EQ(head.Header("content-type"), "text/html; charset=utf-8");
    EXPECT_TRUE(head.body.isEmpty());
    EXPECT_EQ(webtest::ReadReply(*s, false, &carry).status, 404);
    EXPECT_EQ(s->state(), QAbstractSocket::ConnectedState);
}

TEST_F(LiveServerTest, OnlyGetAndHeadAreServed) {
    for (const char* method : {"POST", "PUT", "DELETE", "PATCH", "OPTIONS", "TRACE", "CONNECT"}) {
        SCOPED_TRACE(method);
        // Each method comes with a 4-byte body. The reply must be 405 listing GET and HEAD, and
        // the connection must be closed or marked to close.
        const auto r = Request(port, QByteArray(method) +
                                         " / HTTP/1.1\r\nHost: x\r\nContent-Length: 4\r\n\r\nabcd");
        EXPECT_EQ(r.status, 405);
        EXPECT_EQ(r.Header("allow"), "GET, HEAD");
        EXPECT_TRUE(r.closed || r.Header("connection") == "close");
    }
    // A GET with a body is not read as two requests.
    EXPECT_EQ(Request(port, "GET / HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nGET /").status,
              400);
    // A chunked GET is refused with 400 as well.
    EXPECT_EQ(Request(port, "GET / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n").status,
              400);
}

TEST_F(LiveServerTest, NothingOutsideTheThreePathsIsServed) {
    // Covers dot segments, percent-encoded dots and slashes, backslashes, NUL bytes and paths that
    // only start with a served one. Each must give 404 and never file contents.
    const char* paths[] = {
        "/../../etc/passwd",
        "/%2e%2e/%2e%2e/etc/passwd",
        "/%2E%2E%2F%2E%2E%2Fetc%2Fpasswd",
        "/..%2f..%2fetc%2fpasswd",
        "/api/results.json/../../../etc/passwd",
        "/api/..%2fresults.json",
        "/api%2fresults.json",
        "/..\\..\\etc\\passwd",
        "/%5c..%5c..%5cetc%5cpasswd",
        "//etc/passwd",
        "/./",
        "/index.html",
        "/favicon.ico",
        "/api/results.json%00",
        "/%00",
        "/live/../../etc/passwd",
        "/%c0%ae%c0%ae/etc/passwd",
    };
    for (const char* path : paths) {
        SCOPED_TRACE(path);
        const auto r = Get(port, path);
        EXPECT_EQ(r.status, 404);
        EXPECT_FALSE(r.body.contains("root:"));
    }
    // Not an origin path at all.
    EXPECT_EQ(Request(port, "GET ../etc/passwd HTTP/1.1\r\nHost: x\r\n\r\n").status, 404);
    // A query string does not change the resource.
    EXPECT_EQ(Get(port, "/api/results.json?t=123").status, 200);
}

TEST_F(LiveServerTest, OversizedOrMalformedRequestsAreRefused) {
    struct Case {
        const char* name;
        QByteArray raw;
        int status;
    };
    // Lines of 3000 bytes give 414, and heads of 9000 bytes or 100 headers give 431. Each limit is
    // tested with and without the closing blank line, so it holds while a request is still
    // arriving.
    const Case cases[] = {
        {"long request line", "GET /" + QByteArray(3000, 'a') + " HTTP/1.1\r\n\r\n", 414},
        {"long line, never ended", "GET /" + QByteArray(3000, 'a'), 414},
        {"one huge header", "GET / HTTP/1.1\r\nX-A: " + QByteArray(9000, 'b') + "\r\n\r\n", 431},
        {"huge head, never ended", "GET / HTTP/1.1\r\nX-A: " + QByteArray(9000, 'b'), 431},
        {"too many headers", "GET / HTTP/1.1\r\n" + QByteArray("X-A: 1\r\n").repeated(100) + "\r\n",
         431},
        {"garbage", "HELLO\r\n\r\n", 400},
        {"folded header", "GET / HTTP/1.1\r\nX-A: 1\r\n  2\r\n\r\n", 400},
        {"other protocol", "GET / HTTP/2.0\r\n\r\n", 505},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = Request(port, c.raw);
        EXPECT_EQ(r.status, c.status);
        // Each refusal must end the connection, seen either as a close or as a Connection: close
        // header.
        EXPECT_TRUE(r.closed || r.Header("connection") == "close");
    }
}

TEST_F(LiveServerTest, PublishReachesEveryLivePage) {
    RawWebSocket a, b;
    // Open performs the WebSocket handshake on /live and checks the 101 status and the accept
    // hash.
    ASSERT_TRUE(a.Open(port));
    ASSERT_TRUE(b.Open(port));
    // The current snapshot comes first, at once.
    EXPECT_EQ(a.NextJson().value(u"version"_s).toInt(), 0);
    EXPECT_EQ(b.NextJson().value(u"version"_s).toInt(), 0);
    // The count is polled because the server registers pages on its own thread.
    ASSERT_TRUE(Eventually([&] { return server.LiveClientCount() == 2; }));

    server.Publish(Snapshot(1, u"Carla Dorn"_s));
    for (RawWebSocket* c : {&a, &b}) {
        const QJsonObject o = c->NextJson();
        EXPECT_EQ(o.value(u"version"_s).toInt(), 1);
        EXPECT_EQ(o.value(u"lastFinishers"_s).toArray()[0].toObject().value(u"crew"_s).toString(),
                  u"Carla Dorn"_s);
    }
}

TEST_F(LiveServerTest, LivePageControlFrames) {
    RawWebSocket c;
    ASSERT_TRUE(c.Open(port));
    c.NextJson();
    // Opcode 0x9 is a ping; the server must answer with a pong (0xA) carrying the same payload.
    c.Send(0x9, "hi");
    const auto pong = c.Next();
    EXPECT_EQ(pong.opcode, 0xA);
    EXPECT_EQ(pong.payload, "hi");
    // A text frame from the page is ignored, not echoed, and the socket stays open.
    c.Send(0x1, "hello");
    // A close frame from the page must be answered with a close carrying the same payload, and
    // then the server drops the socket.
    c.Send(0x8, QByteArray("\x03\xe8", 2));
    const auto close = c.Next();
    EXPECT_EQ(close.opcode, 0x8);
    EXPECT_EQ(close.payload, QByteArray("\x03\xe8", 2));
    EXPECT_TRUE(webtest::ClosedByServer(*c.socket));

    // Unmasked frames break the protocol: closed with 1002.
    RawWebSocket d;
    ASSERT_TRUE(d.Open(port));
    d.NextJson();
    // false sends the frame unmasked; client frames must be masked, so the server closes with an
    // error status.
    d.Send(0x1, "x", false);
    const auto refused = d.Next();
    EXPECT_EQ(refused.opcode, 0x8);
    EXPECT_EQ(refused.payload, QByteArray("\x03\xea", 2));
    EXPECT_TRUE(webtest::ClosedByServer(*d.socket));
}

TEST_F(LiveServerTest, LivePathWithoutUpgradeIsRefused) {
    // /live without upgrade headers, and a handshake naming version 8 instead of 13, must both
    // give 426.
    EXPECT_EQ(Get(port, "/live").status, 426);
    EXPECT_EQ(Request(port,
                      "GET /live HTTP/1.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                      "Sec-WebSocket-Version: 8\r\nSec-WebSocket-Key: MDEyMzQ1Njc4OWFiY2RlZg==\r\n"
                      "\r\n")
                  .status,
              426);
}

TEST_F(LiveServerTest, AtMostTwoHundredConnectionsAtOnce) {
    std::vector<std::unique_ptr<QTcpSocket>> open;
    // Fills the server up to kMaxConnections with plain TCP connections that send nothing; the
    // count checks below assume this is 200.
    for (int i = 0; i < web::LiveServer::kMaxConnections; ++i) {
        open.push_back(webtest::Connect(port));
        ASSERT_EQ(open.back()->state(), QAbstractSocket::ConnectedState) << i;
    }
    ASSERT_TRUE(Eventually([&] { return server.ClientCount() == 200; }));
    auto extra = webtest::Connect(port);
    // TCP accepts the connection past the cap, then the server closes it.
    EXPECT_TRUE(webtest::ClosedByServer(*extra));
    EXPECT_EQ(server.ClientCount(), 200);

    // A freed place is taken again.
    open.pop_back();
    ASSERT_TRUE(Eventually([&] { return server.ClientCount() == 199; }));
    EXPECT_EQ(Get(port, "/api/results.json").status, 200);
}

// 3000 extra start-list rows make each published message large enough to fill socket buffers after
// a few publishes.
web::LiveData BigSnapshot() {
    web::LiveData big = Snapshot(0);
    for (int i = 0; i < 3000; ++i) {
        big.startList.push_back({QString::number(i), u"Fahrer %1 / Beifahrer"_s.arg(i),
                                 u"Auto mit langem Namen %1"_s.arg(i), u"A1"_s});
    }
    return big;
}

TEST_F(LiveServerTest, APageStillTakingAMessageSkipsToTheNewest) {
    RawWebSocket reader, slow;
    ASSERT_TRUE(reader.Open(port));
    ASSERT_TRUE(slow.Open(port));
    // With a 1-byte read buffer, Qt stops reading this socket, so unread data backs up in the
    // kernel and then at the server.
    slow.socket->setReadBufferSize(1);
    reader.NextJson();
    ASSERT_TRUE(Eventually([&] { return server.LiveClientCount() == 2; }));

    // Large snapshots fill the kernel's buffers of the slow page quickly.
    web::LiveData big = BigSnapshot();
    const int rounds = 80;
    for (int v = 1; v <= rounds; ++v) {
        big.version = std::uint64_t(v);
        server.Publish(big);
        // The reading page takes each in turn.
        ASSERT_EQ(reader.NextJson(5000).value(u"version"_s).toInt(), v);
    }

    // The slow page catches up: what was already on its way, then the newest, with the
    // ones in between left out rather than queued.
    slow.socket->setReadBufferSize(0);
    int received = 0;
    int last = -1;
    while (last != rounds) {
        const QJsonObject o = slow.NextJson(5000);
        ASSERT_FALSE(o.isEmpty()) << "after version " << last;
        last = o.value(u"version"_s).toInt();
        ++received;
    }
    // Fewer than 80 messages shows that versions in between were dropped, not queued. Both pages
    // must still count as live.
    EXPECT_LT(received, rounds);
    EXPECT_EQ(server.LiveClientCount(), 2);
}

TEST(LiveServer, APageThatStopsReadingIsClosedWhileTheOthersGetEverything) {
    web::LiveServer server;
    // With short ping and dead timeouts, a page that never reads must be dropped within the 2.5 s
    // loop.
    web::LiveServer::Timeouts t;
    t.pingAfterMs = 300;
    t.deadAfterMs = 1500;
    server.SetTimeouts(t);
    ASSERT_TRUE(server.Listen(QHostAddress::LocalHost, 0));
    RawWebSocket reader, stuck;
    ASSERT_TRUE(reader.Open(server.Port()));
    ASSERT_TRUE(stuck.Open(server.Port()));
    stuck.socket->setReadBufferSize(1);
    reader.NextJson();

    web::LiveData big = BigSnapshot();
    QElapsedTimer clock;
    clock.start();
    int v = 0;
    while (clock.elapsed() < 2500) {
        big.version = std::uint64_t(++v);
        server.Publish(big);
        ASSERT_EQ(reader.NextJson(5000).value(u"version"_s).toInt(), v);
        // The reading page is heard from, as a browser answering pings is.
        reader.Send(0x9, "k");
    }
    // Only the stuck page is closed; the reading page, which keeps sending pings, still gets the
    // next snapshot.
    EXPECT_TRUE(Eventually([&] { return server.LiveClientCount() == 1; }));
    big.version = std::uint64_t(++v);
    server.Publish(big);
    EXPECT_EQ(reader.NextJson(5000).value(u"version"_s).toInt(), v);
}

TEST(LiveServer, PortInUseGivesAGermanMessageAndNoServer) {
    QTcpServer other;
    // Another listener holds the port first, so LiveServer's Listen on it must fail.
    ASSERT_TRUE(other.listen(QHostAddress::LocalHost, 0));
    web::LiveServer server;
    QString error;
    EXPECT_FALSE(server.Listen(QHostAddress::LocalHost, other.serverPort(), &error));
    // The message must begin with the German text naming the port. After the failure the server is
    // not listening and reports port 0.
    EXPECT_TRUE(error.startsWith(u"Port %1 ist schon belegt"_s.arg(other.serverPort())))
        << error.toStdString();
    EXPECT_FALSE(server.IsListening());
    EXPECT_EQ(server.Port(), 0);
    // Another port still works.
    EXPECT_TRUE(server.Listen(QHostAddress::LocalHost, 0, &error));
}

TEST(LiveServer, RestartOnTheSamePortClosesAndServesAgain) {
    web::LiveServer server;
    ASSERT_TRUE(server.Listen(QHostAddress::LocalHost, 0));
    const quint16 port = server.Port();
    RawWebSocket page;
    ASSERT_TRUE(page.Open(port));
    page.NextJson();
    server.Publish(Snapshot(3));
    EXPECT_EQ(page.NextJson().value(u"version"_s).toInt(), 3);

    // Close must send a close frame to open pages and drop every connection before returning,
    // since ClientCount is checked right away.
    server.Close();
    const auto goingAway = page.Next();
    EXPECT_EQ(goingAway.opcode, 0x8);
    EXPECT_EQ(goingAway.payload, QByteArray("\x03\xe9", 2));
    EXPECT_EQ(server.ClientCount(), 0);

    QString error;
    // Listening again on the same port must succeed straight after Close.
    ASSERT_TRUE(server.Listen(QHostAddress::LocalHost, port, &error)) << error.toStdString();
    // The snapshot survives the restart.
    RawWebSocket again;
    ASSERT_TRUE(again.Open(port));
    // A new page's first message is the version-3 snapshot published before Close.
    EXPECT_EQ(again.NextJson().value(u"version"_s).toInt(), 3);
}

} // namespace

namespace {

TEST(LiveServer, SilentPeersAreLetGoAndAnsweringPagesKept) {
    web::LiveServer server;
    web::LiveServer::Timeouts t;
    // Timeouts of 300 and 1500 ms mean a head never finished, an idle connection and a live page
    // ignoring pings must all be closed within the 2.5 s loop.
    t.headMs = 300;
    t.idleMs = 300;
    t.pingAfterMs = 300;
    t.deadAfterMs = 1500;
    server.SetTimeouts(t);
    ASSERT_TRUE(server.Listen(QHostAddress::LocalHost, 0));
    const quint16 port = server.Port();

    auto partial = webtest::Connect(port);
    // The head lacks its closing blank line, so this request never completes.
    partial->write("GET / HTTP/1.1\r\nHost: x\r\n");
    auto idle = webtest::Connect(port);
    RawWebSocket silent, answering;
    ASSERT_TRUE(silent.Open(port));
    ASSERT_TRUE(answering.Open(port));
    answering.NextJson();

    // The answering page takes pings and answers them, as a browser does.
    int pings = 0;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 2500) {
        // A 100 ms wait keeps the loop turning; frames other than pings are skipped.
        const auto m = answering.Next(100);
        if (m.opcode == 0x9) {
            ++pings;
            answering.Send(0xA, m.payload);
        }
    }
    // At least two pings in 2.5 s show the server keeps pinging a page that answers, rather than
    // dropping it.
    EXPECT_GE(pings, 2);
    EXPECT_TRUE(webtest::ClosedByServer(*partial));
    EXPECT_TRUE(webtest::ClosedByServer(*idle));
    EXPECT_TRUE(webtest::ClosedByServer(*silent.socket));
    EXPECT_EQ(answering.socket->state(), QAbstractSocket::ConnectedState);
    EXPECT_EQ(server.LiveClientCount(), 1);
}

} // namespace

namespace {

// Whatever arrives, the server answers or closes, and goes on serving.
TEST(LiveServer, GarbageNeverBringsTheServerDown) {
    web::LiveServer server;
    ASSERT_TRUE(server.Listen(QHostAddress::LocalHost, 0));
    const quint16 port = server.Port();
    // A fixed seed gives the same garbage on every run, so a failure can be repeated.
    std::mt19937 random(20240607);
    auto bytes = [&](int n) {
        QByteArray b(n, Qt::Uninitialized);
        for (char& c : b) {
            c = char(random() & 0xff);
        }
        return b;
    };
    const QByteArray prefixes[] = {"", "GET / HTTP/1.1\r\n", "GET /live HTTP/1.1\r\n",
                                   "GET /api/results.json HTTP/1.1\r\nHost: "};
    for (int i = 0; i < 120; ++i) {
        auto s = webtest::Connect(port);
        // Each of 120 connections gets one of four prefixes in turn, then 0 to 2999 random bytes
        // and a blank line.
        s->write(prefixes[i % 4] + bytes(int(random() % 3000)) + "\r\n\r\n");
        s->waitForBytesWritten(1000);
        s->waitForReadyRead(100);
    }
    for (int i = 0; i < 60; ++i) {
        RawWebSocket page;
        ASSERT_TRUE(page.Open(port));
        // Random bytes sent after a successful handshake, so the server reads them as WebSocket
        // frames.
        page.socket->write(bytes(int(random() % 200)));
        page.socket->waitForBytesWritten(1000);
    }
    // After all this, HTTP and the live feed must still work; version 0 shows nothing had been
    // published yet.
    EXPECT_EQ(Get(port, "/api/results.json").status, 200);
    RawWebSocket page;
    ASSERT_TRUE(page.Open(port));
    EXPECT_EQ(page.NextJson().value(u"version"_s).toInt(), 0);
    server.Publish(Snapshot(9));
    EXPECT_EQ(page.NextJson().value(u"version"_s).toInt(), 9);
}

} // namespace
