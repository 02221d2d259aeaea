#pragma once

// Raw HTTP and WebSocket clients for the live server's tests: blocking sockets on the
// test's thread (the server answers from its own thread), so every byte on the wire is
// the test's to choose.

#include <QByteArray>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <memory>

namespace webtest {

struct HttpReply {
    int status = 0;
    QByteArray head;
    QByteArray body;
    bool closed = false;

    QByteArray Header(const QByteArray& name) const {
        for (const QByteArray& line : head.split('\n')) {
            const qsizetype colon = line.indexOf(':');
            if (colon > 0 && line.left(colon).trimmed().toLower() == name.toLower()) {
                return line.mid(colon + 1).trimmed();
            }
        }
        return {};
    }
};

inline std::unique_ptr<QTcpSocket> Connect(quint16 port) {
    auto s = std::make_unique<QTcpSocket>();
    s->connectToHost(QStringLiteral("127.0.0.1"), port);
    s->waitForConnected(3000);
    return s;
}

// Reads one response from the socket: head, then Content-Length bytes unless the request
// was HEAD. Stops at the time limit or when the server closes. Bytes of later responses
// stay in `carry` for the next call.
inline HttpReply ReadReply(QTcpSocket& s, bool headRequest = false, QByteArray* carry = nullptr,
                           int limitMs = 5000) {
    HttpReply r;
    QByteArray own;
    QByteArray& buf = carry ? *carry : own;
    QElapsedTimer clock;
    clock.start();
    qsizetype end = -1;
    qint64 need = -1;
    while (clock.elapsed() < limitMs) {
        if (end < 0) {
            end = buf.indexOf("\r\n\r\n");
            if (end >= 0) {
                r.head = buf.left(end);
                buf.remove(0, end + 4);
                const QList<QByteArray> first = r.head.split(' ');
                r.status = first.size() > 1 ? first[1].toInt() : 0;
                need = headRequest ? 0 : r.Header("content-length").toLongLong();
            }
        }
        if (end >= 0 && buf.size() >= need) {
            r.body = buf.left(need);
            buf.remove(0, need);
            break;
        }
        if (s.bytesAvailable() == 0 && !s.waitForReadyRead(100)) {
            if (s.state() != QAbstractSocket::ConnectedState) {
                r.closed = true;
                break;
            }
            continue;
        }
        buf += s.readAll();
    }
    return r;
}

inline HttpReply Request(quint16 port, const QByteArray& raw, bool headRequest = false) {
    auto s = Connect(port);
    s->write(raw);
    s->waitForBytesWritten(3000);
    return ReadReply(*s, headRequest);
}

inline HttpReply Get(quint16 port, const QByteArray& path, const QByteArray& method = "GET") {
    return Request(
        port, method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n",
        method == "HEAD");
}

// True when the server closed the connection (or never kept it) within the time limit.
inline bool ClosedByServer(QTcpSocket& s, int limitMs = 3000) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < limitMs) {
        if (s.state() == QAbstractSocket::UnconnectedState) {
            return true;
        }
        s.waitForReadyRead(50);
        s.readAll();
    }
    return s.state() == QAbstractSocket::UnconnectedState;
}

// A WebSocket client on a raw socket: handshake, masked frames out, frames in. Bytes the
// event loop already read count as arrived.
class RawWebSocket {
public:
    bool Open(quint16 port, int limitMs = 3000) {
        socket = Connect(port);
        const QByteArray key = QByteArray("0123456789abcdef").toBase64();
        socket->write("GET /live HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
                      "Connection: Upgrade\r\nSec-WebSocket-Version: 13\r\nSec-WebSocket-Key: " +
                      key + "\r\n\r\n");
        QElapsedTimer clock;
        clock.start();
        while (buffer.indexOf("\r\n\r\n") < 0 && clock.elapsed() < limitMs) {
            if (socket->bytesAvailable() > 0 || socket->waitForReadyRead(50)) {
                buffer += socket->readAll();
            }
        }
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end < 0) {
            return false;
        }
        const QByteArray head = buffer.left(end);
        buffer.remove(0, end + 4);
        const QByteArray accept =
            QCryptographicHash::hash(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11",
                                     QCryptographicHash::Sha1)
                .toBase64();
        return head.startsWith("HTTP/1.1 101") && head.contains("Sec-WebSocket-Accept: " + accept);
    }

    void Send(quint8 opcode, const QByteArray& payload, bool mask = true) {
        QByteArray f;
        f.append(char(0x80 | opcode));
        f.append(char((mask ? 0x80 : 0) | payload.size()));
        const char key[4] = {0x11, 0x22, 0x33, 0x44};
        if (mask) {
            f.append(key, 4);
        }
        for (qsizetype i = 0; i < payload.size(); ++i) {
            f.append(mask ? char(payload[i] ^ key[i % 4]) : payload[i]);
        }
        socket->write(f);
        socket->waitForBytesWritten(1000);
    }

    struct Message {
        int opcode = -1;
        QByteArray payload;
    };
    // The next frame from the server; opcode -1 after the time limit or a close.
    Message Next(int limitMs = 3000) {
        QElapsedTimer clock;
        clock.start();
        for (;;) {
            if (buffer.size() >= 2) {
                const auto* b = reinterpret_cast<const unsigned char*>(buffer.constData());
                qint64 length = b[1] & 0x7f;
                qsizetype pos = 2;
                if (length == 126 && buffer.size() >= 4) {
                    length = (qint64(b[2]) << 8) | b[3];
                    pos = 4;
                } else if (length == 127 && buffer.size() >= 10) {
                    length = 0;
                    for (int i = 2; i < 10; ++i) {
                        length = (length << 8) | b[i];
                    }
                    pos = 10;
                }
                if (length < 126 || pos > 2) {
                    if (buffer.size() >= pos + length) {
                        Message m{b[0] & 0x0f, buffer.mid(pos, length)};
                        buffer.remove(0, pos + length);
                        return m;
                    }
                }
            }
            if (clock.elapsed() > limitMs) {
                return {};
            }
            if (socket->bytesAvailable() > 0 || socket->waitForReadyRead(20)) {
                buffer += socket->readAll();
            } else if (socket->state() != QAbstractSocket::ConnectedState) {
                buffer += socket->readAll();
                if (buffer.size() < 2) {
                    return {};
                }
            }
        }
    }

    // The next text frame parsed as JSON; pings are answered as a browser does.
    QJsonObject NextJson(int limitMs = 3000) {
        for (;;) {
            const Message m = Next(limitMs);
            if (m.opcode == -1) {
                return {};
            }
            if (m.opcode == 0x9) {
                Send(0xA, m.payload);
            }
            if (m.opcode == 0x1) {
                return QJsonDocument::fromJson(m.payload).object();
            }
        }
    }

    std::unique_ptr<QTcpSocket> socket;
    QByteArray buffer;
};

} // namespace webtest
