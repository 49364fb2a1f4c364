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
// With no TZ in the environment, names the zone the C library takes then (/etc/localtime)
// in TZ, so that it does not look at that file again at every local time it converts (the
// disk image library converts each FAT entry's times so). The zone stays the same.
// REQUIRES: called before any thread starts.
void SettleTimeZone();

}  // namespace qel
