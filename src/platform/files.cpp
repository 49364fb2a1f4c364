// Text files, the open test, erasing, and directories, on POSIX calls.
#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "platform/codepage.h"
#include "platform/faults.h"
#include "textutil/textutil.h"

namespace qel {

namespace {

constexpr size_t BlockSize = 64 * 1024;

// The system calls that tests may make fail, each behind the fault seam.
int CreateCall(const char* path, int flags) {
  return InjectedFault(Operation::Create) ? -1 : open(path, flags, 0666);
}
int CloseCall(UniqueFd& fd) {
  if (InjectedFault(Operation::Close)) {
    const int error = errno;
    fd.Reset();  // the descriptor is gone all the same, as after a failed close
    errno = error;
    return -1;
  }
  const int error = fd.Close();
  errno = error;
  return error == 0 ? 0 : -1;
}
int UnlinkCall(const char* path) { return InjectedFault(Operation::Erase) ? -1 : unlink(path); }

// The directory that a file of that host name is created in, with its trailing "/".
std::string DirectoryOf(const std::string& host) {
  const size_t slash = host.rfind('/');
  return slash == std::string::npos ? std::string() : host.substr(0, slash + 1);
}

// A hidden name for a temporary file in directory: the process id and a counter keep two
// runs and two files of one run apart.
std::string HiddenName(const std::string& directory) {
  static std::atomic<unsigned> counter{0};
  return directory + ".qel-" + std::to_string(getpid()) + "-" + std::to_string(++counter) + ".tmp";
}

// Tries at most this many hidden names before giving up with the last reason.
constexpr int NameTries = 16;

// O_TMPFILE files get their name through /proc/self/fd; without /proc they are not used.
bool UnnamedFilesUsable() {
  static const bool usable = access("/proc/self/fd", X_OK) == 0;
  return usable;
}

}  // namespace

std::string SystemReason(int error) { return std::strerror(error); }

std::string CannotLine(std::string_view action, std::string_view name, std::string_view reason) {
  return "Cannot " + std::string(action) + " " + QuotedName(name) + ": " + std::string(reason) +
         ".";
}

bool OutputClosed(int error) { return error == EPIPE; }

int WriteAll(int fd, std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t written = write(fd, bytes.data() + done, bytes.size() - done);
    if (written > 0)
      done += static_cast<size_t>(written);
    else if (written < 0 && errno == EINTR)
      continue;
    else
      return written < 0 ? errno : EIO;
  }
  return 0;
}

namespace {

// Whether the running user (its effective ids) may write name: as the kernel would decide it
// for an open, without opening anything.
HostFileState WriteAccess(const char* name, HostFileState allowed) {
  struct statvfs volume;
  if (statvfs(name, &volume) == 0 && (volume.f_flag & ST_RDONLY) != 0)
    return HostFileState::ReadOnlyFileSystem;
  if (faccessat(AT_FDCWD, name, W_OK, AT_EACCESS) == 0) return allowed;
  if (errno == EROFS) return HostFileState::ReadOnlyFileSystem;
  if (errno == EACCES || errno == EPERM) return HostFileState::NotYours;
  return allowed;  // anything else the open meets and reports itself
}

}  // namespace

HostFileState StateOfHostFile(const std::string& hostName) {
  struct stat status;
  if (stat(hostName.c_str(), &status) != 0) {
    if (errno != ENOENT) return HostFileState::Missing;  // unreachable: the open says why
    // Made beside its directory's other files: the directory must take a new entry.
    const size_t slash = hostName.rfind('/');
    const std::string directory = slash == std::string::npos ? "."
                                  : slash == 0               ? "/"
                                                             : hostName.substr(0, slash);
    return WriteAccess(directory.c_str(), HostFileState::Missing);
  }
  if (!S_ISREG(status.st_mode)) return HostFileState::NotRegular;
  if ((status.st_mode & S_IWUSR) == 0) return HostFileState::ReadOnly;
  return WriteAccess(hostName.c_str(), HostFileState::Writable);
}

bool FileExists(std::string_view name) {
  const std::string host = Cp437ToHost(name);
  struct stat status;
  // Looked at before opening: a device or FIFO is never opened by this test.
  if (stat(host.c_str(), &status) != 0) return false;
  if (!S_ISREG(status.st_mode) || (status.st_mode & S_IWUSR) == 0) return false;
  const UniqueFd fd(open(host.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd.Valid()) return false;
  return fstat(fd.Get(), &status) == 0 && S_ISREG(status.st_mode) &&
         (status.st_mode & S_IWUSR) != 0;
}

bool EraseFile(std::string_view name, std::string* reason) {
  if (UnlinkCall(Cp437ToHost(name).c_str()) == 0) return true;
  if (reason != nullptr) *reason = SystemReason(errno);
  return false;
}

bool IsDirectory(std::string_view path) {
  struct stat status;
  return stat(Cp437ToHost(path).c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool PathExists(std::string_view path) {
  struct stat status;
  return stat(Cp437ToHost(path).c_str(), &status) == 0;
}

bool MakeDirectory(std::string_view path) {
  return !InjectedFault(Operation::MakeDirectory) && mkdir(Cp437ToHost(path).c_str(), 0777) == 0;
}

bool RemoveDirectory(std::string_view path, std::string* reason) {
  if (!InjectedFault(Operation::RemoveDirectory) && rmdir(Cp437ToHost(path).c_str()) == 0)
    return true;
  if (reason != nullptr) *reason = SystemReason(errno);
  return false;
}

TextFile::~TextFile() { Close(); }

bool TextFile::Create(std::string_view name) {
  Close();
  reason_.clear();
  buffer_.clear();
  createdRegular_ = false;
  replacesOld_ = false;
  const std::string host = Cp437ToHost(name);
  // O_NONBLOCK keeps the open of a FIFO without a reader from waiting; it is cleared after.
  fd_.Reset(
      CreateCall(host.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd_.Valid()) {
    createdRegular_ = true;
  } else if (errno != EEXIST) {
    Fail(errno);
    return false;
  } else {
    // Something of that name exists. A regular file is never emptied or replaced here, and a
    // link (even a dangling one) is followed only to something that is not a regular file.
    struct stat status;
    if (!StatExisting(host, status)) return false;
    if (S_ISREG(status.st_mode)) {
      Fail((status.st_mode & S_IWUSR) == 0 ? EACCES : EEXIST);
      return false;
    }
    if (!OpenExisting(host)) return false;
  }
  ReadyToWrite();
  return true;
}

bool TextFile::StatExisting(const std::string& host, struct stat& status) {
  if (stat(host.c_str(), &status) != 0) {
    Fail(EEXIST);
    return false;
  }
  if (S_ISDIR(status.st_mode)) {
    Fail(EISDIR);
    return false;
  }
  return true;
}

void TextFile::ReadyToWrite() {
  const int flags = fcntl(fd_.Get(), F_GETFL);
  if (flags >= 0) fcntl(fd_.Get(), F_SETFL, flags & ~O_NONBLOCK);
  buffer_.reserve(BlockSize);
}

bool TextFile::OpenExisting(const std::string& host) {
  struct stat status;
  fd_.Reset(CreateCall(host.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd_.Valid()) {
    Fail(errno);
    return false;
  }
  if (fstat(fd_.Get(), &status) != 0 || S_ISREG(status.st_mode) || S_ISDIR(status.st_mode)) {
    fd_.Reset();  // it changed between the looks: leave it alone
    Fail(EEXIST);
    return false;
  }
  return true;
}

bool TextFile::CreateTemporary(std::string_view name, OldFile old) {
  Close();
  reason_.clear();
  buffer_.clear();
  createdRegular_ = false;
  replacesOld_ = false;
  const std::string host = Cp437ToHost(name);
  struct stat status;
  if (lstat(host.c_str(), &status) == 0) {
    // Something of that name exists. A link is followed; a dangling one is left alone, as
    // Create leaves it, so that the file it points at is never made.
    if (!StatExisting(host, status)) return false;
    if (!S_ISREG(status.st_mode)) {  // a device or FIFO: written to as it is
      if (!OpenExisting(host)) return false;
      ReadyToWrite();
      return true;
    }
    if ((status.st_mode & S_IWUSR) == 0) {  // read-only: never replaced, not even by root
      Fail(EACCES);
      return false;
    }
    if (old == OldFile::Keep) {  // the user was not asked about it
      Fail(EEXIST);
      return false;
    }
    const UniqueFd test(open(host.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!test.Valid()) {  // a file the user could not have been asked about
      Fail(errno);
      return false;
    }
    replacesOld_ = true;
  } else if (errno != ENOENT) {
    Fail(errno);
    return false;
  }
  directory_ = DirectoryOf(host);
  const char* const directory = directory_.empty() ? "." : directory_.c_str();
  if (UnnamedFilesUsable()) {
    fd_.Reset(CreateCall(directory, O_TMPFILE | O_WRONLY | O_CLOEXEC));
    // A file system without unnamed files says so in one of these ways.
    if (!fd_.Valid() && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
      Fail(errno);
      return false;
    }
    unnamed_ = fd_.Valid();
  }
  for (int tries = 0; !fd_.Valid() && tries < NameTries; ++tries) {
    temporaryName_ = HiddenName(directory_);
    fd_.Reset(
        CreateCall(temporaryName_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC));
    if (!fd_.Valid() && errno != EEXIST) break;
  }
  if (!fd_.Valid()) {
    Fail(errno);
    temporaryName_.clear();
    return false;
  }
  temporary_ = true;
  buffer_.reserve(BlockSize);
  return true;
}

bool TextFile::Commit(std::string_view name) {
  if (!temporary_) return Close();
  if (fd_.Valid()) FlushBlock();
  if (!Failed() && (InjectedFault(Operation::Sync) || fsync(fd_.Get()) != 0)) Fail(errno);
  if (Failed() || !PutInPlace(Cp437ToHost(name))) {
    Discard();
    return false;
  }
  temporary_ = false;
  temporaryName_.clear();
  buffer_.clear();
  return true;
}

// Gives the written temporary its final name; on a failure the descriptor is closed and
// what was linked is removed again by the caller's Discard (or here, for the target).
bool TextFile::PutInPlace(const std::string& target) {
  if (unnamed_) {
    // A new list is linked straight under its name; a replacing one first gets a hidden
    // name, which rename then puts over the old file in one step.
    const std::string procPath = "/proc/self/fd/" + std::to_string(fd_.Get());
    if (!replacesOld_) {
      if (InjectedFault(Operation::Link) ||
          linkat(AT_FDCWD, procPath.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) != 0) {
        Fail(errno);
        return false;
      }
      unnamed_ = false;
      if (CloseCall(fd_) != 0 && errno != EINTR) {
        Fail(errno);
        unlink(target.c_str());  // this run's own new file: never left half written
        return false;
      }
      return true;
    }
    int error = EEXIST;
    for (int tries = 0; tries < NameTries && error == EEXIST; ++tries) {
      temporaryName_ = HiddenName(directory_);
      error =
          InjectedFault(Operation::Link) || linkat(AT_FDCWD, procPath.c_str(), AT_FDCWD,
                                                   temporaryName_.c_str(), AT_SYMLINK_FOLLOW) != 0
              ? errno
              : 0;
    }
    if (error != 0) {
      temporaryName_.clear();
      Fail(error);
      return false;
    }
    unnamed_ = false;
  }
  if (CloseCall(fd_) != 0 && errno != EINTR) {
    Fail(errno);
    return false;
  }
  // Looked at again just before: a file made read-only or a directory put there meanwhile is
  // not replaced.
  struct stat status;
  if (stat(target.c_str(), &status) == 0 &&
      (S_ISDIR(status.st_mode) || (S_ISREG(status.st_mode) && (status.st_mode & S_IWUSR) == 0))) {
    Fail(S_ISDIR(status.st_mode) ? EISDIR : EACCES);
    return false;
  }
  // With no old file, something that appeared meanwhile is not replaced either.
  const unsigned flags = replacesOld_ ? 0 : RENAME_NOREPLACE;
  if (InjectedFault(Operation::Rename) ||
      renameat2(AT_FDCWD, temporaryName_.c_str(), AT_FDCWD, target.c_str(), flags) != 0) {
    // A file system without RENAME_NOREPLACE: the name is looked at just before instead.
    const bool noReplaceUnknown = errno == EINVAL && flags != 0;
    if (!noReplaceUnknown) {
      Fail(errno);
      return false;
    }
    if (lstat(target.c_str(), &status) == 0) {
      Fail(EEXIST);
      return false;
    }
    if (rename(temporaryName_.c_str(), target.c_str()) != 0) {
      Fail(errno);
      return false;
    }
  }
  return true;
}

void TextFile::Discard() {
  fd_.Reset();
  if (!temporaryName_.empty()) unlink(temporaryName_.c_str());
  temporaryName_.clear();
  temporary_ = false;
  unnamed_ = false;
  buffer_.clear();
}

void TextFile::Write(std::string_view cp437) {
  if (!fd_.Valid() || Failed()) return;
  buffer_.append(cp437);
  if (buffer_.size() >= BlockSize) FlushBlock();
}

void TextFile::WriteChar(char c) { Write(std::string_view(&c, 1)); }

void TextFile::WriteLineEnd() { Write("\r\n"); }

bool TextFile::Close() {
  if (temporary_) {
    Discard();
    return false;
  }
  if (fd_.Valid()) {
    FlushBlock();
    if (CloseCall(fd_) != 0 && errno != EINTR) Fail(errno);
  }
  buffer_.clear();
  return !Failed();
}

void TextFile::FlushBlock() {
  if (!Failed() && !buffer_.empty()) {
    const int error = InjectedFault(Operation::Write) ? errno : WriteAll(fd_.Get(), buffer_);
    if (error != 0) Fail(error);
  }
  buffer_.clear();
}

void TextFile::Fail(int error) {
  if (reason_.empty()) reason_ = SystemReason(error);
}

}  // namespace qel
