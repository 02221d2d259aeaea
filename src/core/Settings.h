#pragma once

#include <QString>
#include <cstdint>

namespace core {

// The operator's settings as the running program holds them. Defaults are those of a
// first start; the settings store fills them at start-up and writes them at shutdown.
struct Settings {
    int port = 0;         // COM number, 0 = none
    std::int32_t alg = 0; // light-barrier logic: 0 "Ein", 1 "Aus"
    int left = 0;
    int top = 0;
    int width = 792;
    int height = 472;
    bool sound = true;
    std::int32_t c1 = 0;       // display background and unlit segments
    std::int32_t c2 = 65535;   // lit digits of the upper row, labels
    std::int32_t c3 = 4210752; // dim leading digits of both rows
    int acc = 2;               // decimal places: 2, 1 or 0
    std::int32_t c4 = 65280;   // lit digits of the lower row
    int filterInd = 1;
    std::int32_t waitStart = 3000;  // ms of start lock after every start
    std::int32_t fertigTime = 2000; // ms between announcement and automatic start
    std::int32_t autoStart = 30;    // s between automatic starts
    // The live results on the venue's network: the port, 0 = off, and the address the
    // page's link and QR code name (empty: the first one found).
    int webPort = 0;
    QString webAddress;

    bool operator==(const Settings&) const = default;
};

} // namespace core
