// The live results pushed to a crowd: 200 pages connected over WebSockets, the time from
// Publish() (a finish on the operator's side) until the last page has the whole message.
// Goal: under 50 ms.

#include "web/LiveServer.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QTcpSocket>
#include <QThread>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace {

// A snapshot with the given number of crews, all ranked. Crew i goes to class i % 3, so crew 1 is
// in A2. Its time text is built from i: crew 7 gets "1:17,07" and 60,119 ms. The first five crews
// are the last finishers, and the first three are on course.
web::LiveData RaceOf(int crews) {
    web::LiveData d;
    d.title = u"Bergrennen"_s;
    d.runName = u"2. Lauf"_s;
    d.classes = {u"A1"_s, u"A2"_s, u"B1"_s};
    d.stateText = u"vorläufig"_s;
    for (int i = 1; i <= crews; ++i) {
        const web::CrewRef who{QString::number(i), u"Fahrerin %1 / Beifahrer %1"_s.arg(i),
                               u"Opel Kadett GT/E %1"_s.arg(i), d.classes[i % 3]};
        d.startList.push_back(who);
        d.ranked.push_back({i,
                            who,
                            u"1:%1,%2"_s.arg(10 + i % 50).arg(i % 100, 2, 10, QChar(u'0')),
                            60000 + i * 17,
                            {},
                            {},
                            u"+%1,00"_s.arg(i),
                            u"+0,17"_s});
        if (i <= 5) {
            d.lastFinishers.push_back({who, u"1:02,34"_s, 62340, i, u"+0,12"_s});
        }
        if (i <= 3) {
            d.onCourse.push_back({who, 1'700'000'000'000 + i, 12000});
        }
    }
    return d;
}

// Pages on a thread of their own: each completes the handshake, then counts whole text
// frames received.
class Crowd {
public:
    // The sockets are made inside ctx's thread. BlockingQueuedConnection makes the constructor
    // return only once every socket exists and has started connecting.
    Crowd(quint16 port, int size) {
        thread.start();
        ctx = new QObject;
        ctx->moveToThread(&thread);
        QMetaObject::invokeMethod(
            ctx,
            [this, port, size] {
                for (int i = 0; i < size; ++i) {
                    auto* s = new QTcpSocket(ctx);
                    // The page is added before its handlers are connected. The readyRead handler
                    // takes the index rather than a reference, because a later push_back may move
                    // the vector's elements.
                    pages.push_back({s, {}, false});
                    const std::size_t index = pages.size() - 1;
                    QObject::connect(s, &QTcpSocket::connected, ctx, [s] {
                        // A fixed handshake request; the reply is not checked, only its end is
                        // looked for.
                        s->write("GET /live HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
                                 "Connection: Upgrade\r\nSec-WebSocket-Version: 13\r\n"
                                 "Sec-WebSocket-Key: MDEyMzQ1Njc4OWFiY2RlZg==\r\n\r\n");
                    });
                    QObject::connect(s, &QTcpSocket::readyRead, ctx,
                                     [this, index] { Read(pages[index]); });
                    s->connectToHost(u"127.0.0.1"_s, port);
                }
            },
            Qt::BlockingQueuedConnection);
    }
    // ctx is deleted on its own thread, and its sockets with it as children; only then is the
    // thread stopped and joined.
    ~Crowd() {
        QMetaObject::invokeMethod(
            ctx, [this] { delete ctx; }, Qt::BlockingQueuedConnection);
        thread.quit();
        thread.wait();
    }

    // Both counters are atomic because the crowd's thread counts and the benchmark's thread reads
    // them.
    std::atomic<int> upgraded{0};
    std::atomic<long> frames{0};

private:
    // Bytes received but not yet consumed, and whether the handshake reply has passed.
    struct Page {
        QTcpSocket* socket;
        QByteArray in;
        bool open;
    };

    // Appends what arrived, skips the handshake reply up to its blank line, then counts every
    // whole frame in the buffer. Bytes after the reply may already hold frames, so the frame loop
    // runs in the same call.
    void Read(Page& p) {
        p.in += p.socket->readAll();
        if (!p.open) {
            const qsizetype end = p.in.indexOf("\r\n\r\n");
            if (end < 0) {
                return;
            }
            p.in.remove(0, end + 4);
            p.open = true;
            ++upgraded;
        }
        for (;;) {
            const auto* b = reinterpret_cast<const unsigned char*>(p.in.constData());
            if (p.in.size() < 2) {
                return;
            }
            // The low seven bits of the second byte give the payload length. 126 means a 16-bit
            // big-endian length follows, and 127 means a 64-bit one. Example: bytes 0x81 0x7E 0x01
            // 0x00 give a length of 256, starting at offset 4.
            qint64 length = b[1] & 0x7f;
            qsizetype pos = 2;
            if (length == 126) {
                if (p.in.size() < 4) {
                    return;
                }
                length = (qint64(b[2]) << 8) | b[3];
                pos = 4;
            } else if (length == 127) {
                if (p.in.size() < 10) {
                    return;
                }
                length = 0;
                for (int i = 2; i < 10; ++i) {
                    length = (length << 8) | b[i];
                }
                pos = 10;
            }
            // Waits for the rest of the frame. Frames from a server carry no mask key, so the
            // header ends at pos.
            if (p.in.size() < pos + length) {
                return;
            }
            // Each whole frame is counted, whatever its opcode; then the loop looks for the next
            // frame in the buffer.
            p.in.remove(0, pos + length);
            ++frames;
        }
    }

    QThread thread;
    QObject* ctx = nullptr;
    std::vector<Page> pages;
};

// Busy-waits, yielding the thread; it processes no events on the calling thread.
bool WaitUntil(const std::function<bool()>& done, int limitMs) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > limitMs) {
            return false;
        }
        std::this_thread::yield();
    }
    return true;
}

void BM_PublishToCrowd(benchmark::State& state) {
    // The first argument is the number of crews in the snapshot, the second the number of pages.
    const int crews = int(state.range(0));
    const int crowd = int(state.range(1));
    web::LiveServer server;
    // Port 0 lets the system pick a free port; Port() reports it.
    if (!server.Listen(QHostAddress::LocalHost, 0)) {
        state.SkipWithError("no port");
        return;
    }
    Crowd pages(server.Port(), crowd);
    // Each page gets the current snapshot on connecting: one frame each.
    if (!WaitUntil([&] { return pages.frames >= crowd && server.LiveClientCount() == crowd; },
                   20000)) {
        state.SkipWithError("pages did not connect");
        return;
    }
    web::LiveData data = RaceOf(crews);
    double worstMs = 0;
    std::size_t bytes = 0;
    for (auto _ : state) {
        // A new version on each pass, so each Publish is a new message.
        ++data.version;
        // Done when each page has one more frame than now, e.g. 1,000 frames so far and 200 pages
        // gives a target of 1,200.
        const long target = pages.frames + crowd;
        const auto t0 = std::chrono::steady_clock::now();
        server.Publish(data);
        if (!WaitUntil([&] { return pages.frames >= target; }, 10000)) {
            state.SkipWithError("a page missed a message");
            return;
        }
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - t0;
        // Manual time: only the span from Publish to the last page's frame counts.
        state.SetIterationTime(took.count());
        worstMs = std::max(worstMs, took.count() * 1000);
    }
    // The size of the last published message, for the report.
    bytes = std::size_t(web::ToJson(data).size());
    state.counters["worst_ms"] = worstMs;
    state.counters["message_bytes"] = double(bytes);
    state.counters["pages"] = crowd;
}
BENCHMARK(BM_PublishToCrowd)
    ->Args({100, 200})
    ->Args({500, 200})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(100);

// What the caller (the GUI thread) pays per Publish(): the snapshot serialised once.
void BM_PublishCallerCost(benchmark::State& state) {
    web::LiveServer server;
    server.Listen(QHostAddress::LocalHost, 0);
    web::LiveData data = RaceOf(int(state.range(0)));
    for (auto _ : state) {
        ++data.version;
        // No page is connected here, so only the caller's side of Publish is timed.
        server.Publish(data);
    }
}
BENCHMARK(BM_PublishCallerCost)->Arg(100)->Arg(500)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Unknown arguments end the program with exit status 1, before any benchmark runs.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
