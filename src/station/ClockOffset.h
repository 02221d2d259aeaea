#pragma once

#include <cstdint>
#include <deque>

namespace station {

// One request/answer exchange with a peer, each time on the clock that took it, in
// microseconds: t1 request sent (ours), t2 request received (peer's), t3 answer sent
// (peer's), t4 answer received (ours).
struct ClockSample {
    std::int64_t t1 = 0;
    std::int64_t t2 = 0;
    std::int64_t t3 = 0;
    std::int64_t t4 = 0;

    // How far the peer's clock is ahead of ours, assuming both legs took equally long.
    double OffsetUs() const { return ((t2 - t1) + (t3 - t4)) / 2.0; }
    // The round trip without the time the peer took to answer.
    std::int64_t DelayUs() const { return (t4 - t1) - (t3 - t2); }
};

struct OffsetEstimate {
    bool known = false;
    // Known once, but no exchange for too long: the clocks may have drifted since. The
    // last offset is still the best guess; times that use it are marked.
    bool stale = false;
    double offsetMs = 0; // peer clock minus our clock
    double errorMs = 0;  // the largest the error can be: half the slowest round trip used
    int samples = 0;     // samples in the window
};

// The offset between our clock and a peer's, from the fastest round trips of the last
// exchanges: a slow round trip (a busy broker, a resent message) says little about the
// offset, a fast one bounds it tightly. Unknown until enough samples are in.
class ClockOffset {
public:
    struct Config {
        int window = 32;                     // the last samples kept
        int fastest = 4;                     // how many of the fastest are averaged
        int minSamples = 4;                  // fewer: unknown
        std::int64_t maxDelayUs = 2'000'000; // a round trip longer than this is dropped
        // Unsynchronised PC clocks drift apart by some 200 ms a day: after 10 minutes
        // without an exchange they may be 1.5 ms further apart.
        std::int64_t maxAgeUs = 600'000'000;
    };

    ClockOffset() : ClockOffset(Config{}) {}
    explicit ClockOffset(Config config) : config_(config) {}

    // False when the sample is impossible (negative round trip) or too slow to use.
    bool Add(const ClockSample& sample);
    OffsetEstimate Estimate() const;
    // The same, stale when the newest exchange is older than the limit at `nowUs` (our
    // clock, microseconds).
    OffsetEstimate Estimate(std::int64_t nowUs) const;
    void Reset() { samples_.clear(); }

private:
    Config config_;
    std::deque<ClockSample> samples_;
};

} // namespace station
