/*
 * Keeps a sliding window of clock exchanges and derives the peer offset from the fastest of them.
 * Add drops impossible or too-slow samples and trims the oldest beyond the window. Estimate sorts
 * a copy by round-trip delay and averages the offsets of a few of the fastest.
 */
#include "ClockOffset.h"

#include <algorithm>
#include <vector>

namespace station {

bool ClockOffset::Add(const ClockSample& sample) {
    const std::int64_t delay = sample.DelayUs();
    // Rejected: either clock running backwards within one exchange, a negative net round trip, or
    // one above maxDelayUs.
    if (sample.t4 < sample.t1 || sample.t3 < sample.t2 || delay < 0 || delay > config_.maxDelayUs) {
        return false;
    }
    samples_.push_back(sample);
    while (static_cast<int>(samples_.size()) > config_.window) {
        samples_.pop_front();
    }
    return true;
}

OffsetEstimate ClockOffset::Estimate() const {
    OffsetEstimate estimate;
    estimate.samples = static_cast<int>(samples_.size());
    if (estimate.samples < std::max(1, config_.minSamples)) {
        return estimate;
    }
    std::vector<ClockSample> sorted(samples_.begin(), samples_.end());
    std::stable_sort(sorted.begin(), sorted.end(), [](const ClockSample& a, const ClockSample& b) {
        return a.DelayUs() < b.DelayUs();
    });
    // A few samples say little about which are fast: then the fastest alone counts; of
    // a full window the fastest few, as long as they are not much slower than the best.
    const std::size_t wanted = std::clamp<std::size_t>(
        sorted.size() / 8, 1, static_cast<std::size_t>(std::max(1, config_.fastest)));
    // Example: with 32 samples, wanted is 32/8 = 4; if the fastest delay is 300 us, the cut-off is
    // 700, so a third sample of 800 us ends the average at two. With 5 samples, 5/8 = 0 is clamped
    // to 1.
    const std::int64_t slowestUsable = 2 * sorted.front().DelayUs() + 100;
    std::size_t used = 0;
    double sum = 0;
    // The first sample is always taken, so used is at least 1 and the division below is never by
    // zero.
    while (used < wanted && (used == 0 || sorted[used].DelayUs() <= slowestUsable)) {
        sum += sorted[used].OffsetUs();
        ++used;
    }
    estimate.known = true;
    estimate.offsetMs = sum / static_cast<double>(used) / 1000.0;
    // Error bound: half the slowest delay used, in ms; 700 us gives 0.35 ms.
    estimate.errorMs = static_cast<double>(sorted[used - 1].DelayUs()) / 2000.0;
    return estimate;
}

OffsetEstimate ClockOffset::Estimate(std::int64_t nowUs) const {
    OffsetEstimate estimate = Estimate();
    // known implies at least one sample, so back() is valid. The offset fields are kept, only
    // flagged stale.
    if (estimate.known && nowUs - samples_.back().t4 > config_.maxAgeUs) {
        estimate.known = false;
        estimate.stale = true;
    }
    return estimate;
}

} // namespace station
