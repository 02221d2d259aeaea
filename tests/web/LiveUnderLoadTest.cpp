// The race goes on while the live results are under load: a full house of connections,
// one page that reads nothing and large snapshots published from the GUI thread.

#include "WebClient.h"
#include "app/widgets/ProtocolView.h"
#include "support/AppFakes.h"
#include "support/Eventually.h"
#include "web/LiveServer.h"

#include <QAction>
#include <QElapsedTimer>
#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using testsupport::Eventually;

namespace {

TEST(LiveUnderLoad, FinishIsTimedToTheMillisecondWhileTheServerIsFullAndOnePageIsStuck) {
    testsupport::FormMainFixture f;
    web::LiveServer server;
    web::LiveServer::Timeouts t;
    t.pingAfterMs = 1000;
    t.deadAfterMs = 3000;
    server.SetTimeouts(t);
    ASSERT_TRUE(server.Listen(QHostAddress::LocalHost, 0));
    const quint16 port = server.Port();

    std::vector<std::unique_ptr<QTcpSocket>> idle;
    for (int i = 2; i < web::LiveServer::kMaxConnections; ++i) {
        idle.push_back(webtest::Connect(port));
    }
    webtest::RawWebSocket reader, stuck;
    ASSERT_TRUE(reader.Open(port));
    ASSERT_TRUE(stuck.Open(port));
    stuck.socket->setReadBufferSize(1);
    reader.NextJson();
    ASSERT_TRUE(Eventually([&] { return server.ClientCount() == 200; }));
    auto refused = webtest::Connect(port);
    EXPECT_TRUE(webtest::ClosedByServer(*refused));

    web::LiveData data;
    for (int i = 0; i < 3000; ++i) {
        data.startList.push_back({QString::number(i), u"Fahrer %1 / Beifahrer"_s.arg(i),
                                  u"Auto mit langem Namen %1"_s.arg(i), u"A1"_s});
    }

    f.ticks.Set(1000);
    f.window->mStart->trigger();
    // Publishing never waits for the pages: each call returns while the stuck page's
    // buffers are full and the reading page takes every snapshot.
    qint64 slowestPublishMs = 0;
    for (int v = 1; v <= 60; ++v) {
        data.version = std::uint64_t(v);
        QElapsedTimer call;
        call.start();
        server.Publish(data);
        slowestPublishMs = std::max(slowestPublishMs, call.elapsed());
        QCoreApplication::processEvents();
        ASSERT_EQ(reader.NextJson(5000).value(u"version"_s).toInt(), v);
        reader.Send(0x9, "k");
    }
    RecordProperty("slowest_publish_ms", int(slowestPublishMs));

    f.window->SortGrid1->setCurrentIndex(f.window->Protocol().index(0, protocol::Zeit));
    f.ticks.Set(1000 + 150 + 41234);
    f.window->mStop->trigger();
    EXPECT_EQ(f.window->Protocol().Cell(protocol::Hidden, 1), u"41234"_s);
    EXPECT_EQ(f.window->Protocol().Cell(protocol::Zeit, 1), u"41,23"_s);

    // The stuck page, silent to pings, was let go; the others are still served.
    EXPECT_TRUE(Eventually([&] { return server.LiveClientCount() == 1; }));
    data.version = 61;
    server.Publish(data);
    EXPECT_EQ(reader.NextJson(5000).value(u"version"_s).toInt(), 61);
}

} // namespace
