// The fault table: one countdown and one errno per operation, behind one lock; a run with no
// fault set pays one atomic load per call.
#include "platform/faults.h"

#include <atomic>
#include <cerrno>
#include <mutex>

namespace qel {
namespace {

struct Fault {
  int countdown = 0;  // calls left until the failing one; 0: none set
  int error = 0;
  bool sticky = false;  // every call from the failing one on fails
};

std::mutex Lock;
Fault Faults[OperationCount];
std::atomic<bool> AnySet{false};

void Arm(Operation operation, int n, int error, bool sticky) {
  const std::lock_guard<std::mutex> guard(Lock);
  Faults[static_cast<int>(operation)] = Fault{n < 1 ? 0 : n, error, sticky};
  bool any = false;
  for (const Fault& fault : Faults) any |= fault.countdown > 0;
  AnySet.store(any);
}

}  // namespace

void FailNth(Operation operation, int n, int error) { Arm(operation, n, error, false); }

void FailFrom(Operation operation, int n, int error) { Arm(operation, n, error, true); }

void ClearFaults() {
  for (int i = 0; i < OperationCount; ++i) Arm(static_cast<Operation>(i), 0, 0, false);
}

bool InjectedFault(Operation operation) {
  if (!AnySet.load(std::memory_order_relaxed)) return false;
  const std::lock_guard<std::mutex> guard(Lock);
  Fault& fault = Faults[static_cast<int>(operation)];
  if (fault.countdown <= 0) return false;
  if (fault.countdown > 1) {
    --fault.countdown;
    return false;
  }
  if (!fault.sticky) fault.countdown = 0;
  errno = fault.error;
  return true;
}

}  // namespace qel
