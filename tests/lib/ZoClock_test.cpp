/*
 * Checks the clock reading, the centisecond count since midnight and the stopwatch against a time
 * the tests set themselves. The fixture installs FakeClock as the clock source, so assigning
 * FakeNow moves time, and it puts the system clock back after each test.
 */
#include "ZoClock.h"

#include <gtest/gtest.h>

using namespace zo;

namespace {

TClockTime FakeNow;
TClockTime FakeClock() {
    return FakeNow;
}

TClockTime At(int h, int m, int s, int cs) {
    return {std::uint16_t(h), std::uint16_t(m), std::uint16_t(s), std::uint16_t(cs)};
}

class ClockTest : public testing::Test {
protected:
    void SetUp() override { SetClockSource(FakeClock); }
    void TearDown() override { SetClockSource(nullptr); }
};

TEST_F(ClockTest, CentisecondsSinceMidnight) {
    // 1:02:03.45 is 360000 + 12000 + 300 + 45 = 372345.
    const std::pair<TClockTime, std::int32_t> cases[] = {
        {At(0, 0, 0, 0), 0},
        {At(1, 2, 3, 45), 372345},
        {At(23, 59, 59, 99), 8639999},
    };
    for (const auto& [time, expected] : cases) {
        FakeNow = time;
        EXPECT_EQ(NowCentiseconds(), expected) << time.Hour << ":" << time.Minute;
    }
}

TEST_F(ClockTest, StopwatchCountsAcrossMidnight) {
    struct Case {
        TClockTime start;
        TClockTime now;
        std::int32_t elapsed;
    };
    // The first case starts at 8639950 and ends at 25; adding a day of 8640000 to the negative
    // difference gives 75.
    const Case cases[] = {
        {At(23, 59, 59, 50), At(0, 0, 0, 25), 75},
        {At(1, 0, 0, 0), At(1, 0, 1, 50), 150},
        {At(12, 0, 0, 0), At(12, 0, 0, 0), 0},
        {At(0, 0, 0, 1), At(0, 0, 0, 0), 8639999}, // a step back is taken for a whole day
    };
    for (const Case& c : cases) {
        FakeNow = c.start;
        TStopwatch watch;
        watch.Init();
        FakeNow = c.now;
        EXPECT_EQ(watch.Elapsed(), c.elapsed) << c.start.Hour << " -> " << c.now.Hour;
    }
}

TEST_F(ClockTest, NullSourceRestoresTheSystemClock) {
    FakeNow = At(99, 99, 99, 999); // no real clock reads this
    TClockTime t;
    ReadClock(t);
    EXPECT_EQ(t.Hour, 99);

    SetClockSource(nullptr);
    ReadClock(t);
    EXPECT_LT(t.Hour, 24);
    EXPECT_LT(t.Minute, 60);
    // The limit lets 60 through, which a system clock may show in a leap second.
    EXPECT_LT(t.Second, 61);
    EXPECT_LT(t.Centisecond, 100);
}

} // namespace
