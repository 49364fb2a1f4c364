// An image file opened read-only: its size and positioned block reads. Opening never blocks
// and takes regular files only, so a FIFO or device named like an image is never read. Used
// on the pool's worker threads: each file by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/descriptor.h"

struct stat;

namespace qel {

class DirectorySearch;

class ImageFile {
 public:
  ImageFile() = default;
  // Takes over a descriptor already open on a regular file of that size; it closes with this.
  ImageFile(int fd, uint64_t size) : fd_(fd), size_(size) {}
  // The same, with the time of its last change as fstat gave it.
  ImageFile(int fd, uint64_t size, int64_t modified) : fd_(fd), size_(size), modified_(modified) {}
  ImageFile(ImageFile&& other) noexcept;
  ImageFile& operator=(ImageFile&& other) noexcept;

  // Opens the file of that name (code page 437 text). False when it cannot be opened or is
  // not a regular file; Error() tells which.
  bool Open(std::string_view fileName);
  // Opens the file a directory search has just found, inside the directory being read. False
  // as for Open, also when the search has no current match.
  bool OpenFound(const DirectorySearch& search);
  // Opens hostName (host bytes, a path or a name) inside the directory open as directoryFd,
  // or relative to the working directory for CurrentDirectory. 0, or the system's error
  // number; NotRegular for a file that opened but is not a regular file. The one open of an
  // image file: Open and OpenFound come here too, and so do the pool's workers.
  int OpenAt(int directoryFd, const char* hostName);
  static constexpr int CurrentDirectory = -100;  // the value of AT_FDCWD on Linux
  static constexpr int NotRegular = -1;
  // The size in bytes found when it was opened.
  uint64_t Size() const { return size_; }
  // The time of the last change of its content, in nanoseconds since 1970 (UTC), found when it
  // was opened.
  int64_t ModifiedNanoseconds() const { return modified_; }
  // Reads up to n bytes at offset into buffer in one system call; the count read, 0 at the
  // end or on a failure (which Error() then keeps).
  size_t ReadAt(uint64_t offset, uint8_t* buffer, size_t n);
  // The descriptor, for the pool's first reads, whose failure its reader meets again itself;
  // -1 when closed. It stays this file's to close.
  int Descriptor() const { return fd_.Get(); }
  void Close();
  // The errno of the first open, fstat or read of this file that failed; 0 while none did,
  // and 0 for a file that opened but is no regular file (that is not a fault of the system).
  // Kept across Close until the next Open.
  int Error() const { return error_; }

 private:
  UniqueFd fd_;
  uint64_t size_ = 0;
  int64_t modified_ = 0;
  int error_ = 0;
};

// The time of the last change of the file stat describes, in nanoseconds since 1970 (UTC):
// the one conversion of a file's time.
int64_t ModifiedNanoseconds(const struct stat& status);
// Likewise the time of the last change of its status (st_ctim): a rename, a chmod, a restore
// that puts the modification time back.
int64_t ChangedNanoseconds(const struct stat& status);

}  // namespace qel
