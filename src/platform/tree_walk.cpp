// The tree walk on openat, fdopendir and readdir.
#include "platform/tree_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>
#include <vector>

namespace qel {

namespace {

constexpr int DirectoryFlags = O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC;

// One open directory of the current chain.
struct Level {
  DIR* stream;
  size_t pathLength;  // the length of its path in the walk's path buffer
  dev_t device;
  ino_t inode;
};

class Walk {
 public:
  Walk(bool recursive, TreeVisitor& visitor) : recursive_(recursive), visitor_(visitor) {}
  ~Walk() {
    for (Level& level : chain_) closedir(level.stream);
  }

  void Run(const std::string& path) {
    struct stat status;
    if (stat(path.c_str(), &status) != 0) return visitor_.Failed(path, errno);
    if (!S_ISDIR(status.st_mode)) {
      if (!S_ISREG(status.st_mode)) return;  // a FIFO or device named on the line is no image
      const size_t slash = path.rfind('/');
      if (visitor_.Wanted(slash == std::string::npos ? path : path.substr(slash + 1)))
        visitor_.Visit(FoundFile(ImageFile::CurrentDirectory, path.c_str(), path));
      return;
    }
    path_ = path;
    UniqueFd fd(open(path.c_str(), DirectoryFlags));
    if (!fd.Valid()) return visitor_.Failed(path, errno);
    if (!Enter(std::move(fd))) return;
    while (!chain_.empty() && !visitor_.Stopped()) Step();
  }

 private:
  // Pushes the directory open as fd, whose path is path_; false when it was not entered.
  bool Enter(UniqueFd fd) {
    struct stat status;
    if (fstat(fd.Get(), &status) != 0) {
      visitor_.Failed(path_, errno);
      return false;
    }
    for (const Level& level : chain_)
      if (level.device == status.st_dev && level.inode == status.st_ino)
        return false;  // already on the chain: a loop of bind mounts, not walked twice
    DIR* stream = fdopendir(fd.Get());
    if (stream == nullptr) {
      visitor_.Failed(path_, errno);
      return false;
    }
    fd.Release();  // the stream's now: closedir closes it
    chain_.push_back({stream, path_.size(), status.st_dev, status.st_ino});
    return true;
  }

  // Handles the next entry of the innermost directory, or leaves it at its end.
  void Step() {
    Level& top = chain_.back();
    errno = 0;
    const dirent* entry = readdir(top.stream);
    if (entry == nullptr) {
      const int error = errno;
      visitor_.Leaving();
      if (error != 0) {
        path_.resize(top.pathLength);
        visitor_.Failed(path_, error);
      }
      closedir(top.stream);
      chain_.pop_back();
      return;
    }
    const char* name = entry->d_name;
    if (name[0] == '.') return;  // hidden, and "." and ".."
    const std::string_view nameView(name);
    path_.resize(top.pathLength);
    if (path_.empty() || path_.back() != '/') path_ += '/';
    path_ += nameView;
    const int directoryFd = dirfd(top.stream);
    switch (entry->d_type) {
      case DT_REG:
        if (visitor_.Wanted(nameView)) Offer(directoryFd, name);
        return;
      case DT_DIR:
        if (recursive_) return Descend(directoryFd, name);
        return visitor_.NotEntered(path_);
      case DT_LNK:
        if (visitor_.Wanted(nameView)) OfferLink(directoryFd, name);
        return;
      case DT_UNKNOWN: {  // a file system that does not tell the type in the entry
        const bool wanted = visitor_.Wanted(nameView);
        struct stat status;
        if (fstatat(directoryFd, name, &status, AT_SYMLINK_NOFOLLOW) != 0)
          return visitor_.Failed(path_, errno);
        if (S_ISDIR(status.st_mode))
          return recursive_ ? Descend(directoryFd, name) : visitor_.NotEntered(path_);
        if (!wanted) return;
        if (S_ISREG(status.st_mode)) return Offer(directoryFd, name);
        if (S_ISLNK(status.st_mode)) return OfferLink(directoryFd, name);
        return;
      }
      default:
        return;  // FIFOs, devices, sockets
    }
  }

  void Offer(int directoryFd, const char* name) {
    visitor_.Visit(FoundFile(directoryFd, name, path_));
  }

  // A link is offered when it leads to a regular file; a dangling one is passed over.
  void OfferLink(int directoryFd, const char* name) {
    struct stat status;
    if (fstatat(directoryFd, name, &status, 0) != 0) {
      if (errno != ENOENT && errno != ELOOP) visitor_.Failed(path_, errno);
      return;
    }
    if (S_ISREG(status.st_mode)) Offer(directoryFd, name);
  }

  void Descend(int directoryFd, const char* name) {
    UniqueFd fd(openat(directoryFd, name, DirectoryFlags | O_NOFOLLOW));
    if (!fd.Valid()) return visitor_.Failed(path_, errno);
    Enter(std::move(fd));
  }

  bool recursive_;
  TreeVisitor& visitor_;
  std::vector<Level> chain_;
  std::string path_;  // the path of the entry at hand; cut back to its directory's length
};

}  // namespace

int FoundFile::Status(FileStatusRecord& status) const {
  struct stat found;
  if (fstatat(directoryFd_, hostName_, &found, 0) != 0) return errno;
  status.Size = static_cast<uint64_t>(found.st_size);
  status.ModifiedNanoseconds = ModifiedNanoseconds(found);
  status.ChangedNanoseconds = ChangedNanoseconds(found);
  status.Inode = static_cast<uint64_t>(found.st_ino);
  status.Device = static_cast<uint64_t>(found.st_dev);
  return 0;
}

void WalkTree(const std::string& path, bool recursive, TreeVisitor& visitor) {
  Walk walk(recursive, visitor);
  walk.Run(path);
}

}  // namespace qel
