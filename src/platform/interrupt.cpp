// The interrupt handler: a flag and a self-pipe.
#include "platform/interrupt.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace qel {
namespace {

volatile sig_atomic_t Caught = 0;
int Pipe[2] = {-1, -1};

constexpr int InterruptSignals[] = {SIGINT, SIGTERM, SIGHUP};

void RecordInterrupt(int signal) {
  if (Caught != 0) {  // a second interrupt while the run winds up: end at once
    std::signal(signal, SIG_DFL);
    std::raise(signal);
    return;
  }
  const int saved = errno;
  Caught = signal;
  const char byte = 1;
  if (Pipe[1] >= 0 && write(Pipe[1], &byte, 1) < 0) {
    // Full or gone: the flag alone still tells.
  }
  errno = saved;
}

}  // namespace

void IgnoreClosedPipes() { std::signal(SIGPIPE, SIG_IGN); }

void CatchInterrupts() {
  if (Pipe[0] < 0 && pipe2(Pipe, O_NONBLOCK | O_CLOEXEC) != 0) Pipe[0] = Pipe[1] = -1;
  struct sigaction handler = {};
  handler.sa_handler = RecordInterrupt;
  sigemptyset(&handler.sa_mask);
  for (int signal : InterruptSignals) sigaddset(&handler.sa_mask, signal);
  handler.sa_flags = 0;  // no SA_RESTART: a blocking read returns with EINTR
  for (int signal : InterruptSignals) sigaction(signal, &handler, nullptr);
}

int InterruptSignal() { return Caught; }

int InterruptFd() { return Pipe[0]; }

void ForgetInterrupt() {
  Caught = 0;
  char bytes[64];
  if (Pipe[0] >= 0)
    while (read(Pipe[0], bytes, sizeof bytes) > 0) {
    }
}

}  // namespace qel
