// Image files: open without blocking, regular files only, positioned reads.
#include "platform/image_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

#include "platform/codepage.h"
#include "platform/faults.h"
#include "platform/search.h"

namespace qel {

namespace {

// O_NONBLOCK: a FIFO opens at once instead of waiting for a writer; fstat then refuses it.
constexpr int OpenFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

}  // namespace

ImageFile::ImageFile(ImageFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      size_(other.size_),
      modified_(other.modified_),
      error_(other.error_) {}

ImageFile& ImageFile::operator=(ImageFile&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = std::exchange(other.fd_, -1);
    size_ = other.size_;
    modified_ = other.modified_;
    error_ = other.error_;
  }
  return *this;
}

bool ImageFile::Open(std::string_view fileName) {
  Close();
  static thread_local std::string hostName;  // reused: no allocation per file
  Cp437ToHostInto(fileName, hostName);
  error_ = 0;
  fd_ = InjectedFault(Operation::Open) ? -1 : open(hostName.c_str(), OpenFlags);
  return Opened();
}

bool ImageFile::OpenFound(const DirectorySearch& search) {
  Close();
  error_ = 0;
  if (search.DirectoryFd() < 0) {
    error_ = EBADF;
    return false;
  }
  fd_ = InjectedFault(Operation::Open) ? -1
                                       : openat(search.DirectoryFd(), search.HostName(), OpenFlags);
  return Opened();
}

int ImageFile::OpenAt(int directoryFd, const char* hostName) {
  static_assert(CurrentDirectory == AT_FDCWD);
  Close();
  error_ = 0;
  fd_ = InjectedFault(Operation::Open) ? -1 : openat(directoryFd, hostName, OpenFlags);
  if (fd_ < 0) return error_ = errno;
  struct stat status;
  if (InjectedFault(Operation::Stat) || fstat(fd_, &status) != 0) {
    const int error = errno;
    Close();
    return error_ = error;
  }
  if (!S_ISREG(status.st_mode)) {
    Close();
    return NotRegular;
  }
  size_ = static_cast<uint64_t>(status.st_size);
  modified_ = int64_t{status.st_mtim.tv_sec} * 1000000000 + status.st_mtim.tv_nsec;
  return 0;
}

bool ImageFile::Opened() {
  if (fd_ < 0) {
    error_ = errno;
    return false;
  }
  struct stat status;
  if (InjectedFault(Operation::Stat) || fstat(fd_, &status) != 0) {
    error_ = errno;
    Close();
    return false;
  }
  if (!S_ISREG(status.st_mode)) {
    Close();
    return false;
  }
  size_ = static_cast<uint64_t>(status.st_size);
  modified_ = int64_t{status.st_mtim.tv_sec} * 1000000000 + status.st_mtim.tv_nsec;
  return true;
}

size_t ImageFile::ReadAt(uint64_t offset, uint8_t* buffer, size_t n) {
  if (fd_ < 0 || offset >= size_) return 0;
  for (;;) {
    const ssize_t got =
        InjectedFault(Operation::Read) ? -1 : pread(fd_, buffer, n, static_cast<off_t>(offset));
    if (got >= 0) return static_cast<size_t>(got);
    if (errno != EINTR) {
      if (error_ == 0) error_ = errno;
      return 0;
    }
  }
}

void ImageFile::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  size_ = 0;
  modified_ = 0;
}

}  // namespace qel
