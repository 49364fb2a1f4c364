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

}  // namespace qel
