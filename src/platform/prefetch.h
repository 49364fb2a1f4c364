// Reading ahead in one directory pass: a bounded pool of worker threads opens the matching
// files of a directory, reads their first block (and a region further on that the caller
// names), may process each file where it was read, and the results come back in the
// directory's own order. This is the only code of the program that starts threads; queue,
// descriptors and buffers are bounded (by RLIMIT_NOFILE too), so memory stays flat. A worker
// that cannot be started (a memory limit too small for its stack, RLIMIT_NPROC) is no
// failure: the pool goes on with the workers it has, the calling thread alone if none, and
// says once on standard error how many it runs.
//
// Thread safety: a DirectoryPrefetch is used from one thread only (the one that made it); its
// workers touch nothing but their own slots. Failures are kept as errno values; turning them
// into text (strerror) is left to the caller's thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/image_file.h"

namespace qel {

// The number of workers a job count of 0 stands for: the CPUs this process may run on, as
// sched_getaffinity gives them, and at least 8.
int DefaultJobs();

// One matching file as a worker left it. Valid until the next call of Next.
struct PrefetchedFile {
  std::string_view Name;           // code page 437, no directory part
  int Tag = 0;                     // what the match gave for the name
  ImageFile File;                  // open when Opened and no process callback took it
  const uint8_t* First = nullptr;  // the first Length bytes of the file
  size_t Length = 0;
  const uint8_t* Ahead = nullptr;  // AheadLength bytes at AheadOffset, read ahead as asked
  uint64_t AheadOffset = 0;
  size_t AheadLength = 0;
  bool Opened = false;      // opened and found to be a regular file (StatusNames: found)
  int Error = 0;            // errno of the failed openat, fstat or first pread; 0 if none failed
  std::string_view Result;  // what the process callback left, when one was given
  // StatusNames only: the size, the times of the last change of the content and of the
  // status, the inode and the device, links followed.
  uint64_t Size = 0;
  int64_t ModifiedNanoseconds = 0;
  int64_t ChangedNanoseconds = 0;
  uint64_t Inode = 0;
  uint64_t Device = 0;
};

class DirectoryPrefetch {
 public:
  // The first block read from each file, in bytes.
  static constexpr size_t BlockSize = 4096;
  // Gives a tag of 0 or more for a name (code page 437) to be read, or -1 to pass it over.
  using Match = std::function<int(std::string_view name)>;
  // Called on a worker with a file's tag, first bytes and size: true with a region (its first
  // KiB is read) to read as well, when the first bytes tell where its reader goes next.
  // It must touch nothing but its arguments.
  using ReadAhead = std::function<bool(int tag, const uint8_t* first, size_t length, uint64_t size,
                                       uint64_t& offset, size_t& count)>;
  // Called on a worker once a file is read, with the file still open: what it leaves in
  // result comes back as the file's Result, and the file is closed after it (unless it moved
  // File out, which then closes where it went). It runs on several threads at once, so it
  // must share nothing that it writes; errno values stay numbers there (no strerror).
  using Process = std::function<void(PrefetchedFile& file, std::string& result)>;

  // jobs workers (0: DefaultJobs()); 1 reads every file on the calling thread, no threads.
  explicit DirectoryPrefetch(int jobs);
  ~DirectoryPrefetch();  // stops and joins the workers, closes what is still open
  DirectoryPrefetch(const DirectoryPrefetch&) = delete;
  DirectoryPrefetch& operator=(const DirectoryPrefetch&) = delete;

  // Starts one pass over the directory (code page 437; empty: the root), finding what a
  // DirectorySearch finds there and keeping the names match tags. False when the directory
  // cannot be read (Error tells why); Next then gives nothing. ahead, when given, names a
  // second region of a file to read with its first block; process, when given, works on
  // each file where it was read.
  bool Start(std::string_view directory, Match match, ReadAhead ahead = nullptr,
             Process process = nullptr);
  // A file the caller found itself: its name (host bytes, no directory part) in the directory
  // open as DirectoryFd, which the caller keeps open until the pass is over.
  struct ListedFile {
    int DirectoryFd = -1;
    std::string Name;
  };
  // The DirectoryFd of a listed entry that is no file but a task: nothing is opened, and the
  // process callback does all the work (Opened is true for it).
  static constexpr int NoFile = -100;
  // Starts one pass over files the caller found itself, of one directory or of several, in the
  // order given: the file at index i comes back with tag i, and Name is its host bytes.
  void StartNames(std::vector<ListedFile> files, ReadAhead ahead = nullptr,
                  Process process = nullptr);
  // The same, but each file is only looked at (fstatat, links followed), never opened:
  // Opened is true when that worked, and Size and ModifiedNanoseconds are its facts.
  void StatusNames(std::vector<ListedFile> files);
  // Starts an open-ended pass over files the caller adds one by one while it takes results
  // (Add, Ready, Next): the k-th file added in the pass comes back with tag k modulo 2^31, in
  // the order added. With statusOnly, each file is only looked at, as StatusNames does.
  void StartStream(ReadAhead ahead, Process process, bool statusOnly = false);
  // Adds a file to the open-ended pass, to be read as soon as a worker is free. The caller
  // bounds how many files it has added and not yet taken.
  void Add(ListedFile file);
  // The next file in order when its worker is done with it, else nullptr at once (never
  // waits); an open-ended pass only.
  PrefetchedFile* Ready();
  // The next matching file in directory order; nullptr when the pass is over (of an
  // open-ended pass: when every file added has been taken).
  PrefetchedFile* Next();

  // The errno of the opendir or readdir that ended the pass early; 0 when none failed.
  int Error() const;

  // The number of worker threads, 0 when files are read on the calling thread alone.
  int Workers() const;
  // How many files may be read ahead at most (each holds a descriptor and a block).
  size_t Capacity() const;

 private:
  void Reset(ReadAhead ahead, Process process);  // stops the last pass, readies the next
  void StartWorkers();
  void Release();  // gives the slot handed out last back to its worker

  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace qel
