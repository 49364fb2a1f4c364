// File descriptors: a move-only owner that closes its descriptor when it goes, so that no
// descriptor is closed by hand, and the one budget of descriptors the program's batches share.
// Safe from any thread for descriptors of its own.
#pragma once

#include <cstddef>
#include <utility>

namespace qel {

class UniqueFd {
 public:
  UniqueFd() = default;
  // Takes over fd (-1: none).
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) Reset(std::exchange(other.fd_, -1));
    return *this;
  }
  ~UniqueFd() { Reset(); }

  int Get() const { return fd_; }
  bool Valid() const { return fd_ >= 0; }
  // Closes the descriptor held, if any, and takes over fd.
  void Reset(int fd = -1);
  // Closes it and says how that went: 0, or the errno of a failed close (a file written must
  // know; the descriptor is gone all the same).
  int Close();
  // Gives the descriptor up to a new owner that closes it (fdopendir's stream).
  int Release() { return std::exchange(fd_, -1); }

 private:
  int fd_ = -1;
};

// A descriptor of its own for the open file of fd (which stays its owner's), closed on exec;
// invalid, with errno set, when none can be had.
UniqueFd DuplicateFd(int fd);

// The descriptors this process may still open, less those kept for the rest of the program
// (console, output, lists, log, the walk, a database): the one budget that the pool's open
// files (at most half of it) and the catalogue's batches of directories (at most a quarter)
// share, so both together stay under RLIMIT_NOFILE. Very large when there is no limit.
size_t DescriptorBudget();

}  // namespace qel
