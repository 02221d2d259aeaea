#include "station/ClockOffset.h"

#include <gtest/gtest.h>
#include <vector>

using namespace station;

namespace {

// A request at `t1` on our clock, travelling `up` us to a peer whose clock is `offset`
// us ahead, answered after `hold` us, travelling `down` us back.
ClockSample Exchange(std::int64_t t1, std::int64_t offset, std::int64_t up, std::int64_t down,
                     std::int64_t hold = 50) {
    const std::int64_t t2 = t1 + up + offset;
    const std::int64_t t3 = t2 + hold;
    const std::int64_t t4 = t3 - offset + down;
    return {t1, t2, t3, t4};
}

} // namespace

TEST(ClockOffset, EstimatesFromTheFastestRoundTrips) {
    struct Case {
        const char* name;
        std::vector<ClockSample> samples;
        bool known;
        double offsetMs;
        double toleranceMs;
    };
    const std::int64_t ahead = 250'000; // the peer is 250 ms ahead
    const Case cases[] = {
        {"too few samples",
         {Exchange(0, ahead, 300, 300), Exchange(1000, ahead, 300, 300)},
         false,
         0,
         0},
        {"symmetric legs give the exact offset",
         {Exchange(0, ahead, 300, 300), Exchange(1'000'000, ahead, 400, 400),
          Exchange(2'000'000, ahead, 200, 200), Exchange(3'000'000, ahead, 500, 500)},
         true,
         250.0,
         1e-9},
        {"a clock behind gives a negative offset",
         {Exchange(0, -42'000, 300, 300), Exchange(1'000'000, -42'000, 300, 300),
          Exchange(2'000'000, -42'000, 300, 300), Exchange(3'000'000, -42'000, 300, 300)},
         true,
         -42.0,
         1e-9},
        // Slow, lopsided exchanges (a queue at the broker on one leg) would pull the
        // estimate by half their asymmetry; the fast ones outvote them.
        {"slow lopsided exchanges are outvoted",
         {Exchange(0, ahead, 80'000, 300), Exchange(1'000'000, ahead, 60'000, 200),
          Exchange(2'000'000, ahead, 300, 300), Exchange(3'000'000, ahead, 200, 250),
          Exchange(4'000'000, ahead, 250, 250), Exchange(5'000'000, ahead, 300, 260),
          Exchange(6'000'000, ahead, 90'000, 400)},
         true,
         250.0,
         0.05},
    };
    for (const Case& c : cases) {
        ClockOffset offset;
        for (const ClockSample& sample : c.samples) {
            EXPECT_TRUE(offset.Add(sample)) << c.name;
        }
        const OffsetEstimate estimate = offset.Estimate();
        EXPECT_EQ(estimate.known, c.known) << c.name;
        if (c.known) {
            EXPECT_NEAR(estimate.offsetMs, c.offsetMs, c.toleranceMs) << c.name;
            EXPECT_LT(estimate.errorMs, 1.0) << c.name;
        }
    }
}

TEST(ClockOffset, RefusesImpossibleAndUselessSamples) {
    ClockOffset offset;
    // Received before it was sent (on our own clock).
    EXPECT_FALSE(offset.Add({1000, 5000, 5100, 900}));
    // The peer answered before it received.
    EXPECT_FALSE(offset.Add({1000, 5000, 4000, 2000}));
    // A message held for minutes by a broker while the link was down.
    EXPECT_FALSE(offset.Add(Exchange(0, 0, 180'000'000, 300)));
    EXPECT_EQ(offset.Estimate().samples, 0);
}

TEST(ClockOffset, FollowsAPeerWhoseClockWasSetOnlyThroughTheWindow) {
    ClockOffset offset(ClockOffset::Config{8, 3, 3, 2'000'000});
    for (int i = 0; i < 8; ++i) {
        offset.Add(Exchange(i * 1'000'000LL, 10'000, 300, 300));
    }
    EXPECT_NEAR(offset.Estimate().offsetMs, 10.0, 1e-9);
    // The peer's clock moved; the old samples leave the window one by one.
    for (int i = 8; i < 16; ++i) {
        offset.Add(Exchange(i * 1'000'000LL, 30'000, 400, 400));
    }
    EXPECT_NEAR(offset.Estimate().offsetMs, 30.0, 1e-9);
    EXPECT_EQ(offset.Estimate().samples, 8);
}

TEST(ClockOffset, WithoutRecentExchangesTheOffsetGoesStaleButIsKept) {
    ClockOffset offset;
    for (int i = 0; i < 6; ++i) {
        offset.Add(Exchange(i * 1'000'000LL, 40'000, 300, 300));
    }
    const std::int64_t last = 5'000'000 + 40'000 + 600;
    const OffsetEstimate fresh = offset.Estimate(last + 9 * 60'000'000LL);
    EXPECT_TRUE(fresh.known);
    EXPECT_FALSE(fresh.stale);
    const OffsetEstimate stale = offset.Estimate(last + 11 * 60'000'000LL);
    EXPECT_FALSE(stale.known);
    EXPECT_TRUE(stale.stale);
    EXPECT_NEAR(stale.offsetMs, 40.0, 1e-9);
    // One answer makes it fresh again.
    offset.Add(Exchange(last + 11 * 60'000'000LL, 40'000, 300, 300));
    EXPECT_TRUE(offset.Estimate(last + 11 * 60'000'000LL + 1000).known);
}
