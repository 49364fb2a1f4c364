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

int64_t ModifiedNanoseconds(const struct stat& status) {
  // Widened to 64 bits before multiplying: 2 s and 5 ns give 2000000005.
  return int64_t{status.st_mtim.tv_sec} * 1000000000 + status.st_mtim.tv_nsec;
}

int64_t ChangedNanoseconds(const struct stat& status) {
  return int64_t{status.st_ctim.tv_sec} * 1000000000 + status.st_ctim.tv_nsec;
}

ImageFile::ImageFile(ImageFile&& other) noexcept
    : fd_(std::move(other.fd_)),
      size_(other.size_),
      modified_(other.modified_),
      error_(other.error_) {}

ImageFile& ImageFile::operator=(ImageFile&& other) noexcept {
  if (this != &other) {
    fd_ = std::move(other.fd_);
    size_ = other.size_;
    modified_ = other.modified_;
    error_ = other.error_;
  }
  return *this;
}

bool ImageFile::Open(std::string_view fileName) {
  // One buffer per thread, so workers opening files at the same time don't overwrite each other's
  // name.
  static thread_local std::string hostName;  // reused: no allocation per file
  Cp437ToHostInto(fileName, hostName);
  return OpenAt(CurrentDirectory, hostName.c_str()) == 0;
}

bool ImageFile::OpenFound(const DirectorySearch& search) {
  // OpenAt is not reached on this path, so the old file is closed and the error set here.
  if (search.DirectoryFd() < 0) {
    Close();
    error_ = EBADF;
    return false;
  }
  return OpenAt(search.DirectoryFd(), search.HostName()) == 0;
}

int ImageFile::OpenAt(int directoryFd, const char* hostName) {
  // Lets the header name the value without including fcntl.h; the build stops if the two differ.
  static_assert(CurrentDirectory == AT_FDCWD);
  // Close leaves error_ as it was, so a reused object needs the separate reset.
  Close();
  error_ = 0;
  for (;;) {
    fd_.Reset(InjectedFault(Operation::Open) ? -1 : openat(directoryFd, hostName, OpenFlags));
    if (fd_.Valid() || errno != EINTR) break;
  }
  if (!fd_.Valid()) return error_ = errno;
  struct stat status;
  if (InjectedFault(Operation::Stat) || fstat(fd_.Get(), &status) != 0) {
    // Saved first, because closing the descriptor may change errno.
    const int error = errno;
    Close();
    return error_ = error;
  }
  // Checked on the open descriptor, so the answer holds for the very file that will be read.
  // error_ stays 0 here, and only the negative result tells the caller.
  if (!S_ISREG(status.st_mode)) {
    Close();
    return NotRegular;
  }
  size_ = static_cast<uint64_t>(status.st_size);
  modified_ = qel::ModifiedNanoseconds(status);
  return 0;
}

size_t ImageFile::ReadAt(uint64_t offset, uint8_t* buffer, size_t n) {
  // The size found at opening is the limit: with size 100, offset 100 gives 0 without a system
  // call.
  if (!fd_.Valid() || offset >= size_) return 0;
  for (;;) {
    // pread takes its own offset and leaves the descriptor's position alone. It may return fewer
    // than n bytes, and the count is passed on as it is.
    const ssize_t got = InjectedFault(Operation::Read)
                            ? -1
                            : pread(fd_.Get(), buffer, n, static_cast<off_t>(offset));
    if (got >= 0) return static_cast<size_t>(got);
    if (errno != EINTR) {
      // A later failure does not replace the first one.
      if (error_ == 0) error_ = errno;
      return 0;
    }
  }
}

void ImageFile::Close() {
  fd_.Reset();
  size_ = 0;
  modified_ = 0;
}

}  // namespace qel
