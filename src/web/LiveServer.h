#pragma once

#include "web/LiveData.h"

#include <QHostAddress>
#include <QObject>
#include <QString>
#include <memory>

namespace web {

// The live results server: the page at "/", the same data as JSON at
// "/api/results.json" and a WebSocket at "/live" that receives every published snapshot,
// all on one port. Read only: GET and HEAD, nothing outside those three paths.
//
// The server runs on a thread of its own: Publish() hands a copy of the snapshot over, so
// neither a slow browser nor 200 of them cost the caller (the GUI thread, which also
// times) more than that. A page still taking one message skips those published meanwhile
// and gets the newest when it is ready; one that stops reading holds at most that one
// message until it fails to answer pings and is closed.
class LiveServer : public QObject {
    Q_OBJECT
public:
    // More connections than this at once are closed as soon as they arrive.
    static constexpr int kMaxConnections = 200;
    // Longest request line and longest request head (line and headers) accepted.
    static constexpr int kMaxRequestLine = 2048;
    static constexpr int kMaxRequestHead = 8192;
    static constexpr int kMaxHeaderCount = 64;

    // How long the server waits for a peer before it lets the connection go.
    struct Timeouts {
        // A request head must be complete this long after its first byte.
        qint64 headMs = 10000;
        // A kept-alive connection without a request.
        qint64 idleMs = 30000;
        // A live page silent this long gets a ping; one silent for deadAfterMs (no pong
        // either) is gone.
        qint64 pingAfterMs = 20000;
        qint64 deadAfterMs = 60000;
        // A connection that should close but whose peer does not take the last bytes.
        qint64 closingMs = 5000;
    };

    explicit LiveServer(QObject* parent = nullptr);
    ~LiveServer() override;

    // Starts listening (port 0: any free port, see Port()). On failure returns false and,
    // when germanError is given, a message for the operator; the race goes on regardless.
    // Takes effect with the next Listen().
    void SetTimeouts(const Timeouts& timeouts);
    bool Listen(const QHostAddress& address, quint16 port, QString* germanError = nullptr);
    // Stops listening and closes every connection; the page's WebSockets see a close.
    void Close();
    bool IsListening() const;
    quint16 Port() const;

    // Sends the snapshot to every live page and answers later requests with it; the
    // server's thread serialises it once and stamps serverTimeMs with its wall clock. The
    // caller pays for a copy of the struct only. When snapshots come faster than they can
    // be sent, the pages get the newest.
    void Publish(const LiveData& data);

    // Open connections of any kind, and those of them that are live pages' WebSockets.
    int ClientCount() const;
    int LiveClientCount() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace web
