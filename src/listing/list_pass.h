// The listing run's one pass over its directory: every file of the types to be listed is
// found, opened and probed once, in directory order, and what it gives (its list line, its
// log line, or the line of a file that cannot be read) is kept for its type's turn. Each type's
// records stay in directory order, so a list made from them is the one a search of that type
// alone makes.
#pragma once

#include <cstddef>
#include <memory>

#include "listing/settings.h"
#include "platform/spool.h"
#include "probe/probe.h"

namespace qel {

// The kinds of record a file leaves.
constexpr char ListedRecord = 'L';     // its list line
constexpr char NotValidRecord = 'N';   // its log line (empty when the run has no log)
constexpr char ReadErrorRecord = 'E';  // the line telling why it cannot be read

class ListingPass {
 public:
  ListingPass();
  ~ListingPass();
  ListingPass(const ListingPass&) = delete;
  ListingPass& operator=(const ListingPass&) = delete;

  // Reads settings.SearchPath once with settings.Jobs workers (0: one per usable CPU, 1: no
  // threads), probing the files of every type that has a list name. Each file is probed where
  // a worker read it: its line depends on that file alone, so the lines are the same on any
  // thread, and they are kept in directory order. On a terminal the pass shows its own
  // progress row, and removes it again. An interrupt ends the pass early.
  void Run(const RunSettingsRecord& settings);
  // True when the list of that type is to be made from the pass's records: the pass ran and
  // kept them whole. A pass that could not read the directory to its end stands for the
  // search of the first type that asks (that search would have met the failure); every later
  // type searches on its own, as it would have. False: the type lists by a search of its own.
  bool TakeRecords(ImageType type);
  // True when an interrupt ended the pass: the first type to list takes what was read, with
  // no question (an existing list is kept), and the run ends.
  bool EndedByInterrupt() const { return interrupted_; }
  // The records of that type, to be read back once.
  Spool& Records(ImageType type);
  // The errno of the directory read that failed, 0 when the directory was read to its end;
  // for the type that took the records.
  int DirectoryError() const { return directoryError_; }

 private:
  std::unique_ptr<Spool[]> records_;
  bool ran_ = false;
  bool interrupted_ = false;
  bool failureTaken_ = false;
  int directoryError_ = 0;
};

}  // namespace qel
