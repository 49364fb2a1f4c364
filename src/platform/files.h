// Text files (lists, logs), the open test, erasing, and directories. Every name is a code page
// 437 text; every failure comes back with the system's reason.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/descriptor.h"

struct stat;

namespace qel {

// The system's reason for an errno value, for messages ("No space left on device").
std::string SystemReason(int error);
// The line that tells a failed file operation: "Cannot " action, the name upper-cased in
// double quotes, ": " and the reason, "." ("Cannot create list file "A.LST": ...").
std::string CannotLine(std::string_view action, std::string_view name, std::string_view reason);
// Writes all of bytes to the descriptor, again after a signal; 0, or the errno of the failure
// (EIO for a write that wrote nothing).
int WriteAll(int fd, std::string_view bytes);
// True for the failure of a write whose reader went away (a pipe closed by its reader, as
// `| head` does): the end of the output, not a fault to report.
bool OutputClosed(int error);

// True when an existing regular file of that name can be opened for reading and writing and
// its owner write bit is set; false for a read-only file, a directory, a device, a missing
// file or a name that cannot be opened. Creates nothing.
bool FileExists(std::string_view name);
// What a file of that host name (host bytes, links followed) is, for a file the program
// changes in place (the catalogue's database), asked before anything opens it for writing:
// missing, a regular file whose owner write bit is set and that the running user may write,
// a read-only one (owner write bit clear, even for root), no regular file at all (a
// directory, a FIFO, ...), one another user owns that the running user may not write, or one
// on a read-only file system. A missing file whose directory the running user may not write
// is NotYours, one on a read-only file system ReadOnlyFileSystem. Creates nothing.
enum class HostFileState : uint8_t {
  Missing,
  Writable,
  ReadOnly,
  NotRegular,
  NotYours,
  ReadOnlyFileSystem
};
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
//
// A list or log that replaces nothing until it is complete is written to a temporary file
// instead: CreateTemporary, the writes, then Commit or Discard. Not safe to share between
// threads; separate TextFiles are independent.
class TextFile {
 public:
  TextFile() = default;
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;
  // Closes a file made by Create; drops a temporary that was not committed.
  ~TextFile();

  bool Create(std::string_view name);
  // Whether an existing regular file of the name may be replaced: only after the user's yes.
  enum class OldFile : uint8_t { Keep, Replace };
  // Opens an unnamed temporary file in the directory that name would be created in
  // (O_TMPFILE, else a hidden temporary name there, removed again on every failure path).
  // Nothing is visible under name until Commit. With OldFile::Keep an existing regular file
  // of that name fails it ("File exists"), as Create does, and Commit never puts the new file
  // over one that appeared meanwhile; with OldFile::Replace (the caller asked the user first)
  // Commit replaces a writable one. Fails as Create does for a directory, a read-only file
  // (also with Replace, also for root), a dangling link or a missing folder. Something that is
  // not a regular file (a device such as /dev/full, a FIFO with a reader) is opened and
  // written directly, since it cannot be replaced.
  bool CreateTemporary(std::string_view name, OldFile old = OldFile::Keep);
  // Writes out, fsyncs, closes and puts the file in place under name (the name given to
  // CreateTemporary): linkat for O_TMPFILE, rename over an old file. On any failure the old
  // file stays exactly as it was and no temporary remains; false with Reason().
  bool Commit(std::string_view name);
  // Drops the temporary: nothing stays behind, and an old file is left as it was.
  void Discard();

  void Write(std::string_view cp437);
  void WriteChar(char c);
  void WriteLineEnd();  // CR LF
  // Writes out the block and closes. False when any create, write or close failed. On a
  // temporary file it is Discard, and false.
  bool Close();

  bool IsOpen() const { return fd_.Valid(); }
  bool Failed() const { return !reason_.empty(); }
  // The system's reason for the first failure, empty while there is none.
  const std::string& Reason() const { return reason_; }
  // True when Create made a new regular file (the only kind the program may erase again).
  bool CreatedRegularFile() const { return createdRegular_; }
  // True when CreateTemporary found an existing regular file of the name, which Commit
  // replaces.
  bool ReplacesOldFile() const { return replacesOld_; }
  // True when the file is written straight to its name (Create, or a device); false for a
  // temporary.
  bool Direct() const { return !temporary_; }

 private:
  void FlushBlock();
  void Fail(int error);
  bool OpenExisting(const std::string& host);  // the device branch of Create
  // Follows host to what it names: false (told as EEXIST, or EISDIR for a directory) when
  // that cannot be looked at or is a directory.
  bool StatExisting(const std::string& host, struct stat& status);
  // Writes block from here on (a FIFO was opened without waiting), in whole blocks.
  void ReadyToWrite();
  bool PutInPlace(const std::string& target);

  UniqueFd fd_;
  std::string buffer_;
  std::string reason_;
  bool createdRegular_ = false;
  bool temporary_ = false;     // fd_ is a temporary that Commit puts in place
  bool unnamed_ = false;       // O_TMPFILE: no name yet
  bool replacesOld_ = false;   // a regular file of the name existed at CreateTemporary
  std::string directory_;      // host bytes: where the temporary lives
  std::string temporaryName_;  // host bytes: the hidden name while it has one
};

}  // namespace qel
