#pragma once

#include "ClockOffset.h"
#include "Impulse.h"

#include <QHash>
#include <QString>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace station {

// One car's run built from impulses of possibly two stations.
struct PairedRun {
    int nr = 0;
    Impulse start;
    std::optional<Impulse> finish;
    // Finish minus start on the local clock, each side corrected by its station's
    // measured offset; empty while the car is on course.
    std::optional<double> timeMs;
    // The time crossed stations while their offset was unknown or beyond the tolerance.
    bool flagged = false;
    QString flagReason;
};

// Pairs the starts and finishes of a race, whichever station stamped them and in
// whatever order they arrived: a finish stops the first car on course in start order;
// a finish whose start has not arrived yet is held until it has; the operator's
// corrections (swap two cars' finishes, assign a finish to a car) are applied on top.
// Everything is worked out again from all impulses, so the result does not depend on
// the order of arrival.
class RunPairing {
public:
    explicit RunPairing(QString localStation = {}, double toleranceMs = 5.0);

    // The measured offset of a station's clock against the local one (station minus
    // local). The local station needs none.
    void SetOffset(const QString& station, const OffsetEstimate& estimate);
    void SetToleranceMs(double toleranceMs);

    // False when the impulse (station, seq) is already known: it is not counted twice.
    bool Add(const Impulse& impulse);
    bool Contains(const QString& station, std::int64_t seq) const;

    // Every started car in start order, finished or on course.
    const std::vector<PairedRun>& Runs() const;
    // Finishes waiting for their start (or for an earlier impulse of their station).
    const std::vector<Impulse>& HeldFinishes() const;

private:
    void Recompute() const;
    double CorrectedWall(const Impulse& impulse) const;
    std::optional<QString> OffsetProblem(const QString& station) const;
    bool Certain(const Impulse& impulse) const;

    QString local_;
    double toleranceMs_;
    std::map<std::pair<QString, std::int64_t>, Impulse> impulses_;
    QHash<QString, std::int64_t> contiguous_; // highest seq with every seq below it known
    QHash<QString, OffsetEstimate> offsets_;

    mutable bool dirty_ = true;
    mutable std::vector<PairedRun> runs_;
    mutable std::vector<Impulse> held_;
};

} // namespace station
