// Interrupts of a run (SIGINT, SIGTERM, SIGHUP): caught and only recorded, so that the run
// stops between two files, closes what it has open and says so, instead of dying with a list
// cut in the middle of a line.
#pragma once

namespace qel {

// For the whole program: a write to a closed pipe fails with an error the writer handles
// (OutputClosed), instead of SIGPIPE ending the program.
void IgnoreClosedPipes();
// From now on the three signals are caught; the handler records the first signal and wakes
// InterruptFd, nothing else (both are async-signal-safe). A second signal, while the run is
// winding up, ends the program at once as the signal would have.
void CatchInterrupts();
// The number of the first signal caught; 0 while none came.
int InterruptSignal();
inline bool Interrupted() { return InterruptSignal() != 0; }
// A descriptor that becomes readable once an interrupt came, for a wait (a key) that must
// not sleep through one; -1 while interrupts are not caught.
int InterruptFd();
// Forgets a caught signal, for tests that run more than once in one process.
void ForgetInterrupt();

}  // namespace qel
