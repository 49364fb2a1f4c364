// Clocks by clock_gettime, the terminal test by isatty.
#include "platform/clock.h"

#include <stdlib.h>
#include <time.h>
#include <unistd.h>

namespace qel {

namespace {

int64_t Nanoseconds(clockid_t clock) {
  timespec now;
  clock_gettime(clock, &now);
  // The seconds are widened to 64 bits before the multiplication, which would overflow 32 bits
  // from 3 seconds on.
  return int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}

}  // namespace

int64_t RealTimeNanoseconds() { return Nanoseconds(CLOCK_REALTIME); }
int64_t MonotonicNanoseconds() { return Nanoseconds(CLOCK_MONOTONIC); }
int64_t MonotonicMillis() { return Nanoseconds(CLOCK_MONOTONIC) / 1000000; }
bool IsTerminal(int fd) { return isatty(fd) == 1; }

void SettleTimeZone() {
  // A TZ that is set but empty is left alone, since getenv then returns a pointer, not null.
  if (getenv("TZ") == nullptr) setenv("TZ", ":/etc/localtime", 0);
}

}  // namespace qel
