/*
 * Collects the impulses of all stations, keyed by (station, seq), and rebuilds the paired runs
 * lazily: Add and the setters only set dirty_, and Runs or HeldFinishes call Recompute when
 * needed. Recompute splits impulses by kind and sorts each list by wall time corrected with the
 * station offsets, keeping each station's own seq order. It then folds the corrections into
 * assignments, discards and swaps, gives each finish to the oldest open start in first-in,
 * first-out order, applies the swaps and computes times and offset flags. contiguous_ decides
 * which impulses are certain, meaning that no earlier impulse of their station is still missing.
 */
#include "RunPairing.h"

#include <QLocale>
#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace station {

RunPairing::RunPairing(QString localStation, double toleranceMs)
    : local_(std::move(localStation)), toleranceMs_(toleranceMs) {}

void RunPairing::SetOffset(const QString& station, const OffsetEstimate& estimate) {
    offsets_.insert(station, estimate);
    dirty_ = true;
}

void RunPairing::SetToleranceMs(double toleranceMs) {
    toleranceMs_ = toleranceMs;
    dirty_ = true;
}

// Example: with seqs 1, 2 and 4 known, upTo is 2; adding 3 climbs it to 4. The entry starts at 0,
// so seq 1 is the first one expected.
bool RunPairing::Add(const Impulse& impulse) {
    const auto key = std::make_pair(impulse.stationId, impulse.seq);
    if (impulses_.count(key) != 0) {
        return false;
    }
    impulses_.emplace(key, impulse);
    std::int64_t& upTo = contiguous_[impulse.stationId];
    while (impulses_.count({impulse.stationId, upTo + 1}) != 0) {
        ++upTo;
    }
    dirty_ = true;
    return true;
}

bool RunPairing::Contains(const QString& station, std::int64_t seq) const {
    return impulses_.count({station, seq}) != 0;
}

const std::vector<PairedRun>& RunPairing::Runs() const {
    Recompute();
    return runs_;
}

const std::vector<Impulse>& RunPairing::HeldFinishes() const {
    Recompute();
    return held_;
}

// Example: with seqs 1, 2 and 4 known, 1 and 2 are certain and 4 is not.
bool RunPairing::Certain(const Impulse& impulse) const {
    return impulse.seq <= contiguous_.value(impulse.stationId, 0);
}

// The offset is the station's clock minus the local one, so it is subtracted. A stale offset is
// still applied, while an unknown one counts as 0; OffsetProblem reports both cases.
double RunPairing::CorrectedWall(const Impulse& impulse) const {
    if (impulse.stationId == local_) {
        return static_cast<double>(impulse.wallMs);
    }
    const auto it = offsets_.constFind(impulse.stationId);
    const double offset =
        (it != offsets_.constEnd() && (it->known || it->stale)) ? it->offsetMs : 0.0;
    return static_cast<double>(impulse.wallMs) - offset;
}

// The checks run in order (stale, unknown, too large, too imprecise) and the first match wins.
// Example: with a tolerance of 5, an offset of 7.3 gives "weicht 7,3 ms ab", using the German
// decimal comma.
std::optional<QString> RunPairing::OffsetProblem(const QString& station) const {
    if (station == local_) {
        return std::nullopt;
    }
    const auto it = offsets_.constFind(station);
    if (it != offsets_.constEnd() && it->stale) {
        return u"Uhrenabgleich mit %1 veraltet"_s.arg(station);
    }
    if (it == offsets_.constEnd() || !it->known) {
        return u"Uhrenabgleich mit %1 unbekannt"_s.arg(station);
    }
    const QLocale german(QLocale::German);
    if (std::fabs(it->offsetMs) > toleranceMs_) {
        return u"Uhr von %1 weicht %2 ms ab"_s.arg(station, german.toString(it->offsetMs, 'f', 1));
    }
    if (it->errorMs > toleranceMs_) {
        return u"Uhrenabgleich mit %1 auf %2 ms ungenau"_s.arg(
            station, german.toString(it->errorMs, 'f', 1));
    }
    return std::nullopt;
}

// This is const and works on mutable caches, so the const accessors can refresh it.
void RunPairing::Recompute() const {
    if (!dirty_) {
        return;
    }
    dirty_ = false;
    runs_.clear();
    held_.clear();

    std::vector<const Impulse*> starts;
    std::vector<const Impulse*> finishes;
    std::vector<const Impulse*> corrections;
    // The map iterates in (station, seq) order, which the stable sorts keep for equal keys.
    for (const auto& [key, impulse] : impulses_) {
        switch (impulse.kind) {
        case ImpulseKind::Start:
            starts.push_back(&impulse);
            break;
        case ImpulseKind::Stop:
            finishes.push_back(&impulse);
            break;
        case ImpulseKind::Correction:
            corrections.push_back(&impulse);
            break;
        }
    }
    // Equal corrected times fall back to station and seq, so the order does not depend on the
    // order of arrival.
    const auto byTime = [this](const Impulse* a, const Impulse* b) {
        const double wa = CorrectedWall(*a);
        const double wb = CorrectedWall(*b);
        if (wa != wb) {
            return wa < wb;
        }
        if (a->stationId != b->stationId) {
            return a->stationId < b->stationId;
        }
        return a->seq < b->seq;
    };
    // Within one station its own order is the truth, whatever the offsets say.
    const auto byStationOrder = [&](const Impulse* a, const Impulse* b) {
        if (a->stationId == b->stationId) {
            return a->seq < b->seq;
        }
        return byTime(a, b);
    };
    std::stable_sort(starts.begin(), starts.end(), byStationOrder);
    std::stable_sort(finishes.begin(), finishes.end(), byStationOrder);
    std::stable_sort(corrections.begin(), corrections.end(), byStationOrder);

    // The operator's assignments and discarded finishes: the last word on a finish counts.
    std::map<std::pair<QString, std::int64_t>, std::optional<int>> assigned;
    std::vector<std::pair<int, int>> swaps;
    // Corrections are walked in sorted order, so a later Assign or Discard for the same finish
    // overwrites an earlier one. An Assign without a number and a Swap missing either number are
    // ignored.
    for (const Impulse* correction : corrections) {
        if (correction->op == CorrectionOp::Assign && correction->nr) {
            assigned[{correction->refStation, correction->refSeq}] = *correction->nr;
        } else if (correction->op == CorrectionOp::Discard) {
            assigned[{correction->refStation, correction->refSeq}] = std::nullopt;
        } else if (correction->op == CorrectionOp::Swap && correction->nr && correction->otherNr) {
            swaps.emplace_back(*correction->nr, *correction->otherNr);
        }
    }
    // Cars named by some assignment are skipped by the automatic pairing, so they do not also take
    // the next unassigned finish.
    std::set<int> reserved;
    for (const auto& [ref, nr] : assigned) {
        if (nr) {
            reserved.insert(*nr);
        }
    }

    runs_.reserve(starts.size());
    for (const Impulse* start : starts) {
        PairedRun run;
        // A start without a number becomes car 0.
        run.nr = start->nr.value_or(0);
        run.start = *start;
        runs_.push_back(std::move(run));
    }

    bool blocked = false; // a finish with an unknown predecessor holds every later one
    for (const Impulse* finish : finishes) {
        // Once one finish is uncertain, every later finish is held as well, so the pairing never
        // jumps over a finish that has not arrived yet.
        if (blocked || !Certain(*finish)) {
            blocked = true;
            held_.push_back(*finish);
            continue;
        }
        const double finishWall = CorrectedWall(*finish);
        PairedRun* target = nullptr;
        const auto assignment = assigned.find({finish->stationId, finish->seq});
        // This comes after the certainty check, so a discarded finish that is still uncertain
        // still holds the later ones.
        if (assignment != assigned.end() && !assignment->second) {
            continue; // discarded: no car's finish, and it holds nobody up
        }
        // Only a certain start can receive an assigned finish; if there is none, the finish is
        // held.
        if (assignment != assigned.end()) {
            // The latest start of that car, whether or not it already has a finish.
            for (auto it = runs_.rbegin(); it != runs_.rend(); ++it) {
                if (it->nr == assignment->second && Certain(it->start)) {
                    target = &*it;
                    break;
                }
            }
        } else {
            // Only the first open, unreserved run is considered. If it cannot take the finish, the
            // loop breaks with no target rather than trying a later car.
            for (PairedRun& run : runs_) {
                if (run.finish || reserved.count(run.nr) != 0) {
                    continue;
                }
                // Stop at the first car on course: if its start has an unknown
                // predecessor, or it started after this finish, the finish waits.
                if (Certain(run.start) && CorrectedWall(run.start) < finishWall) {
                    target = &run;
                }
                break;
            }
        }
        if (target == nullptr) {
            held_.push_back(*finish);
            continue;
        }
        if (target->finish) {
            // An assignment replaces the finish the car had.
            held_.push_back(*target->finish);
        }
        target->finish = *finish;
    }

    // Each swap finds the latest run of each number by scanning from the back; it is skipped if
    // either car is missing. Swaps act after the pairing, so they exchange only the finishes, and
    // the times below are computed afterwards.
    for (const auto& [a, b] : swaps) {
        PairedRun* first = nullptr;
        PairedRun* second = nullptr;
        for (auto it = runs_.rbegin(); it != runs_.rend(); ++it) {
            if (first == nullptr && it->nr == a) {
                first = &*it;
            }
            if (second == nullptr && it->nr == b) {
                second = &*it;
            }
        }
        if (first != nullptr && second != nullptr) {
            std::swap(first->finish, second->finish);
        }
    }

    for (PairedRun& run : runs_) {
        if (!run.finish) {
            continue;
        }
        // Example: a local start at 1000 and a remote finish at 61010 with an offset of +10 give
        // 61000 - 1000 = 60000 ms.
        run.timeMs = CorrectedWall(*run.finish) - CorrectedWall(run.start);
        // Only runs that cross stations are flagged. The start station's problem is reported
        // first; the finish station's problem is checked only when the start station has none.
        if (run.finish->stationId != run.start.stationId) {
            auto problem = OffsetProblem(run.start.stationId);
            if (!problem) {
                problem = OffsetProblem(run.finish->stationId);
            }
            if (problem) {
                run.flagged = true;
                run.flagReason = *problem;
            }
        }
    }
}

} // namespace station
