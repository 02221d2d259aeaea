#include "ClockOffset.h"

#include <algorithm>
#include <vector>

namespace station {

bool ClockOffset::Add(const ClockSample& sample) {
    const std::int64_t delay = sample.DelayUs();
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
    const auto used = std::min<std::size_t>(sorted.size(), std::max(1, config_.fastest));
    double sum = 0;
    for (std::size_t i = 0; i < used; ++i) {
        sum += sorted[i].OffsetUs();
    }
    estimate.known = true;
    estimate.offsetMs = sum / static_cast<double>(used) / 1000.0;
    estimate.errorMs = static_cast<double>(sorted[used - 1].DelayUs()) / 2000.0;
    return estimate;
}

} // namespace station
