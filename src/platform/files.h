// Text files (lists, logs), the open test, erasing, and directories. Every name is a code page
// 437 text; every failure comes back with the system's reason.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qel {

// The system's reason for an errno value, for messages ("No space left on device").
std::string SystemReason(int error);
// The line that tells a failed file operation: "Cannot " action, the name upper-cased in
// double quotes, ": " and the reason, "." ("Cannot create list file "A.LST": ...").
std::string CannotLine(std::string_view action, std::string_view name, std::string_view reason);
// Writes all of bytes to the descriptor, again after a signal; 0, or the errno of the failure
// (EIO for a write that wrote nothing).
int WriteAll(int fd, std::string_view bytes);

// True when an existing regular file of that name can be opened for reading and writing and
// its owner write bit is set; false for a read-only file, a directory, a device, a missing
// file or a name that cannot be opened. Creates nothing.
bool FileExists(std::string_view name);
// What an existing file of that host name (host bytes, links followed) is, for a file the
// program changes in place (the catalogue's database): missing, a regular file whose owner
// write bit is set, a read-only one, or no regular file at all (a directory, a FIFO, ...).
enum class HostFileState : uint8_t { Missing, Writable, ReadOnly, NotRegular };
HostFileState StateOfHostFile(const std::string& hostName);

// Deletes the file of that name. False with the reason when it fails.
bool EraseFile(std::string_view name, std::string* reason);
// True when stat finds a directory of that name (a link to one included).
bool IsDirectory(std::string_view path);
// True when stat finds anything of that name: a file, a directory, a device.
bool PathExists(std::string_view path);
// Creates a directory; true on success.
bool MakeDirectory(std::string_view path);
// Removes an empty directory; false with the reason when it fails.
bool RemoveDirectory(std::string_view path, std::string* reason);

// A text file written in blocks. Create never empties or replaces an existing regular file
// (the caller erases it first, after the user's yes); it fails for a read-only one even when
// the program runs as root. The first failure is kept with its reason; later writes do nothing.
class TextFile {
 public:
  TextFile() = default;
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;
  ~TextFile();

  bool Create(std::string_view name);
  void Write(std::string_view cp437);
  void WriteChar(char c);
  void WriteLineEnd();  // CR LF
  // Writes out the block and closes. False when any create, write or close failed.
  bool Close();

  bool IsOpen() const { return fd_ >= 0; }
  bool Failed() const { return !reason_.empty(); }
  // The system's reason for the first failure, empty while there is none.
  const std::string& Reason() const { return reason_; }
  // True when Create made a new regular file (the only kind the program may erase again).
  bool CreatedRegularFile() const { return createdRegular_; }

 private:
  void FlushBlock();
  void Fail(int error);

  int fd_ = -1;
  std::string buffer_;
  std::string reason_;
  bool createdRegular_ = false;
};

}  // namespace qel
