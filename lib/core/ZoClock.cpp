/*
 * Gives the local time of day from a replaceable source and measures intervals with it. ReadClock
 * is the one way to the source, so a clock set by SetClockSource governs stopwatches too.
 */
#include "ZoClock.h"

#include <chrono>
#include <ctime>

namespace zo {

namespace {
TClockSource Source = SystemClock;
constexpr std::int32_t CentisecondsPerDay = 8640000;
} // namespace

TClockTime SystemClock() {
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t seconds = system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&seconds, &local);
    // Time zones differ by whole seconds, so the fraction of the UTC second also fits the local
    // time.
    const auto millis = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    TClockTime t;
    t.Hour = std::uint16_t(local.tm_hour);
    t.Minute = std::uint16_t(local.tm_min);
    t.Second = std::uint16_t(local.tm_sec);
    t.Centisecond = std::uint16_t(millis / 10);
    return t;
}

void SetClockSource(TClockSource source) {
    Source = source != nullptr ? source : SystemClock;
}

void ReadClock(TClockTime& t) {
    t = Source();
}

std::int32_t NowCentiseconds() {
    TClockTime t;
    ReadClock(t);
    return ((t.Hour * 60 + t.Minute) * 60 + t.Second) * 100 + t.Centisecond;
}

void TStopwatch::Init() {
    Start = NowCentiseconds();
}

std::int32_t TStopwatch::Elapsed() const {
    const std::int32_t now = NowCentiseconds();
    // A start later than now means midnight has passed: from 8639900 to 50 gives 50 + 8640000 -
    // 8639900 = 150.
    return Start > now ? now + CentisecondsPerDay - Start : now - Start;
}

} // namespace zo
