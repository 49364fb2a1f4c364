// The least work a one-thread catalogue of a whole tree must do:
//   qel_tree_floor DIR
// Reads each directory once (openat on the parent's descriptor, readdir), descends into
// subdirectories where they are met, and for each regular file whose name ends in one of the
// eight types' extensions (any case) opens it, fstats it, reads its first 4 KiB block in one
// call and closes it, writing one line (path, size, first byte) to stdout through a 64 KiB
// buffer. It finds nothing else.
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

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
    const int file = openat(fd, entry->d_name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (file < 0) continue;
    struct stat status;
    if (fstat(file, &status) == 0 && S_ISREG(status.st_mode)) {
      const ssize_t got = pread(file, block, BlockSize, 0);
      Line(path, static_cast<uint64_t>(status.st_size), got > 0 ? block[0] : 0);
    }
    close(file);
  }
  path.resize(length);
  closedir(dir);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: qel_tree_floor DIR\n", stderr);
    return 2;
  }
  std::string path = argv[1];
  const int fd = open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    std::perror(argv[1]);
    return 1;
  }
  Walk(fd, path);
  Flush();
  return 0;
}
