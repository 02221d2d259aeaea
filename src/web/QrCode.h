#pragma once

#include <QHostAddress>
#include <QImage>
#include <QList>
#include <QString>

namespace web {

// The QR code of a text (the live page's address): black modules on white with the quiet
// zone of four modules the standard asks for, pixelsPerModule pixels each. A null image
// when the text cannot be encoded.
QImage QrImage(const QString& text, int pixelsPerModule);

// One address the live page can be reached at, with the name the operator knows its
// network interface by ("wlan0", "Ethernet").
struct LanAddress {
    QHostAddress address;
    QString interfaceName;
};

// The IPv4 addresses of the interfaces that are up and running, loopback left out, in the
// system's order, for the operator to pick. Found from the interfaces alone: a venue's
// network often has no route to the internet, so none is asked for.
QList<LanAddress> LanAddresses();

// "http://127.0.0.1:8080/"
QString PageUrl(const QHostAddress& address, quint16 port);

} // namespace web
