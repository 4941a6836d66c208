// Local wall-clock time in centiseconds, and a stopwatch that survives one midnight.
#pragma once

#include <cstdint>

namespace zo {

struct TClockTime {
    std::uint16_t Hour = 0;
    std::uint16_t Minute = 0;
    std::uint16_t Second = 0;
    std::uint16_t Centisecond = 0;
};

// Where the time comes from; tests put their own clock here instead of waiting.
using TClockSource = TClockTime (*)();
TClockTime SystemClock();
void SetClockSource(TClockSource source);

void ReadClock(TClockTime& t);
// Centiseconds since local midnight.
std::int32_t NowCentiseconds();

struct TStopwatch {
    std::int32_t Start = 0;

    void Init();
    // Centiseconds since Init, across one midnight; longer intervals are not detected.
    std::int32_t Elapsed() const;
};

} // namespace zo
