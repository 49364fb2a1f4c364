// The fault table: one countdown and one errno per operation, behind one lock; a run with no
// fault set pays one atomic load per call.
#include "platform/faults.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <mutex>

namespace qel {
namespace {

struct Fault {
  int countdown = 0;  // calls left until the failing one; 0: none set
  int error = 0;
  bool sticky = false;  // every call from the failing one on fails
  int signal = 0;       // raised instead of a failure
};

std::mutex Lock;
Fault Faults[OperationCount];
std::atomic<bool> AnySet{false};

void Arm(Operation operation, int n, int error, bool sticky, int signal = 0) {
  const std::lock_guard<std::mutex> guard(Lock);
  Faults[static_cast<int>(operation)] = Fault{n < 1 ? 0 : n, error, sticky, signal};
  bool any = false;
  for (const Fault& fault : Faults) any |= fault.countdown > 0;
  AnySet.store(any);
}

}  // namespace

void FailNth(Operation operation, int n, int error) { Arm(operation, n, error, false); }

void FailFrom(Operation operation, int n, int error) { Arm(operation, n, error, true); }

void RaiseAtNth(Operation operation, int n, int signal) { Arm(operation, n, 0, false, signal); }

void ClearFaults() {
  for (int i = 0; i < OperationCount; ++i) Arm(static_cast<Operation>(i), 0, 0, false);
}

bool InjectedFault(Operation operation) {
  if (!AnySet.load(std::memory_order_relaxed)) return false;
  int signal = 0;
  {
    const std::lock_guard<std::mutex> guard(Lock);
    Fault& fault = Faults[static_cast<int>(operation)];
    if (fault.countdown <= 0) return false;
    if (fault.countdown > 1) {
      --fault.countdown;
      return false;
    }
    if (!fault.sticky) fault.countdown = 0;
    if (fault.signal == 0) {
      errno = fault.error;
      return true;
    }
    signal = fault.signal;
  }
  std::raise(signal);  // outside the lock: a handler may look at faults too
  return false;
}

}  // namespace qel
