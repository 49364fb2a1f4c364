// The least work a catalogue of a whole tree must do:
//   qel_tree_floor DIR [--threads=N] [--stat]
// One thread: reads each directory once (openat on the parent's descriptor, readdir),
// descends into subdirectories where they are met, and for each regular file whose name ends
// in one of the eight types' extensions (any case) opens it, fstats it, reads its first 4 KiB
// block in one call and closes it, writing one line (path, size, first byte) to stdout through
// a 64 KiB buffer. It finds nothing else.
// --threads=N is the parallel floor: the calling thread walks the directories the same way
// and hands the matching names, 64 at a time, to N threads that only openat, fstat, pread the
// first block and close each file; a directory's descriptor stays open until its last file is
// done. --stat (with or without --threads) only looks at each matching file (fstatat, links
// followed), never opening it: the floor of a run that finds every file unchanged.
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr const char* Extensions[] = {".tga", ".gif", ".bmp", ".pcx",
                                      ".jpg", ".fli", ".flc", ".tif"};
constexpr size_t BlockSize = 4096;

char Out[64 * 1024];
size_t Used = 0;

void Flush() {
  if (Used > 0 && write(1, Out, Used) < 0) std::perror("write");
  Used = 0;
}

void Line(const std::string& path, uint64_t size, unsigned first) {
  if (Used + path.size() + 48 > sizeof Out) Flush();
  std::memcpy(Out + Used, path.data(), path.size());
  Used += path.size();
  Used += size_t(
      std::snprintf(Out + Used, 48, " %llu %u\n", static_cast<unsigned long long>(size), first));
}

bool Wanted(const char* name, size_t length) {
  if (length < 4) return false;
  for (const char* ext : Extensions)
    if (strcasecmp(name + length - 4, ext) == 0) return true;
  return false;
}

bool StatOnly = false;

// Reads one file as the floor does: open, fstat, the first block, close; or only fstatat.
bool ReadOne(int dirFd, const char* name, uint8_t* block, uint64_t& size, unsigned& first) {
  struct stat status;
  if (StatOnly) {
    if (fstatat(dirFd, name, &status, 0) != 0 || !S_ISREG(status.st_mode)) return false;
    size = static_cast<uint64_t>(status.st_size);
    first = 0;
    return true;
  }
  const int file = openat(dirFd, name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (file < 0) return false;
  bool read = false;
  if (fstat(file, &status) == 0 && S_ISREG(status.st_mode)) {
    const ssize_t got = pread(file, block, BlockSize, 0);
    size = static_cast<uint64_t>(status.st_size);
    first = got > 0 ? block[0] : 0;
    read = got >= 0;
  }
  close(file);
  return read;
}

void Walk(int fd, std::string& path) {
  DIR* dir = fdopendir(fd);
  if (dir == nullptr) {
    close(fd);
    return;
  }
  const size_t length = path.size();
  uint8_t block[BlockSize];
  while (const dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    path.resize(length);
    path += '/';
    path += entry->d_name;
    if (entry->d_type == DT_DIR) {
      const int sub = openat(fd, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub >= 0) Walk(sub, path);
      continue;
    }
    if (!Wanted(entry->d_name, std::strlen(entry->d_name))) continue;
    uint64_t size = 0;
    unsigned first = 0;
    if (ReadOne(fd, entry->d_name, block, size, first)) Line(path, size, first);
  }
  path.resize(length);
  closedir(dir);
}

// The parallel floor. A directory's descriptor is shared by its batches and closed by the
// last one done with it (the walk holds one count while it reads the directory).
struct Directory {
  explicit Directory(int descriptor) : fd(descriptor) {}
  ~Directory() { close(fd); }
  int fd;
};

struct Work {
  std::shared_ptr<Directory> dir;
  std::vector<std::string> names;
};

class Pool {
 public:
  explicit Pool(int threads) {
    for (int i = 0; i < threads; ++i) workers_.emplace_back([this] { Serve(); });
  }
  void Hand(Work work) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      queue_.push_back(std::move(work));
    }
    added_.notify_one();
  }
  uint64_t Finish() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    added_.notify_all();
    for (std::thread& worker : workers_) worker.join();
    return read_.load();
  }

 private:
  void Serve() {
    uint8_t block[BlockSize];
    for (;;) {
      Work work;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        added_.wait(lock, [this] { return done_ || !queue_.empty(); });
        if (queue_.empty()) return;
        work = std::move(queue_.front());
        queue_.pop_front();
      }
      uint64_t count = 0, size = 0;
      unsigned first = 0;
      for (const std::string& name : work.names)
        if (ReadOne(work.dir->fd, name.c_str(), block, size, first)) ++count;
      read_ += count;
    }
  }

  std::mutex mutex_;
  std::condition_variable added_;
  std::deque<Work> queue_;
  bool done_ = false;
  std::atomic<uint64_t> read_{0};
  std::vector<std::thread> workers_;
};

constexpr size_t Batch = 64;

void WalkParallel(int fd, Pool& pool) {
  DIR* dir = fdopendir(fd);
  if (dir == nullptr) {
    close(fd);
    return;
  }
  const int own = fcntl(fd, F_DUPFD_CLOEXEC, 0);  // the workers' descriptor of the directory
  if (own < 0) {
    closedir(dir);
    return;
  }
  auto shared = std::make_shared<Directory>(own);
  Work work{shared, {}};
  while (const dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    if (entry->d_type == DT_DIR) {
      const int sub = openat(fd, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub >= 0) WalkParallel(sub, pool);
      continue;
    }
    if (!Wanted(entry->d_name, std::strlen(entry->d_name))) continue;
    work.names.emplace_back(entry->d_name);
    if (work.names.size() == Batch) {
      pool.Hand(std::move(work));
      work = Work{shared, {}};
    }
  }
  if (!work.names.empty()) pool.Hand(std::move(work));
  closedir(dir);
}

}  // namespace

int main(int argc, char** argv) {
  const char* directory = nullptr;
  int threads = 0;
  bool usage = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--threads=", 10) == 0) {
      threads = std::atoi(argv[i] + 10);
      usage = usage || threads <= 0;
    } else if (std::strcmp(argv[i], "--stat") == 0) {
      StatOnly = true;
    } else if (directory == nullptr) {
      directory = argv[i];
    } else {
      usage = true;
    }
  }
  if (directory == nullptr || usage) {
    std::fputs("usage: qel_tree_floor DIR [--threads=N] [--stat]\n", stderr);
    return 2;
  }
  const int fd = open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    std::perror(directory);
    return 1;
  }
  if (threads > 0) {
    Pool pool(threads);
    WalkParallel(fd, pool);
    std::printf("%llu files read.\n", static_cast<unsigned long long>(pool.Finish()));
    return 0;
  }
  std::string path = directory;
  Walk(fd, path);
  Flush();
  return 0;
}
