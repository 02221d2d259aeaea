/*
 * Serves the live page, the JSON snapshot and a WebSocket feed through a small hand-written
 * HTTP/1.1 server that runs on its own thread. Listen, Close and SetTimeouts block the caller
 * until the server's thread has run them. Publish only leaves the newest snapshot in a
 * mutex-guarded slot and queues at most one wake-up. Impl keeps one Conn per socket: Read feeds
 * its bytes to ReadRequest until /live upgrades the connection, and to ReadFrame after that.
 * Broadcast sends each snapshot as one text frame to every live page, Written catches up pages
 * that were busy, and a periodic Sweep cuts connections that stall in any phase.
 */
#include "web/LiveServer.h"

#include "web/LivePage.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

namespace web {
namespace {

using namespace Qt::Literals::StringLiterals;

// Unsent bytes allowed to pile up for one client before it is closed: a few snapshots.
constexpr qint64 kMinBacklog = 1 << 20;
// Frames a page may send us (it sends none but control frames).
constexpr qint64 kMaxIncomingFrame = 4096;

// The WebSocket opcodes used here; any other opcode a page sends is read and ignored.
enum Opcode : quint8 { kText = 0x1, kClose = 0x8, kPing = 0x9, kPong = 0xA };

// Builds one unfragmented, unmasked server frame with FIN set, with the length in the shortest
// form. For example, a 300-byte text payload gives the header bytes 0x81, 126, 0x01, 0x2C, while
// 100 bytes give 0x81, 100.
QByteArray Frame(quint8 opcode, const QByteArray& payload) {
    QByteArray f;
    const qint64 n = payload.size();
    f.reserve(n + 10);
    f.append(char(0x80 | opcode));
    if (n < 126) {
        f.append(char(n));
    } else if (n < 65536) {
        f.append(char(126));
        f.append(char((n >> 8) & 0xff));
        f.append(char(n & 0xff));
    } else {
        f.append(char(127));
        for (int shift = 56; shift >= 0; shift -= 8) {
            f.append(char((n >> shift) & 0xff));
        }
    }
    f.append(payload);
    return f;
}

// A close frame whose payload is only the two-byte status code, big-endian.
QByteArray CloseFrame(quint16 code) {
    QByteArray payload;
    payload.append(char(code >> 8));
    payload.append(char(code & 0xff));
    return Frame(kClose, payload);
}

// One parsed request head; the body is never read, since requests with one are refused.
struct Request {
    QByteArray method;
    QByteArray path;
    bool http11 = false;
    // Lower-case names.
    std::vector<std::pair<QByteArray, QByteArray>> headers;

    // Returns the first header with that name, or an empty array when there is none; the name must
    // be given in lower case to match.
    QByteArray Header(const char* name) const {
        for (const auto& [n, v] : headers) {
            if (n == name) {
                return v;
            }
        }
        return {};
    }
    bool HasHeader(const char* name) const {
        for (const auto& h : headers) {
            if (h.first == name) {
                return true;
            }
        }
        return false;
    }
};

// Matches a comma-separated header value, trimmed and case-insensitive; "keep-alive, Upgrade"
// contains "upgrade".
bool HasToken(const QByteArray& list, const char* token) {
    for (const QByteArray& part : list.split(',')) {
        if (part.trimmed().compare(token, Qt::CaseInsensitive) == 0) {
            return true;
        }
    }
    return false;
}

// A Host header we are willing to repeat in the page's policy.
bool PlainHost(const QByteArray& host) {
    // Only letters, digits and . - : [ ] may pass, and at most 255 bytes, so a Host with a space,
    // semicolon, CR or LF never reaches the policy header line.
    if (host.isEmpty() || host.size() > 255) {
        return false;
    }
    for (char c : host) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '.' || c == '-' || c == ':' || c == '[' ||
                        c == ']';
        if (!ok) {
            return false;
        }
    }
    return true;
}

QByteArray StatusLine(int code) {
    switch (code) {
    case 200:
        return "200 OK";
    case 400:
        return "400 Bad Request";
    case 404:
        return "404 Not Found";
    case 405:
        return "405 Method Not Allowed";
    case 414:
        return "414 URI Too Long";
    case 426:
        return "426 Upgrade Required";
    case 431:
        return "431 Request Header Fields Too Large";
    case 505:
        return "505 HTTP Version Not Supported";
    }
    // Unlisted codes get a bare number without a reason phrase.
    return QByteArray::number(code);
}

QByteArray ErrorBody(int code) {
    switch (code) {
    case 404:
        return QStringLiteral("Nicht gefunden.\n").toUtf8();
    case 405:
        return QStringLiteral("Nur Lesen: GET und HEAD.\n").toUtf8();
    case 426:
        return QStringLiteral("Hier nur WebSocket.\n").toUtf8();
    }
    // 400, 414, 431 and 505 all share this body.
    return QStringLiteral("Anfrage abgelehnt.\n").toUtf8();
}

// Per-socket state. since is when the current request head began, or when closing began; lastHeard
// is the last time any byte arrived; pinged allows one ping for each stretch of silence.
struct Conn {
    QByteArray in;
    bool live = false;
    // Waiting for the peer to take the last response before the socket closes.
    bool closing = false;
    qint64 since = 0;
    qint64 lastHeard = 0;
    bool pinged = false;
    // A live page that missed a message while it was still taking an earlier one.
    bool stale = false;
};

} // namespace

// All members without a note below live on the server's thread and are touched there only.
struct LiveServer::Impl {
    QThread thread;
    QObject* ctx = nullptr;
    // Atomics, so that the getters can read them from any thread without a lock.
    std::atomic<int> port{0};
    std::atomic<int> clients{0};
    std::atomic<int> liveClients{0};
    std::atomic<bool> listening{false};

    // Touched on the server's thread only.
    QTcpServer* server = nullptr;
    QTimer* sweep = nullptr;
    std::unordered_map<QTcpSocket*, Conn> conns;
    QElapsedTimer clock;
    LiveData latest;
    QByteArray latestFrame;
    Timeouts timeouts;

    // The newest snapshot not yet taken by the server's thread. Snapshots published
    // faster than they can be sent are skipped: every message holds the whole state.
    std::mutex pendingMutex;
    std::optional<LiveData> pending;
    bool wakePosted = false;

    // Runs on the server's thread. It clears wakePosted under the lock, so the next Publish queues
    // a new call, and it broadcasts after the lock is released, so a publisher never waits for
    // socket writes.
    void SendPending() {
        {
            std::lock_guard<std::mutex> lock(pendingMutex);
            wakePosted = false;
            if (!pending) {
                return;
            }
            latest = std::move(*pending);
            pending.reset();
        }
        Broadcast(Frame(kText, FreshJson()));
    }

    // Runs f on the server's thread and waits until it has finished, which lets callers capture
    // locals by reference. Calling it from the server's own thread would deadlock, as Qt's
    // blocking queued calls do.
    template <typename F> void OnThread(F&& f) {
        QMetaObject::invokeMethod(ctx, std::forward<F>(f), Qt::BlockingQueuedConnection);
    }

    // Counts the connections again from the map after every change, instead of adding and
    // subtracting.
    void CountChanged() {
        clients = int(conns.size());
        int live = 0;
        for (const auto& [s, c] : conns) {
            live += c.live ? 1 : 0;
        }
        liveClients = live;
    }

    // Stamps the server's wall clock each time, so the offset a page computes refers to the moment
    // the bytes were made.
    QByteArray FreshJson() {
        latest.serverTimeMs = QDateTime::currentMSecsSinceEpoch();
        return ToJson(latest);
    }

    bool DoListen(const QHostAddress& address, quint16 wanted, QString* error) {
        // Listening again first drops every existing connection, and live pages get close code
        // 1001.
        DoClose();
        // Restarted only after every connection is gone, so no Conn keeps a time from the old
        // clock.
        clock.start();
        server = new QTcpServer(ctx);
        if (!server->listen(address, wanted)) {
            const QString p = QString::number(wanted);
            QString text;
            switch (server->serverError()) {
            case QAbstractSocket::AddressInUseError:
                text = u"Port %1 ist schon belegt. Die Live-Ergebnisse bleiben aus, die "
                       u"Zeitnahme läuft weiter. Bitte in den Einstellungen einen anderen "
                       u"Port wählen."_s.arg(p);
                break;
            case QAbstractSocket::SocketAccessError:
                text = u"Port %1 darf dieses Programm nicht öffnen (Ports unter 1024 nur mit "
                       u"Administratorrechten). Die Live-Ergebnisse bleiben aus, die Zeitnahme "
                       u"läuft weiter."_s.arg(p);
                break;
            case QAbstractSocket::SocketAddressNotAvailableError:
                text = u"Die Adresse %1 gibt es auf diesem Rechner nicht. Die "
                       u"Live-Ergebnisse bleiben aus, die Zeitnahme läuft weiter."_s.arg(
                           address.toString());
                break;
            default:
                text = u"Die Live-Ergebnisse konnten auf Port %1 nicht starten (%2). Die "
                       u"Zeitnahme läuft weiter."_s.arg(p, server->errorString());
                break;
            }
            if (error) {
                *error = text;
            }
            delete server;
            server = nullptr;
            return false;
        }
        // Parented to ctx, so the server, the timer and all their signals live on the server's
        // thread.
        QObject::connect(server, &QTcpServer::newConnection, ctx, [this] { Accept(); });
        sweep = new QTimer(ctx);
        // A quarter of the shortest timeout, kept between 10 and 1000 ms. For example, if the
        // shortest is 2000 ms, the sweep runs every 500 ms, so a timeout fires at most 500 ms
        // late.
        sweep->setInterval(int(std::clamp<qint64>(
            std::min({timeouts.headMs, timeouts.idleMs, timeouts.pingAfterMs}) / 4, 10, 1000)));
        QObject::connect(sweep, &QTimer::timeout, ctx, [this] { Sweep(); });
        sweep->start();
        // The port actually bound, which can differ from the one asked for when that was 0.
        port = server->serverPort();
        listening = true;
        return true;
    }

    void DoClose() {
        if (server) {
            server->close();
            delete server;
            server = nullptr;
        }
        delete sweep;
        sweep = nullptr;
        std::vector<QTcpSocket*> all;
        for (const auto& entry : conns) {
            all.push_back(entry.first);
        }
        // The sockets are copied out first, because Drop erases entries from the map.
        for (QTcpSocket* s : all) {
            // A failing flush may already have dropped the socket.
            auto it = conns.find(s);
            if (it != conns.end() && it->second.live && !it->second.closing) {
                // Going away: the pages reconnect to whoever listens next.
                s->write(CloseFrame(1001));
                s->flush();
            }
            // Every connection is dropped here, not only the live ones; a response still waiting
            // to be sent is cut off.
            Drop(s);
        }
        port = 0;
        listening = false;
    }

    void Accept() {
        while (QTcpSocket* s = server->nextPendingConnection()) {
            // Connections beyond the limit are aborted at once and never get an entry.
            if (conns.size() >= std::size_t(kMaxConnections)) {
                s->abort();
                s->deleteLater();
                continue;
            }
            // Accepted sockets are the listening server's children; they must outlive a
            // restart of it until they are closed in order.
            s->setParent(ctx);
            // Bounds what one read takes in; the rest waits in the kernel.
            s->setReadBufferSize(64 * 1024);
            s->setSocketOption(QAbstractSocket::LowDelayOption, 1);
            s->setSocketOption(QAbstractSocket::KeepAliveOption, 1);
            Conn c;
            c.since = clock.elapsed();
            c.lastHeard = c.since;
            conns.emplace(s, c);
            QObject::connect(s, &QTcpSocket::readyRead, ctx, [this, s] { Read(s); });
            QObject::connect(s, &QTcpSocket::disconnected, ctx, [this, s] { Drop(s); });
            QObject::connect(s, &QTcpSocket::bytesWritten, ctx, [this, s] { Written(s); });
            QObject::connect(s, &QAbstractSocket::errorOccurred, ctx, [this, s] {
                // Errors that leave the socket connected are not acted on here.
                if (s->state() == QAbstractSocket::UnconnectedState) {
                    Drop(s);
                }
            });
        }
        // Counted once after all pending connections have been taken.
        CountChanged();
    }

    // Erasing the entry first makes Drop idempotent: a second call, or a signal from abort, finds
    // nothing. deleteLater is used because Drop can run inside one of the socket's own signals.
    void Drop(QTcpSocket* s) {
        auto it = conns.find(s);
        if (it == conns.end()) {
            return;
        }
        conns.erase(it);
        // The signals are cut before abort, so the disconnected signal it raises does not call
        // Drop again.
        QObject::disconnect(s, nullptr, ctx, nullptr);
        s->abort();
        s->deleteLater();
        CountChanged();
    }

    // Sends what is left and closes; a peer that does not take it is cut by the sweep.
    void CloseAfterWrite(QTcpSocket* s, Conn& c) {
        // From now on the sweep measures closingMs from this moment, and Read discards whatever
        // still arrives.
        c.closing = true;
        c.since = clock.elapsed();
        c.in.clear();
        // Qt closes the socket only after the pending data has been written.
        s->disconnectFromHost();
    }

    // Each phase has its own limit: closing against closingMs; live pages are pinged once after
    // pingAfterMs of silence and cut after deadAfterMs; an unfinished head is cut after headMs
    // from its first byte, and an idle keep-alive connection after idleMs of silence.
    void Sweep() {
        const qint64 now = clock.elapsed();
        std::vector<QTcpSocket*> cut;
        for (auto& [s, c] : conns) {
            if (c.closing) {
                if (now - c.since > timeouts.closingMs) {
                    cut.push_back(s);
                }
            } else if (c.live) {
                if (now - c.lastHeard > timeouts.deadAfterMs) {
                    cut.push_back(s);
                } else if (now - c.lastHeard > timeouts.pingAfterMs && !c.pinged) {
                    c.pinged = true;
                    s->write(Frame(kPing, {}));
                }
            } else if (!c.in.isEmpty() ? now - c.since > timeouts.headMs
                                       : now - c.lastHeard > timeouts.idleMs) {
                cut.push_back(s);
            }
        }
        // Dropped after the loop, since erasing while iterating the map would invalidate the
        // iterator.
        for (QTcpSocket* s : cut) {
            Drop(s);
        }
    }

    void Read(QTcpSocket* s) {
        auto it = conns.find(s);
        if (it == conns.end()) {
            return;
        }
        Conn& c = it->second;
        if (c.closing) {
            s->readAll();
            return;
        }
        // Measured from the first byte of each head, so a keep-alive connection idling between
        // requests is judged by idleMs, not headMs.
        if (c.in.isEmpty() && !c.live) {
            // The head's clock starts with its first byte.
            c.since = clock.elapsed();
        }
        c.in += s->readAll();
        c.lastHeard = clock.elapsed();
        // Any bytes count as a sign of life and allow a new ping later.
        c.pinged = false;
        // One request at a time; each step may close the connection.
        while (conns.count(s) && !c.closing) {
            // The count check comes first, so c, which would dangle after Drop, is never read once
            // the entry is gone. After Upgrade returns true, bytes that arrived behind the
            // handshake are read as frames in the same loop.
            const bool more = c.live ? ReadFrame(s, c) : ReadRequest(s, c);
            if (!more) {
                break;
            }
        }
    }

    // Content-Length always gives the body's size, even when a HEAD response leaves the body out.
    void Respond(QTcpSocket* s, Conn& c, int code, const QByteArray& type, const QByteArray& body,
                 bool headOnly, bool keepAlive, const QByteArray& extraHeaders = {}) {
        QByteArray out = "HTTP/1.1 " + StatusLine(code) + "\r\n";
        out += "Content-Type: " + type + "\r\n";
        out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
        out += "Cache-Control: no-store\r\n";
        out += "X-Content-Type-Options: nosniff\r\n";
        out += "Referrer-Policy: no-referrer\r\n";
        out += extraHeaders;
        out += keepAlive ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
        out += "\r\n";
        if (!headOnly) {
            out += body;
        }
        s->write(out);
        if (!keepAlive) {
            CloseAfterWrite(s, c);
        }
    }

    // Always closes the connection once the response has been sent.
    void Refuse(QTcpSocket* s, Conn& c, int code, bool headOnly = false,
                const QByteArray& extraHeaders = {}) {
        Respond(s, c, code, "text/plain; charset=utf-8", ErrorBody(code), headOnly, false,
                extraHeaders);
    }

    // Handles one complete request head from the buffer; false when more bytes are needed
    // or the connection is done.
    bool ReadRequest(QTcpSocket* s, Conn& c) {
        // A client that keeps sending requests without reading the answers is cut off once more
        // than 1 MiB waits unsent.
        if (s->bytesToWrite() > kMinBacklog) {
            // Requests sent without reading the answers.
            Drop(s);
            return false;
        }
        const qint64 end = c.in.indexOf("\r\n\r\n");
        const qint64 lineEnd = c.in.indexOf("\r\n");
        // Without a CRLF yet, the whole buffer counts as the request line, so an overlong line is
        // refused before it ends.
        if ((lineEnd < 0 ? c.in.size() : lineEnd) > kMaxRequestLine) {
            Refuse(s, c, 414);
            return false;
        }
        if (end < 0) {
            if (c.in.size() > kMaxRequestHead) {
                Refuse(s, c, 431);
            }
            return false;
        }
        // The head including its blank line must fit within kMaxRequestHead.
        if (end + 4 > kMaxRequestHead) {
            Refuse(s, c, 431);
            return false;
        }
        const QByteArray head = c.in.left(end);
        c.in.remove(0, end + 4);
        const QList<QByteArray> lines = head.split('\n');
        Request r;
        // Exactly three parts are needed, so a double space, which gives an empty part, or a space
        // inside the target is refused with 400.
        const QList<QByteArray> first = lines.first().trimmed().split(' ');
        if (first.size() != 3 || !first[2].startsWith("HTTP/")) {
            Refuse(s, c, 400);
            return false;
        }
        r.method = first[0];
        r.http11 = first[2] == "HTTP/1.1";
        // Only 1.0 and 1.1 are accepted; for example, HTTP/2.0 gets 505.
        if (!r.http11 && first[2] != "HTTP/1.0") {
            Refuse(s, c, 505);
            return false;
        }
        if (lines.size() - 1 > kMaxHeaderCount) {
            Refuse(s, c, 431);
            return false;
        }
        for (qsizetype i = 1; i < lines.size(); ++i) {
            QByteArray line = lines[i];
            if (line.endsWith('\r')) {
                line.chop(1);
            }
            const qsizetype colon = line.indexOf(':');
            // Folded or nameless header lines are refused rather than guessed at.
            if (colon <= 0 || line.startsWith(' ') || line.startsWith('\t')) {
                Refuse(s, c, 400);
                return false;
            }
            // Names are lower-cased to match the lookups; repeated headers are all kept, and
            // Header returns the first.
            r.headers.emplace_back(line.left(colon).trimmed().toLower(),
                                   line.mid(colon + 1).trimmed());
        }
        const bool head_ = r.method == "HEAD";
        if (r.method != "GET" && !head_) {
            Refuse(s, c, 405, false, "Allow: GET, HEAD\r\n");
            return false;
        }
        // Read only: a request with a body is not ours to interpret.
        const QByteArray length = r.Header("content-length");
        // An explicit Content-Length of 0 is allowed; any other value, or any Transfer-Encoding,
        // is refused.
        if (r.HasHeader("transfer-encoding") || (!length.isEmpty() && length != "0")) {
            Refuse(s, c, 400, head_);
            return false;
        }
        const QByteArray target = first[1];
        const qsizetype query = target.indexOf('?');
        // The query is dropped, so the page's "/api/results.json?t=..." reaches the JSON route.
        r.path = query < 0 ? target : target.left(query);
        const QByteArray connection = r.Header("connection");
        // HTTP/1.0 always closes after the response; HTTP/1.1 stays open unless Connection lists
        // close.
        const bool keepAlive = r.http11 && !HasToken(connection, "close");

        if (r.path == "/") {
            QByteArray policy = "Content-Security-Policy: default-src 'none'; script-src "
                                "'unsafe-inline'; style-src 'unsafe-inline'; img-src data:; "
                                "connect-src 'self'";
            const QByteArray host = r.Header("host");
            if (PlainHost(host)) {
                // Older browsers do not count ws: as 'self'.
                policy += " ws://" + host;
            }
            policy += "; base-uri 'none'; form-action 'none'; frame-ancestors 'none'\r\n"
                      "X-Frame-Options: DENY\r\n";
            Respond(s, c, 200, "text/html; charset=utf-8", LivePageHtml(), head_, keepAlive,
                    policy);
            // Returning keepAlive lets Read go on with a pipelined next request only when the
            // connection stays open.
            return keepAlive;
        }
        if (r.path == "/api/results.json") {
            Respond(s, c, 200, "application/json; charset=utf-8", FreshJson(), head_, keepAlive);
            return keepAlive;
        }
        if (r.path == "/live") {
            return Upgrade(s, c, r, head_);
        }
        Respond(s, c, 404, "text/plain; charset=utf-8", ErrorBody(404), head_, keepAlive);
        return keepAlive;
    }

    bool Upgrade(QTcpSocket* s, Conn& c, const Request& r, bool headOnly) {
        const QByteArray key = r.Header("sec-websocket-key");
        // A HEAD, a missing Upgrade or Connection token, or a key that does not decode to 16 bytes
        // gets 426, which names websocket as the upgrade to use.
        if (headOnly || !HasToken(r.Header("upgrade"), "websocket") ||
            !HasToken(r.Header("connection"), "upgrade") ||
            QByteArray::fromBase64(key).size() != 16) {
            Refuse(s, c, 426, headOnly, "Upgrade: websocket\r\n");
            return false;
        }
        // Only protocol version 13 is spoken, and the refusal tells the client so.
        if (r.Header("sec-websocket-version") != "13") {
            Refuse(s, c, 426, false, "Sec-WebSocket-Version: 13\r\n");
            return false;
        }
        // The handshake answer is base64 of the SHA-1 of the client's key joined with the fixed
        // GUID that the WebSocket protocol prescribes.
        const QByteArray accept =
            QCryptographicHash::hash(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11",
                                     QCryptographicHash::Sha1)
                .toBase64();
        s->write("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n"
                 "Connection: Upgrade\r\nSec-WebSocket-Accept: " +
                 accept + "\r\n\r\n");
        c.live = true;
        // The current snapshot goes out right after the handshake, so a new page need not wait for
        // the next publish.
        s->write(Frame(kText, FreshJson()));
        CountChanged();
        return true;
    }

    // Handles one complete frame from a page; false when more bytes are needed or the
    // connection is done.
    bool ReadFrame(QTcpSocket* s, Conn& c) {
        const auto* b = reinterpret_cast<const unsigned char*>(c.in.constData());
        const qint64 have = c.in.size();
        if (have < 2) {
            return false;
        }
        const quint8 opcode = b[0] & 0x0f;
        const bool masked = (b[1] & 0x80) != 0;
        // Seven-bit length; 126 and 127 announce a 16-bit or a 64-bit length in the bytes that
        // follow.
        qint64 length = b[1] & 0x7f;
        qint64 pos = 2;
        if (length == 126) {
            if (have < 4) {
                return false;
            }
            length = (qint64(b[2]) << 8) | b[3];
            pos = 4;
        } else if (length == 127) {
            if (have < 10) {
                return false;
            }
            // A 64-bit length with its top bit set turns negative and is caught by the check
            // below.
            length = 0;
            for (int i = 2; i < 10; ++i) {
                length = (length << 8) | b[i];
            }
            pos = 10;
        }
        // Checked before waiting for the payload, so a frame announced as too big is refused at
        // once instead of buffered. An unmasked frame gets 1002 and an oversized one 1009.
        if (!masked || length < 0 || length > kMaxIncomingFrame) {
            // Clients must mask; and we take nothing big.
            s->write(CloseFrame(masked ? 1009 : 1002));
            CloseAfterWrite(s, c);
            return false;
        }
        // The 4 mask bytes always sit between the length and the payload.
        if (have < pos + 4 + length) {
            return false;
        }
        const unsigned char* mask = b + pos;
        QByteArray payload(length, Qt::Uninitialized);
        for (qint64 i = 0; i < length; ++i) {
            // Unmasking XORs each payload byte with the mask byte at its index modulo 4.
            payload[i] = char(b[pos + 4 + i] ^ mask[i % 4]);
        }
        c.in.remove(0, pos + 4 + length);
        switch (opcode) {
        case kClose:
            // The peer's status code, its first two payload bytes, is echoed back before closing.
            s->write(Frame(kClose, payload.left(2)));
            CloseAfterWrite(s, c);
            return false;
        case kPing:
            // A pong may carry at most 125 bytes, the limit for a control frame's payload.
            s->write(Frame(kPong, payload.left(125)));
            break;
        default:
            // Pages send nothing we act on.
            break;
        }
        return true;
    }

    void Broadcast(const QByteArray& frame) {
        latestFrame = frame;
        // The allowed backlog grows with big snapshots. For example, a 500 KB frame allows 1.5 MB,
        // while anything up to about 350 KB keeps the 1 MiB floor.
        const qint64 limit = std::max<qint64>(kMinBacklog, 3 * frame.size());
        std::vector<QTcpSocket*> slow;
        for (auto& [s, c] : conns) {
            if (!c.live || c.closing) {
                continue;
            }
            const qint64 unsent = s->bytesToWrite();
            // At most one frame waits for each page: a busy one skips this frame and gets the
            // newest later through Written.
            if (unsent > limit) {
                slow.push_back(s);
            } else if (unsent > 0) {
                // Still taking the last message: it gets the newest once that is out,
                // and nothing piles up in between.
                c.stale = true;
            } else {
                s->write(frame);
            }
        }
        // A page whose backlog grew anyway gets nothing more; it reconnects when it can.
        for (QTcpSocket* s : slow) {
            Drop(s);
        }
    }

    // Called whenever the socket has written bytes. It sends latestFrame only once the page has
    // taken everything, so intermediate snapshots are skipped and a busy page never holds more
    // than one frame in its queue.
    void Written(QTcpSocket* s) {
        auto it = conns.find(s);
        if (it == conns.end() || !it->second.stale || it->second.closing || s->bytesToWrite() > 0) {
            return;
        }
        it->second.stale = false;
        s->write(latestFrame);
    }
};

LiveServer::LiveServer(QObject* parent) : QObject(parent), d(std::make_unique<Impl>()) {
    d->thread.setObjectName(u"live-server"_s);
    // Created without a parent so that it can move to the thread. The server, the timer and the
    // sockets all hang under it.
    d->ctx = new QObject;
    d->ctx->moveToThread(&d->thread);
    // ctx is deleted on its own thread, after the event loop has stopped.
    connect(&d->thread, &QThread::finished, d->ctx, &QObject::deleteLater);
    d->thread.start();
}

LiveServer::~LiveServer() {
    // Close must run while the thread still processes events, because OnThread waits for it; only
    // then is the thread stopped.
    Close();
    d->thread.quit();
    d->thread.wait();
}

bool LiveServer::Listen(const QHostAddress& address, quint16 port, QString* germanError) {
    bool ok = false;
    // ok and germanError are written on the server's thread while this thread waits, so reading ok
    // afterwards needs no lock.
    d->OnThread([&] { ok = d->DoListen(address, port, germanError); });
    return ok;
}

void LiveServer::Close() {
    d->OnThread([&] { d->DoClose(); });
}

void LiveServer::SetTimeouts(const Timeouts& timeouts) {
    d->OnThread([&] { d->timeouts = timeouts; });
}

// Set on the server's thread; true between a successful Listen and the next Close.
bool LiveServer::IsListening() const {
    return d->listening;
}

quint16 LiveServer::Port() const {
    return quint16(d->port.load());
}

int LiveServer::ClientCount() const {
    return d->clients;
}

int LiveServer::LiveClientCount() const {
    return d->liveClients;
}

void LiveServer::Publish(const LiveData& data) {
    // Copied before locking, so the lock is held only for a move.
    LiveData copy = data;
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(d->pendingMutex);
        // A snapshot not yet taken is replaced, never queued behind.
        d->pending = std::move(copy);
        // Only one SendPending is queued at a time. For example, three Publish calls before the
        // thread runs queue one call, which sends the third snapshot.
        wake = !d->wakePosted;
        d->wakePosted = true;
    }
    if (wake) {
        Impl* impl = d.get();
        // Queued without waiting, so Publish returns at once on the caller's thread.
        QMetaObject::invokeMethod(
            d->ctx, [impl] { impl->SendPending(); }, Qt::QueuedConnection);
    }
}

} // namespace web
