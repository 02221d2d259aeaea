/*
 * Turns a text into a QR code picture with libqrencode and offers the operator the machine's IPv4
 * network addresses, together with the page address built from one of them. QrImage encodes the
 * text, then paints only the dark modules onto a white square that already provides the light ones
 * and the quiet zone. LanAddresses filters the interfaces and then their addresses, and PageUrl
 * formats the address that is picked.
 */
#include "web/QrCode.h"

#include <QNetworkInterface>
#include <QPainter>
#include <memory>
#include <qrencode.h>

namespace web {

using namespace Qt::Literals::StringLiterals;

// A null image comes back for empty text, a scale below one pixel, or a text the library cannot
// encode.
QImage QrImage(const QString& text, int pixelsPerModule) {
    if (text.isEmpty() || pixelsPerModule < 1) {
        return {};
    }
    const QByteArray utf8 = text.toUtf8();
    // Medium error correction survives a scratched or glare-struck printout.
    std::unique_ptr<QRcode, void (*)(QRcode*)> code(
        QRcode_encodeString8bit(utf8.constData(), 0, QR_ECLEVEL_M), QRcode_free);
    if (!code) {
        return {};
    }
    constexpr int kQuiet = 4;
    const int modules = code->width;
    // Example: a 21-module symbol at 4 pixels each gives (21 + 2 * 4) * 4 = 116 pixels square.
    const int side = (modules + 2 * kQuiet) * pixelsPerModule;
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    for (int y = 0; y < modules; ++y) {
        for (int x = 0; x < modules; ++x) {
            // Bit 0 of each byte is the module's colour; the other bits describe its role.
            if (code->data[y * modules + x] & 1) {
                // Modules are shifted by the four-module quiet zone on both axes.
                painter.fillRect((x + kQuiet) * pixelsPerModule, (y + kQuiet) * pixelsPerModule,
                                 pixelsPerModule, pixelsPerModule, Qt::black);
            }
        }
    }
    return image;
}

QList<LanAddress> LanAddresses() {
    QList<LanAddress> result;
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& iface : interfaces) {
        const auto flags = iface.flags();
        // Interfaces that are down, not running or loopback offer no reachable address.
        if (!flags.testFlag(QNetworkInterface::IsUp) ||
            !flags.testFlag(QNetworkInterface::IsRunning) ||
            flags.testFlag(QNetworkInterface::IsLoopBack)) {
            continue;
        }
        const QString name =
            iface.humanReadableName().isEmpty() ? iface.name() : iface.humanReadableName();
        for (const QNetworkAddressEntry& entry : iface.addressEntries()) {
            const QHostAddress a = entry.ip();
            // Loopback is checked for each address as well as for the interface, and IPv6 entries
            // are skipped.
            if (a.protocol() != QAbstractSocket::IPv4Protocol || a.isLoopback()) {
                continue;
            }
            result.append({a, name});
        }
    }
    return result;
}

QString PageUrl(const QHostAddress& address, quint16 port) {
    QString host = address.toString();
    if (address.protocol() == QAbstractSocket::IPv6Protocol) {
        host = u"["_s + host + u"]"_s;
    }
    return u"http://%1:%2/"_s.arg(host).arg(port);
}

} // namespace web
