// realpath, lstat and flock.
#include "platform/host_paths.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>

namespace qel {

std::string CanonicalPath(const std::string& path) {
  // With a null buffer realpath allocates the result itself, so it is copied and then freed here.
  char* resolved = realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return {};
  std::string canonical(resolved);
  std::free(resolved);
  return canonical;
}

bool HostPathExists(const std::string& path) {
  struct stat status;
  // Only ENOENT and ENOTDIR prove the path gone; EACCES, for example, still gives true.
  return lstat(path.c_str(), &status) == 0 || (errno != ENOENT && errno != ENOTDIR);
}

FileLock::~FileLock() {
  if (fd_ >= 0) close(fd_);
}

int FileLock::Take(const std::string& path, int waitMilliseconds) {
  if (fd_ < 0) fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd_ < 0) return errno;
  constexpr int StepMilliseconds = 50;
  // The first try comes before any sleep, so a wait of 0 tries once. A wait of 120 tries at 0, 50,
  // 100 and 150, then gives up.
  for (int waited = 0;; waited += StepMilliseconds) {
    if (flock(fd_, LOCK_EX | LOCK_NB) == 0) return 0;
    if (errno != EWOULDBLOCK && errno != EINTR) return errno;
    if (waited >= waitMilliseconds) return EWOULDBLOCK;
    const timespec step{0, StepMilliseconds * 1000000L};
    nanosleep(&step, nullptr);
  }
}

}  // namespace qel
