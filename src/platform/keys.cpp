// One key without echo: from the terminal in raw mode, from stdin, or from a test's queue.
#include "platform/keys.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "platform/console.h"
#include "platform/interrupt.h"

namespace qel {

namespace {

bool FromQueue = false;
std::string Queue;
size_t QueuePosition = 0;

// The terminal's settings while a key is awaited, for the signal handler to put back.
termios SavedTerminal;
volatile sig_atomic_t TerminalSaved = 0;

constexpr int RestoringSignals[] = {SIGINT, SIGTERM, SIGHUP};

void RestoreAndReraise(int signal) {
  if (TerminalSaved) tcsetattr(0, TCSANOW, &SavedTerminal);
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

// One byte of fd 0 without waiting for an interrupt first (what the terminal's settings make
// read wait for).
bool ReadAvailableByte(uint8_t& byte) {
  for (;;) {
    const ssize_t got = read(0, &byte, 1);
    if (got == 1) return true;
    if (got < 0 && errno == EINTR && !Interrupted()) continue;
    return false;
  }
}

// Waits for input on fd 0 while the run catches interrupts; false when one came first, so
// that a question ends with no for an answer and the run can stop.
bool AwaitInput() {
  const int interruptFd = InterruptFd();
  if (interruptFd < 0) return true;
  pollfd fds[2] = {{0, POLLIN, 0}, {interruptFd, POLLIN, 0}};
  while (!Interrupted()) {
    if (poll(fds, 2, -1) >= 0 || errno != EINTR) return !Interrupted();
  }
  return false;
}

// One byte of fd 0; false at the end of input, on a failure or on an interrupt of the run.
bool ReadByte(uint8_t& byte) {
  if (!AwaitInput()) return false;
  return ReadAvailableByte(byte);
}

uint8_t ReadTerminalKey(const termios& original) {
  struct sigaction handler = {};
  handler.sa_handler = RestoreAndReraise;
  sigemptyset(&handler.sa_mask);
  struct sigaction previous[std::size(RestoringSignals)];
  SavedTerminal = original;
  TerminalSaved = 1;
  // A run that catches interrupts ends cleanly by itself and puts the terminal back below;
  // otherwise a signal puts it back here and then ends the program as it would have.
  const bool restoreOnSignal = InterruptFd() < 0;
  if (restoreOnSignal)
    for (size_t i = 0; i < std::size(RestoringSignals); ++i)
      sigaction(RestoringSignals[i], &handler, &previous[i]);

  termios raw = original;
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  tcsetattr(0, TCSANOW, &raw);

  uint8_t key = 0;
  if (!ReadByte(key)) key = 0;
  if (key == 0x1B || key >= 0x80) {
    // A cursor key's sequence or a UTF-8 character: no character. What came with it is
    // dropped, so that it is not taken as the next answer.
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 1;
    tcsetattr(0, TCSANOW, &raw);
    uint8_t rest;
    while (ReadAvailableByte(rest)) {
    }
    key = 0;
  }

  tcsetattr(0, TCSANOW, &original);
  TerminalSaved = 0;
  if (restoreOnSignal)
    for (size_t i = 0; i < std::size(RestoringSignals); ++i)
      sigaction(RestoringSignals[i], &previous[i], nullptr);
  return key;
}

}  // namespace

uint8_t ReadKeyNoEcho() {
  ConsoleFlush();
  if (FromQueue) {
    if (QueuePosition >= Queue.size()) return 0;
    return static_cast<uint8_t>(Queue[QueuePosition++]);
  }
  termios original;
  if (isatty(0) == 1 && tcgetattr(0, &original) == 0) return ReadTerminalKey(original);
  // Not a terminal: the line end after each answer of "yes |" or a file is no key.
  uint8_t key = 0;
  while (ReadByte(key))
    if (key != '\r' && key != '\n') return key;
  return 0;
}

void KeysFromQueue(std::string keys) {
  FromQueue = true;
  Queue = std::move(keys);
  QueuePosition = 0;
}

void KeysFromHost() {
  FromQueue = false;
  Queue.clear();
  QueuePosition = 0;
}

}  // namespace qel
