/*
 * Checks web::QrImage by sampling its pixels. The image must be a square symbol of a valid QR
 * size, with finder patterns in three corners and a light border. Different texts must give
 * different images, and empty text or a zero module size must give a null image. PageUrl
 * formatting and LanAddresses filtering are also checked.
 */
#include "web/QrCode.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// Samples the centre pixel of a module px pixels wide; a gray level below 128 counts as dark.
bool Dark(const QImage& img, int moduleX, int moduleY, int px) {
    return qGray(img.pixel(moduleX * px + px / 2, moduleY * px + px / 2)) < 128;
}

// A finder pattern: a dark 7x7 ring, a light ring inside, a dark 3x3 core.
bool Finder(const QImage& img, int x0, int y0, int px) {
    for (int y = 0; y < 7; ++y) {
        for (int x = 0; x < 7; ++x) {
            const bool ring = x == 0 || y == 0 || x == 6 || y == 6;
            const bool core = x >= 2 && x <= 4 && y >= 2 && y <= 4;
            if (Dark(img, x0 + x, y0 + y, px) != (ring || core)) {
                return false;
            }
        }
    }
    return true;
}

TEST(QrCode, AddressBecomesASquareSymbolWithFinderPatternsAndQuietZone) {
    const int px = 5;
    const QImage img = web::QrImage(u"http://127.0.0.20:8080/"_s, px);
    ASSERT_FALSE(img.isNull());
    EXPECT_EQ(img.width(), img.height());
    ASSERT_EQ(img.width() % px, 0);
    // Subtracting 8 removes the 4-module quiet zone on each side; for example, a 145-pixel image
    // at px 5 has 29 modules in all, so 21 in the symbol.
    const int modules = img.width() / px - 8;
    // Versions have 21, 25, 29, ... modules a side.
    EXPECT_GE(modules, 21);
    EXPECT_EQ((modules - 21) % 4, 0);
    const int q = 4;
    EXPECT_TRUE(Finder(img, q, q, px));
    EXPECT_TRUE(Finder(img, q + modules - 7, q, px));
    EXPECT_TRUE(Finder(img, q, q + modules - 7, px));
    // No finder at the fourth corner.
    EXPECT_FALSE(Finder(img, q + modules - 7, q + modules - 7, px));
    // Walks the top row, the left column and the bottom row of the quiet zone; modules + 7 is the
    // index of the last row.
    for (int i = 0; i < modules + 8; ++i) {
        EXPECT_FALSE(Dark(img, i, 0, px));
        EXPECT_FALSE(Dark(img, 0, i, px));
        EXPECT_FALSE(Dark(img, i, modules + 7, px));
    }
    // Different addresses, different symbols.
    EXPECT_NE(img, web::QrImage(u"http://127.0.0.21:8080/"_s, px));
    EXPECT_TRUE(web::QrImage({}, px).isNull());
    EXPECT_TRUE(web::QrImage(u"x"_s, 0).isNull());
}

TEST(QrCode, PageUrl) {
    EXPECT_EQ(web::PageUrl(QHostAddress(u"127.0.0.7"_s), 8080), u"http://127.0.0.7:8080/"_s);
    // IPv6 addresses must be wrapped in brackets in the URL.
    EXPECT_EQ(web::PageUrl(QHostAddress(u"fe80::1"_s), 80), u"http://[fe80::1]:80/"_s);
}

TEST(QrCode, LanAddressesAreIpv4AndNeverLoopback) {
    for (const web::LanAddress& a : web::LanAddresses()) {
        EXPECT_EQ(a.address.protocol(), QAbstractSocket::IPv4Protocol);
        EXPECT_FALSE(a.address.isLoopback());
        EXPECT_FALSE(a.interfaceName.isEmpty());
    }
}

} // namespace
