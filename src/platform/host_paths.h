// Host-byte paths as the catalogue keeps them: the one spelling of a path, whether a path still
// names something, and the lock that keeps two runs from writing one database at once.
#pragma once

#include <cstdint>
#include <string>

namespace qel {

// The path made absolute, symbolic links resolved, "." and ".." gone and no trailing "/"
// (realpath); empty when it cannot be resolved (a missing path, a closed folder on the way).
std::string CanonicalPath(const std::string& path);

// True when something of that path exists, a link itself counted (lstat): a path that is gone
// gives false; one that cannot be looked at counts as there.
bool HostPathExists(const std::string& path);

// An exclusive advisory lock (flock) on an existing file, held while the object lives. The
// file's descriptor is closed only when the lock is dropped, so a library that holds POSIX
// locks on the same file keeps them as long as it is closed before.
class FileLock {
 public:
  FileLock() = default;
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  // Takes the lock of the file at path, trying again for up to waitMilliseconds while another
  // process holds it: 0, EWOULDBLOCK when it stayed held, or the errno of the failure.
  int Take(const std::string& path, int waitMilliseconds);

 private:
  int fd_ = -1;
};

}  // namespace qel
