#pragma once

// A hill climb as the station tests simulate it: the true times of day of every start and
// finish, and the probes' command lines.

#include <QString>
#include <QStringList>
#include <algorithm>
#include <random>
#include <vector>

namespace stationtest {

struct Car {
    int nr = 0;
    qint64 startMs = 0; // true time of day of the start, ms since the epoch
    qint64 finishMs = 0;
};

struct Happening {
    qint64 atMs = 0;
    bool start = false;
    int nr = 0;
};

// `count` cars numbered from firstNr: a start every few seconds, a minute or so on course,
// finishes at least minFinishGapMs apart; the sixth car catches the fifth on course and
// finishes first.
inline std::vector<Car> SimulatedRace(int count, qint64 firstStartMs, unsigned seed, int firstNr,
                                      qint64 minFinishGapMs) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> gap(1500, 4000);
    std::uniform_int_distribution<int> course(55000, 75000);
    std::vector<Car> cars;
    qint64 start = firstStartMs;
    qint64 lastFinish = 0;
    for (int i = 0; i < count; ++i) {
        start += gap(random);
        const qint64 finish = std::max(start + course(random), lastFinish + minFinishGapMs);
        cars.push_back({firstNr + i, start, finish});
        lastFinish = finish;
    }
    std::swap(cars[4].finishMs, cars[5].finishMs);
    return cars;
}

inline std::vector<Happening> InTimeOrder(const std::vector<Car>& cars) {
    std::vector<Happening> happenings;
    for (const Car& car : cars) {
        happenings.push_back({car.startMs, true, car.nr});
        happenings.push_back({car.finishMs, false, car.nr});
    }
    std::sort(happenings.begin(), happenings.end(),
              [](const Happening& a, const Happening& b) { return a.atMs < b.atMs; });
    return happenings;
}

// A probe station's command line: role, broker port, journal, clock shift, its peer, and
// the fast clock and resend intervals the tests use.
inline QStringList ProbeArguments(const QString& role, int port, const QString& journal,
                                  qint64 shiftMs, const QString& peer) {
    return {role,
            QString::number(port),
            journal,
            QString::number(shiftMs),
            QStringLiteral("--peer"),
            peer,
            QStringLiteral("--clock-ms"),
            QStringLiteral("100"),
            QStringLiteral("--resend-ms"),
            QStringLiteral("500")};
}

} // namespace stationtest
