// A seam for tests: the platform layer's system calls can be made to fail, one operation at
// its N-th call with a chosen errno. Nothing else in the program sets a fault, so in a normal
// run every check is one relaxed atomic load that finds none due. Safe from any thread.
#pragma once

#include <cstdint>

namespace qel {

// The operations that can be made to fail, each a family of system calls.
enum class Operation : uint8_t {
  Create,           // open of a list or log file, its temporary included
  Write,            // write of a list or log file
  Sync,             // fsync of a list or log file before it is put in place
  Close,            // close of a list or log file
  Link,             // linkat that gives an unnamed temporary file its name
  Rename,           // rename of a temporary file over its target
  Erase,            // unlink
  Open,             // open and openat of an image file
  Stat,             // fstat of an open image file
  Read,             // pread of an image file
  OpenDirectory,    // opendir of a searched directory
  ReadDirectory,    // readdir of a searched directory
  MakeDirectory,    // mkdir
  RemoveDirectory,  // rmdir
};
inline constexpr int OperationCount = static_cast<int>(Operation::RemoveDirectory) + 1;

// From now on, the n-th call (from 1) of operation fails with error; the calls before it
// succeed. Every call after it succeeds again. A second FailNth for the same operation
// replaces the first.
void FailNth(Operation operation, int n, int error);
// Makes every later call of operation fail with error, not just one.
void FailFrom(Operation operation, int n, int error);
// At the n-th call of operation, raises signal in the calling thread instead; the call then
// goes on as usual. For tests of an interrupt at a chosen point of a run.
void RaiseAtNth(Operation operation, int n, int signal);
// Removes every fault that has not come due.
void ClearFaults();

// For the platform's wrappers: true, with errno set, when this call of operation is to fail.
bool InjectedFault(Operation operation);

}  // namespace qel
