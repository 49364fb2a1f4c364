// The clocks and the terminal test the catalogue needs. Safe from any thread.
#pragma once

#include <cstdint>

namespace qel {

// Nanoseconds since 1970 (UTC) by the system's real-time clock.
int64_t RealTimeNanoseconds();
// Nanoseconds of a steady clock, for rates and for throttling a progress line.
int64_t MonotonicNanoseconds();
// True when the descriptor is a terminal.
bool IsTerminal(int fd);

}  // namespace qel
