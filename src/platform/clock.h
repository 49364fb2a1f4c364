// The clocks and the terminal test. Safe from any thread.
#pragma once

#include <cstdint>

namespace qel {

// Nanoseconds since 1970 (UTC) by the system's real-time clock.
int64_t RealTimeNanoseconds();
// Nanoseconds of a steady clock, for rates and for throttling a progress line.
int64_t MonotonicNanoseconds();
// Milliseconds of the same clock, for throttling screen updates.
int64_t MonotonicMillis();
// True when the descriptor is a terminal.
bool IsTerminal(int fd);
// Where TZ is not set, sets it to the zone the C library then takes (":/etc/localtime"), so
// that each conversion of a local time (an archive member's DOS time) does not look at that
// file again. Call before any thread starts: it changes the environment.
void SettleTimeZone();

}  // namespace qel
