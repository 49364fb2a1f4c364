// The least work any header cataloguer must do for a listing of all eight types:
//   qel_floor DIR [--passes=1] [--threads=N]
// One thread, by default eight passes: for each type in order read DIR once, take the regular
// files (or links and entries of unknown type) whose names end in the type's extension in any
// case, and per file open, fstat, read the first 4 KiB block in one call, read what the header
// needs beyond it (the last 256 bytes of a GIF 89a file, the TIFF directory and software
// text, further JPEG blocks while the segment walk leaves the block), close, and write one
// line (name, size, width x height) into the type's list file (T.LST, G.LST, ... in the
// current directory) through a buffered writer. It finds width and height and nothing more.
// --passes=1 does the same in one pass over DIR, each file's line into its type's list.
// --threads=N is the parallel floor: one pass, the calling thread reads DIR and N threads do
// only openat, fstat, pread of the first block and close for each matching file.
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

enum Type { TGA, GIF, BMP, PCX, JPG, FLI, FLC, TIF };
constexpr const char* TypeExt[] = {"TGA", "GIF", "BMP", "PCX", "JPG", "FLI", "FLC", "TIF"};
constexpr const char* ListNames[] = {"T.LST", "G.LST", "B.LST", "X.LST",
                                     "J.LST", "I.LST", "C.LST", "F.LST"};
constexpr size_t BlockSize = 4096;

// Output in 64 KiB blocks, one write call per block.
class Writer {
 public:
  bool Open(const char* name) {
    fd_ = open(name, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    used_ = 0;
    return fd_ >= 0;
  }
  void Line(const char* name, size_t nameLength, uint64_t size, unsigned w, unsigned h) {
    if (used_ + nameLength + 64 > sizeof buffer_) Flush();
    std::memcpy(buffer_ + used_, name, nameLength);
    used_ += nameLength;
    used_ += size_t(std::snprintf(buffer_ + used_, 64, " %llu %ux%u\r\n",
                                  static_cast<unsigned long long>(size), w, h));
  }
  void Close() {
    Flush();
    close(fd_);
  }

 private:
  void Flush() {
    if (used_ > 0 && write(fd_, buffer_, used_) < 0) std::perror("write");
    used_ = 0;
  }
  int fd_ = -1;
  size_t used_ = 0;
  char buffer_[64 * 1024];
};

unsigned Le16(const uint8_t* p) { return p[0] | p[1] << 8; }
uint32_t Le32(const uint8_t* p) { return Le16(p) | uint32_t(Le16(p + 2)) << 16; }
unsigned Be16(const uint8_t* p) { return p[0] << 8 | p[1]; }

// The bytes of one file read so far: the first block, plus one window further on.
struct Reads {
  int fd;
  uint64_t size;
  uint8_t block[BlockSize];
  size_t blockLength;
  uint8_t window[BlockSize];
  uint64_t windowStart = 0;
  size_t windowLength = 0;

  // The bytes at offset (at most n, fewer at the end of the file), from memory when they
  // were read already, else with one more read.
  const uint8_t* At(uint64_t offset, size_t n, size_t& got) {
    if (offset + n <= blockLength) {
      got = n;
      return block + offset;
    }
    if (windowLength == 0 || offset < windowStart || offset + n > windowStart + windowLength) {
      ssize_t r = pread(fd, window, BlockSize, off_t(offset));
      windowStart = offset;
      windowLength = r > 0 ? size_t(r) : 0;
    }
    uint64_t inside = offset - windowStart;
    got = inside >= windowLength ? 0 : std::min<size_t>(n, windowLength - inside);
    return window + inside;
  }
};

// Width and height from the header of type; the reads the format needs and nothing else.
void FindSize(Type type, Reads& f, unsigned& w, unsigned& h) {
  const uint8_t* b = f.block;
  size_t n = f.blockLength;
  w = h = 0;
  size_t got = 0;
  switch (type) {
    case TGA:
      if (n >= 18) w = Le16(b + 12), h = Le16(b + 14);
      break;
    case GIF:
      if (n >= 10) w = Le16(b + 6), h = Le16(b + 8);
      if (n >= 6 && b[4] == '9' && f.size > 256) f.At(f.size - 256, 256, got);  // the comment
      break;
    case BMP:
      if (n >= 26) w = Le16(b + 18), h = Le16(b + 22);
      break;
    case PCX:
      if (n >= 12) w = Le16(b + 8) + 1, h = Le16(b + 10) + 1;
      break;
    case JPG: {
      uint64_t at = 2;
      for (;;) {  // segment by segment until the baseline frame header
        const uint8_t* s = f.At(at, 9, got);
        if (got < 4 || s[0] != 0xFF) break;
        if (s[1] == 0xC0) {
          if (got >= 9) h = Be16(s + 5), w = Be16(s + 7);
          break;
        }
        if (s[1] == 0xDA || s[1] == 0xD9) break;
        at += 2 + Be16(s + 2);
      }
      break;
    }
    case FLI:
    case FLC:
      if (n >= 12) w = Le16(b + 8), h = Le16(b + 10);
      break;
    case TIF: {
      if (n < 8) break;
      uint32_t directory = Le32(b + 4);
      const uint8_t* d = f.At(directory, 2, got);
      if (got < 2) break;
      unsigned entries = Le16(d);
      d = f.At(directory, 2 + 12 * size_t(entries), got);
      uint32_t software = 0;
      for (unsigned i = 0; i < entries && 2 + 12 * size_t(i + 1) <= got; ++i) {
        const uint8_t* e = d + 2 + 12 * i;
        unsigned tag = Le16(e);
        if (tag == 256) w = Le16(e + 8);
        if (tag == 257) h = Le16(e + 8);
        if (tag == 305) software = Le32(e + 8);
      }
      if (software != 0) f.At(software, 256, got);
      break;
    }
  }
}

bool HasExtension(const char* name, size_t length, const char* ext) {
  return length > 4 && name[length - 4] == '.' && strcasecmp(name + length - 3, ext) == 0;
}

// The type of a directory entry to list, or -1.
int EntryType(const dirent* entry, size_t length) {
  if (entry->d_type != DT_REG && entry->d_type != DT_LNK && entry->d_type != DT_UNKNOWN) return -1;
  if (entry->d_name[0] == '.') return -1;
  for (int t = TGA; t <= TIF; ++t)
    if (HasExtension(entry->d_name, length, TypeExt[t])) return t;
  return -1;
}

// One file: open, size, first block, the type's further reads, its list line.
bool ListOne(int dirFd, const dirent* entry, size_t length, Type type, Reads& f, Writer& list) {
  f.fd = openat(dirFd, entry->d_name, O_RDONLY | O_NONBLOCK);
  if (f.fd < 0) return false;
  struct stat st;
  bool listed = false;
  if (fstat(f.fd, &st) == 0 && S_ISREG(st.st_mode)) {
    f.size = uint64_t(st.st_size);
    ssize_t r = pread(f.fd, f.block, BlockSize, 0);
    f.blockLength = r > 0 ? size_t(r) : 0;
    f.windowLength = 0;
    unsigned w, h;
    FindSize(type, f, w, h);
    list.Line(entry->d_name, length, f.size, w, h);
    listed = true;
  }
  close(f.fd);
  return listed;
}

int OnePass(const char* directory) {
  static Reads f;
  static Writer lists[8];
  DIR* dir = opendir(directory);
  if (dir == nullptr) {
    std::perror(directory);
    return 1;
  }
  for (int t = TGA; t <= TIF; ++t)
    if (!lists[t].Open(ListNames[t])) {
      std::perror(ListNames[t]);
      return 1;
    }
  uint64_t listed = 0;
  while (dirent* entry = readdir(dir)) {
    size_t length = std::strlen(entry->d_name);
    int type = EntryType(entry, length);
    if (type >= 0 && ListOne(dirfd(dir), entry, length - 4, Type(type), f, lists[type])) ++listed;
  }
  for (Writer& list : lists) list.Close();
  closedir(dir);
  std::printf("%llu files listed.\n", static_cast<unsigned long long>(listed));
  return 0;
}

// The calling thread hands names to the workers in batches, through one locked queue.
int Parallel(const char* directory, int threads) {
  constexpr size_t Batch = 64;
  DIR* dir = opendir(directory);
  if (dir == nullptr) {
    std::perror(directory);
    return 1;
  }
  const int dirFd = dirfd(dir);
  std::mutex mutex;
  std::condition_variable added;
  std::deque<std::vector<std::string>> queue;
  bool done = false;
  std::atomic<uint64_t> opened{0};
  std::vector<std::thread> workers;
  for (int i = 0; i < threads; ++i)
    workers.emplace_back([&] {
      static thread_local uint8_t block[BlockSize];
      for (;;) {
        std::vector<std::string> names;
        {
          std::unique_lock<std::mutex> lock(mutex);
          added.wait(lock, [&] { return done || !queue.empty(); });
          if (queue.empty()) return;
          names = std::move(queue.front());
          queue.pop_front();
        }
        uint64_t count = 0;
        for (const std::string& name : names) {
          int fd = openat(dirFd, name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
          if (fd < 0) continue;
          struct stat st;
          if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && pread(fd, block, BlockSize, 0) >= 0)
            ++count;
          close(fd);
        }
        opened += count;
      }
    });
  std::vector<std::string> batch;
  const auto hand = [&] {
    {
      std::lock_guard<std::mutex> lock(mutex);
      queue.push_back(std::move(batch));
    }
    added.notify_one();
    batch.clear();
  };
  while (dirent* entry = readdir(dir)) {
    size_t length = std::strlen(entry->d_name);
    if (EntryType(entry, length) < 0) continue;
    batch.emplace_back(entry->d_name, length);
    if (batch.size() == Batch) hand();
  }
  if (!batch.empty()) hand();
  {
    std::lock_guard<std::mutex> lock(mutex);
    done = true;
  }
  added.notify_all();
  for (std::thread& worker : workers) worker.join();
  closedir(dir);
  std::printf("%llu files read.\n", static_cast<unsigned long long>(opened.load()));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  int passes = 8, threads = 0;
  const char* directory = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--passes=", 9) == 0) {
      passes = std::atoi(argv[i] + 9);
    } else if (std::strncmp(argv[i], "--threads=", 10) == 0) {
      threads = std::atoi(argv[i] + 10);
    } else if (directory == nullptr) {
      directory = argv[i];
    } else {
      directory = nullptr;
      break;
    }
  }
  if (directory == nullptr || (passes != 1 && passes != 8) || threads < 0) {
    std::fprintf(stderr, "usage: qel_floor DIR [--passes=1] [--threads=N]\n");
    return 2;
  }
  if (threads > 0) return Parallel(directory, threads);
  if (passes == 1) return OnePass(directory);
  static Reads f;
  static Writer list;
  uint64_t listed = 0;
  for (int t = TGA; t <= TIF; ++t) {
    Type type = Type(t);
    DIR* dir = opendir(directory);
    if (dir == nullptr) {
      std::perror(directory);
      return 1;
    }
    int dirFd = dirfd(dir);
    if (!list.Open(ListNames[type])) {
      std::perror(ListNames[type]);
      return 1;
    }
    while (dirent* entry = readdir(dir)) {
      if (entry->d_type != DT_REG && entry->d_type != DT_LNK && entry->d_type != DT_UNKNOWN)
        continue;
      size_t length = std::strlen(entry->d_name);
      if (entry->d_name[0] == '.' || !HasExtension(entry->d_name, length, TypeExt[type])) continue;
      if (ListOne(dirFd, entry, length - 4, type, f, list)) ++listed;
    }
    list.Close();
    closedir(dir);
  }
  std::printf("%llu files listed.\n", static_cast<unsigned long long>(listed));
  return 0;
}
