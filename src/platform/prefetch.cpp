// The read-ahead pool: the calling thread reads the directory and fills a ring of slots in
// directory order; workers take the slots in that order, open, read and process them; the
// calling thread hands each slot out once its worker is done, and only then refills it.
// While it waits for the next slot in order it reads unclaimed ones itself.
#include "platform/prefetch.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/console.h"
#include "platform/descriptor.h"
#include "platform/faults.h"
#include "platform/search.h"

namespace qel {

namespace {

// Files the caller hands over at a time; a sleeping worker is woken only when a whole run of
// them waits unclaimed.
constexpr size_t Batch = 8;
// Files a worker claims at a time: few, so that a worker taken off its CPU holds back little.
constexpr size_t ClaimRun = 1;
// Names of an open-ended pass gathered before they are handed to the workers while the caller
// goes on adding (at most half the ring): each hand-over may wake a worker, which costs the
// caller a system call.
constexpr size_t StreamRun = 128;
// Files read ahead per worker, and at most in all: enough to keep every worker busy while
// earlier files wait for their turn, few enough that memory stays flat (a block a slot).
constexpr size_t SlotsPerWorker = 2 * Batch;
constexpr size_t MostSlots = 256;
// At most half the descriptor budget is held by slots.
size_t SlotBudget() { return std::max<size_t>(1, DescriptorBudget() / 2); }

// The bytes read ahead beyond the first block: a GIF's comment tail, a TIFF directory of 84
// entries. A reader that needs more reads it itself.
constexpr size_t AheadSize = 1024;

struct Slot {
  std::string hostName;  // filled by the calling thread before the slot is handed over
  std::string name;
  int tag = 0;
  int dirFd = -1;  // of a listed file: the directory it is opened in
  ImageFile file;  // the worker closes what the caller handed back, then opens the next
  bool opened = false;
  int error = 0;
  size_t length = 0;
  uint64_t aheadOffset = 0;
  size_t aheadLength = 0;
  uint64_t size = 0;  // of a pass that only looks at the files
  int64_t modified = 0;
  int64_t changed = 0;
  uint64_t inode = 0;
  uint64_t device = 0;
  std::string result;              // what the process callback left
  std::atomic<uint32_t> ready{0};  // 1: the worker is done, its writes above are visible
  uint8_t block[DirectoryPrefetch::BlockSize];
  uint8_t ahead[AheadSize];
};

// Polls before a thread goes to sleep: a wait this short costs less than a futex round trip.
// A worker with nothing to read soon sleeps, so that idle workers leave their CPUs to others.
constexpr int SpinPolls = 200;
constexpr int WorkerPolls = 100;

void Pause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

ssize_t RetryRead(int fd, uint8_t* buffer, size_t n, uint64_t offset) {
  for (;;) {
    const ssize_t got =
        InjectedFault(Operation::Read) ? -1 : pread(fd, buffer, n, static_cast<off_t>(offset));
    if (got >= 0 || errno != EINTR) return got;
  }
}

// Opens, sizes and reads the first block of the slot's file, keeping the errno of a failure;
// then the region ahead names, if any.
void Fetch(int dirFd, Slot& slot, const DirectoryPrefetch::ReadAhead& ahead) {
  slot.opened = false;
  slot.error = 0;
  slot.length = 0;
  slot.aheadLength = 0;
  const int error = slot.file.OpenAt(dirFd, slot.hostName.c_str());
  if (error == ImageFile::NotRegular) return;  // replaced by a FIFO or a directory since found
  if (error != 0) {
    slot.error = error;
    return;
  }
  const int fd = slot.file.Descriptor();
  const uint64_t size = slot.file.Size();
  slot.opened = true;
  if (size == 0) return;
  const ssize_t got = RetryRead(fd, slot.block, DirectoryPrefetch::BlockSize, 0);
  if (got < 0) {  // the file stays open: its reader finds no bytes, as a failed read gives
    slot.error = errno;
    return;
  }
  slot.length = static_cast<size_t>(got);
  uint64_t offset = 0;
  size_t count = 0;
  if (!ahead || !ahead(slot.tag, slot.block, slot.length, size, offset, count)) return;
  const ssize_t more = RetryRead(fd, slot.ahead, std::min(count, AheadSize), offset);
  if (more <= 0) return;  // the reader reads it again itself, and meets the failure there
  slot.aheadOffset = offset;
  slot.aheadLength = static_cast<size_t>(more);
}

// The one line on standard error when a worker could not be started: how many run (none: the
// calling thread reads every file), and the system's reason.
void ShowWorkersStarted(size_t started, int error) {
  const std::string reason = std::string(" (") + std::strerror(error) + ")";
  ShowMessage(started == 0
                  ? "no worker thread could be started" + reason +
                        "; the files are read on one thread."
                  : std::to_string(started) + " worker thread" + (started == 1 ? "" : "s") +
                        " run; no more could be started" + reason + ".");
}

// Room for capacity slots, or for as many as memory allows, down to one (a slot is about
// 5 KiB: a block, the bytes ahead and the names).
std::vector<Slot> MakeSlots(size_t& capacity) {
  for (;; capacity = std::max<size_t>(1, capacity / 2)) {
    try {
      return std::vector<Slot>(capacity);
    } catch (const std::bad_alloc&) {
      if (capacity == 1) throw;
    }
  }
}

}  // namespace

int DefaultJobs() {
  // A worker waiting for a cold disk holds no CPU, and a disk serves several reads at once
  // many times faster than one; with a warm cache more workers than CPUs only take turns.
  // So one a CPU, but never fewer than can keep a few reads in flight.
  constexpr int FewestDefaultJobs = 8;
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return FewestDefaultJobs;
  return std::max(FewestDefaultJobs, CPU_COUNT(&set));
}

struct DirectoryPrefetch::State {
  int jobs = 1;
  std::atomic<int> workerCount{0};
  size_t capacity = 1;
  size_t batch = 1;  // free slots gathered before they are handed over again
  std::vector<Slot> slots;
  DirectorySearch search;
  bool searching = false;   // the directory still has entries to give
  bool listed = false;      // the pass reads names the caller gave, not a search's
  bool statusOnly = false;  // the pass only looks at each file's size and time
  bool streaming = false;   // the caller adds the names while the pass runs
  std::vector<DirectoryPrefetch::ListedFile> names;
  size_t nameAt = 0;         // the next of names to hand over
  uint32_t streamTag = 0;    // the tag of the next name of an open-ended pass
  uint64_t streamAdded = 0;  // names added to the open-ended pass
  Match match;
  ReadAhead ahead;
  Process process;
  UniqueFd dirFd;  // a descriptor of its own: the search closes its one at the end
  PrefetchedFile handed;
  bool started = false;  // the slot at head is the caller's

  // Ring positions, counted on from pass to pass while the workers stay: [head, tail) are
  // handed to workers, who claim them in order from next. The calling thread alone moves head
  // and tail.
  uint64_t head = 0;
  std::atomic<uint64_t> tail{0};
  std::atomic<uint64_t> next{0};
  // Sleeping is on an atomic (a futex), only after a short poll, and takes no lock. A worker
  // reads workEpoch and announces that it sleeps (sleepers) before it tests for work once
  // more; the calling thread adds work before it looks at sleepers, and moves workEpoch on
  // before it wakes one: one side always sees the other (all sequentially consistent), so no
  // wake-up is lost. The calling thread sleeps on the ready flag of the slot it waits for.
  std::atomic<uint32_t> workEpoch{0};
  std::atomic<int> sleepers{0};
  std::atomic<int> spinning{0};  // workers polling for work, awake
  std::atomic<bool> stop{false};
  std::vector<std::thread> workers;
  // Once a worker could not be started (no memory for its stack, no more processes for the
  // user), the pool goes on with those it has and starts no more.
  bool startFailed = false;

  Slot& At(uint64_t position) { return slots[position % capacity]; }

  bool WorkLeft() const { return next.load() < tail.load(); }

  // Wakes a sleeping worker for work just added, unless one is polling and takes it anyway,
  // or the workers awake keep up (few files wait unclaimed). When every worker sleeps, one is
  // always woken, so work never waits for nobody.
  void WakeWorker() {
    const int asleep = sleepers.load();
    if (asleep == 0 || spinning.load() > 0) return;
    if (asleep < workerCount && tail.load() - next.load() < Batch) return;
    workEpoch.fetch_add(1);
    workEpoch.notify_one();
  }

  // A run of positions [first, last) to fetch, at most ClaimRun of them; false when the pass
  // stops.
  bool Claim(uint64_t& first, uint64_t& last) {
    for (;;) {
      spinning.fetch_add(1);
      for (int poll = 0; poll < WorkerPolls; ++poll) {
        first = next.load();
        if (stop.load()) {
          spinning.fetch_sub(1);
          return false;
        }
        const uint64_t end = tail.load();
        if (first < end) {
          last = std::min(end, first + ClaimRun);
          if (!next.compare_exchange_weak(first, last)) continue;
          spinning.fetch_sub(1);
          return true;
        }
        Pause();
      }
      spinning.fetch_sub(1);
      const uint32_t epoch = workEpoch.load();
      sleepers.fetch_add(1);
      if (!stop.load() && !WorkLeft()) workEpoch.wait(epoch);
      sleepers.fetch_sub(1);
    }
  }

  // Reads the slot's file, then hands it to the process callback, if any.
  void Serve(Slot& slot) {
    if (statusOnly) return Look(slot);
    if (listed && slot.dirFd == DirectoryPrefetch::NoFile) {
      slot.file.Close();
      slot.opened = true;
      slot.error = 0;
      slot.length = 0;
      slot.aheadLength = 0;
    } else {
      Fetch(listed ? slot.dirFd : dirFd.Get(), slot, ahead);
    }
    slot.result.clear();
    if (!process) return;
    PrefetchedFile file;
    Show(slot, file);
    process(file, slot.result);
  }  // the file closes here unless the callback took it

  // Only the size and time of the slot's file, links followed, as the tree walk looks.
  static void Look(Slot& slot) {
    slot.file.Close();
    slot.opened = false;
    slot.error = 0;
    slot.length = 0;
    slot.aheadLength = 0;
    slot.result.clear();
    struct stat status;
    if (InjectedFault(Operation::Stat) ||
        fstatat(slot.dirFd, slot.hostName.c_str(), &status, 0) != 0) {
      slot.error = errno;
      return;
    }
    slot.opened = true;
    slot.size = static_cast<uint64_t>(status.st_size);
    slot.modified = ModifiedNanoseconds(status);
    slot.changed = ChangedNanoseconds(status);
    slot.inode = static_cast<uint64_t>(status.st_ino);
    slot.device = static_cast<uint64_t>(status.st_dev);
  }

  // The slot as the caller sees it; its file moves along.
  static void Show(Slot& slot, PrefetchedFile& file) {
    file.Name = slot.name;
    file.Tag = slot.tag;
    file.File = std::move(slot.file);
    file.First = slot.block;
    file.Length = slot.length;
    file.Opened = slot.opened;
    file.Error = slot.error;
    file.Ahead = slot.ahead;
    file.AheadOffset = slot.aheadOffset;
    file.AheadLength = slot.aheadLength;
    file.Result = slot.result;
    file.Size = slot.size;
    file.ModifiedNanoseconds = slot.modified;
    file.ChangedNanoseconds = slot.changed;
    file.Inode = slot.inode;
    file.Device = slot.device;
  }

  void Work() {
    uint64_t first = 0, last = 0;
    while (Claim(first, last)) {
      if (WorkLeft()) WakeWorker();  // more than this run: another worker helps
      for (uint64_t position = first; position < last; ++position) {
        Slot& slot = At(position);
        Serve(slot);
        slot.ready.store(1);
        slot.ready.notify_one();  // a system call only when the calling thread sleeps on it
      }
    }
  }

  // Waits until the worker of the head slot is done. Meanwhile the calling thread reads
  // files no worker has claimed yet itself, so that it works instead of waiting when the
  // workers cannot keep up (as on a machine with fewer CPUs than threads).
  void WaitForHead() {
    Slot& slot = At(head);
    while (slot.ready.load(std::memory_order_acquire) == 0) {
      uint64_t position = next.load();
      if (position >= tail.load() || !next.compare_exchange_strong(position, position + 1)) break;
      Slot& other = At(position);
      Serve(other);
      other.ready.store(1);
    }
    for (int poll = 0; poll < SpinPolls; ++poll) {
      if (slot.ready.load(std::memory_order_acquire) != 0) return;
      Pause();
    }
    while (slot.ready.load() == 0) slot.ready.wait(0);
  }

  // The next matching entry of the directory into the slot; false at the end.
  bool FindNext(Slot& slot) {
    if (listed) {
      if (nameAt == names.size()) return false;
      slot.name = names[nameAt].Name;
      slot.hostName = names[nameAt].Name;
      slot.dirFd = names[nameAt].DirectoryFd;
      slot.tag = streaming ? static_cast<int>(streamTag++ & 0x7FFFFFFF) : static_cast<int>(nameAt);
      slot.ready.store(0, std::memory_order_relaxed);
      ++nameAt;
      return true;
    }
    while (searching) {
      const std::string_view name = search.Name();
      const int tag = match(name);
      if (tag >= 0) {
        slot.name.assign(name);
        slot.hostName.assign(search.HostName());
        slot.tag = tag;
        slot.ready.store(0, std::memory_order_relaxed);
      }
      searching = search.Next();
      if (tag >= 0) return true;
    }
    return false;
  }

  // Hands free slots to the workers, as far as the directory goes.
  void Refill() {
    const uint64_t from = tail.load(std::memory_order_relaxed);
    uint64_t added = from;
    while (added - head < capacity && FindNext(At(added))) ++added;
    if (added == from) return;
    tail.store(added);
    WakeWorker();
  }

  void Stop() {
    stop.store(true);
    workEpoch.fetch_add(1);
    workEpoch.notify_all();
    for (std::thread& worker : workers) worker.join();
    workers.clear();
    workerCount.store(0);
  }
};

DirectoryPrefetch::DirectoryPrefetch(int jobs) : state_(std::make_unique<State>()) {
  state_->jobs = jobs <= 0 ? DefaultJobs() : jobs;
  state_->capacity =
      state_->jobs == 1
          ? 1
          : std::min({static_cast<size_t>(state_->jobs) * SlotsPerWorker, MostSlots, SlotBudget()});
  state_->slots = MakeSlots(state_->capacity);
  state_->batch = state_->jobs == 1 ? 1 : std::min(Batch, state_->capacity);
}

DirectoryPrefetch::~DirectoryPrefetch() { state_->Stop(); }

void DirectoryPrefetch::Reset(ReadAhead ahead, Process process) {
  State& s = *state_;
  // A pass taken to its end leaves every worker idle, waiting for positions past the last:
  // they stay for the next pass, which goes on counting from there. A pass left early may
  // still have workers reading, so they are stopped first.
  const uint64_t tail = s.tail.load();
  if (s.started || s.head != tail || s.next.load() != tail) {
    s.Stop();
    s.head = 0;
    s.tail.store(0);
    s.next.store(0);
    s.stop.store(false);
  }
  for (Slot& slot : s.slots) slot.file.Close();
  s.handed = PrefetchedFile();
  s.started = false;
  s.dirFd.Reset();
  s.searching = false;
  s.listed = false;
  s.statusOnly = false;
  s.streaming = false;
  s.names.clear();
  s.nameAt = 0;
  s.streamTag = 0;
  s.streamAdded = 0;
  s.ahead = std::move(ahead);
  s.process = std::move(process);
}

void DirectoryPrefetch::StartWorkers() {
  State& s = *state_;
  // No more workers than files in flight, and for a list given no more than one per two
  // batches of it: a short pass costs more in starting threads than they save. Workers of an
  // earlier pass are still there, idle; more are started only when this pass wants more.
  size_t most = s.capacity;
  if (s.listed) most = std::max<size_t>(1, s.names.size() / (2 * Batch));
  if (s.streaming) most = std::min<size_t>(s.capacity, 1 + s.streamAdded / (2 * Batch));
  const size_t wanted = s.jobs == 1 ? 0 : std::min<size_t>(static_cast<size_t>(s.jobs), most);
  while (!s.startFailed && s.workers.size() < wanted) {
    try {
      s.workers.emplace_back([&s] { s.Work(); });
    } catch (const std::system_error& failure) {
      s.startFailed = true;
      ShowWorkersStarted(s.workers.size(), failure.code().value());
    } catch (const std::bad_alloc&) {
      s.startFailed = true;
      ShowWorkersStarted(s.workers.size(), ENOMEM);
    }
  }
  s.workerCount.store(static_cast<int>(s.workers.size()));
}

bool DirectoryPrefetch::Start(std::string_view directory, Match match, ReadAhead ahead,
                              Process process) {
  State& s = *state_;
  Reset(std::move(ahead), std::move(process));
  s.match = std::move(match);
  std::string pattern(directory);
  pattern += "/*";
  s.searching = s.search.First(pattern);
  if (!s.searching) return s.search.Error() == 0;  // nothing to read, or no directory
  s.dirFd = DuplicateFd(s.search.DirectoryFd());
  if (!s.dirFd.Valid()) {
    s.searching = false;
    return false;
  }
  StartWorkers();
  return true;
}

void DirectoryPrefetch::StartNames(std::vector<ListedFile> files, ReadAhead ahead,
                                   Process process) {
  State& s = *state_;
  Reset(std::move(ahead), std::move(process));
  s.listed = true;
  s.names = std::move(files);
  if (!s.names.empty()) StartWorkers();
}

void DirectoryPrefetch::StatusNames(std::vector<ListedFile> files) {
  State& s = *state_;
  Reset(nullptr, nullptr);
  s.listed = true;
  s.statusOnly = true;
  s.names = std::move(files);
  if (!s.names.empty()) StartWorkers();
}

void DirectoryPrefetch::StartStream(ReadAhead ahead, Process process, bool statusOnly) {
  State& s = *state_;
  Reset(std::move(ahead), std::move(process));
  s.listed = true;
  s.streaming = true;
  s.statusOnly = statusOnly;
}

void DirectoryPrefetch::Add(ListedFile file) {
  State& s = *state_;
  if (s.nameAt == s.names.size()) {  // every name is in a slot: the list starts again
    s.names.clear();
    s.nameAt = 0;
  } else if (s.nameAt >= MostSlots && 2 * s.nameAt >= s.names.size()) {
    // The names handed over go, also while the ring never runs dry (few CPUs for many
    // workers), so that the list stays as short as the caller keeps it.
    s.names.erase(s.names.begin(), s.names.begin() + static_cast<std::ptrdiff_t>(s.nameAt));
    s.nameAt = 0;
  }
  s.names.push_back(std::move(file));
  ++s.streamAdded;
  // Workers come as the pass grows, one for every two batches added, as for a list given.
  if (s.jobs > 1 && !s.startFailed && s.workers.size() < static_cast<size_t>(s.jobs) &&
      s.workers.size() < s.capacity && s.streamAdded > s.workers.size() * 2 * Batch)
    StartWorkers();
}

void DirectoryPrefetch::Release() {
  State& s = *state_;
  if (s.started) {  // the slot handed out last is free again; its worker closes the file
    Slot& done = s.At(s.head);
    done.file = std::move(s.handed.File);
    ++s.head;
    s.started = false;
  }
}

PrefetchedFile* DirectoryPrefetch::Ready() {
  State& s = *state_;
  if (s.jobs == 1) return Next();
  Release();
  // Names go to the workers a run at a time, so that a worker is woken for a run of them.
  const uint64_t tail = s.tail.load(std::memory_order_relaxed);
  if (s.names.size() - s.nameAt >= std::max<size_t>(1, std::min(StreamRun, s.capacity / 2)) &&
      (tail - s.head + s.batch <= s.capacity || tail == s.head))
    s.Refill();
  if (s.head == s.tail.load(std::memory_order_relaxed)) return nullptr;
  Slot& slot = s.At(s.head);
  if (slot.ready.load(std::memory_order_acquire) == 0) return nullptr;
  s.started = true;
  State::Show(slot, s.handed);
  return &s.handed;
}

PrefetchedFile* DirectoryPrefetch::Next() {
  State& s = *state_;
  Release();
  Slot* slot = &s.At(s.head);
  if (s.jobs == 1) {
    slot->file.Close();
    if (!s.FindNext(*slot)) return nullptr;
    s.Serve(*slot);
  } else {
    const uint64_t tail = s.tail.load(std::memory_order_relaxed);
    if (tail - s.head + s.batch <= s.capacity || tail == s.head) s.Refill();
    if (s.head == s.tail.load(std::memory_order_relaxed)) return nullptr;
    s.WaitForHead();
  }
  s.started = true;
  State::Show(*slot, s.handed);
  return &s.handed;
}

int DirectoryPrefetch::Error() const { return state_->listed ? 0 : state_->search.Error(); }

int DirectoryPrefetch::Workers() const {
  return state_->jobs == 1 ? 0 : static_cast<int>(state_->workers.size());
}

size_t DirectoryPrefetch::Capacity() const { return state_->capacity; }

}  // namespace qel
