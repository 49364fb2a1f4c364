// Walking directory trees by host-byte paths, for the catalogue. Directories are read through
// descriptors (openat on the directory being read), entries come in the directory's own
// order, and a subdirectory is walked where it is met (depth first). Names that begin with "."
// are passed over, symbolic links to directories are never followed, and a directory already
// on the current chain (same device and inode) is not entered again, so no tree can loop.
// Only the current chain is held: memory does not grow with the number of files.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/image_file.h"

namespace qel {

// Size, times and identity of a file, as stat gives them after following a link. A member of
// an archive has a size and a time only (the rest 0).
struct FileStatusRecord {
  uint64_t Size = 0;
  int64_t ModifiedNanoseconds = 0;  // since 1970, UTC
  int64_t ChangedNanoseconds = 0;   // the status change time (st_ctim): a rename, a restore
  uint64_t Inode = 0;
  uint64_t Device = 0;
};

// A regular file (or a link to one) the walk found, valid during TreeVisitor::Visit only.
class FoundFile {
 public:
  FoundFile(int directoryFd, const char* hostName, std::string_view path)
      : directoryFd_(directoryFd), hostName_(hostName), path_(path) {}
  // The path as given plus the walk ("photos/2019/a.gif"), host bytes.
  std::string_view Path() const { return path_; }
  // Size and time without opening it: 0, or the system's error number.
  int Status(FileStatusRecord& status) const;
  // Opens it as an ImageFile does (read-only, never blocking, regular files only): 0, the
  // system's error number, or ImageFile::NotRegular.
  int Open(ImageFile& file) const { return file.OpenAt(directoryFd_, hostName_); }
  // The directory it was found in, open (ImageFile::CurrentDirectory for a path given as it
  // is), valid until TreeVisitor::Leaving for that directory; and its name there.
  int DirectoryFd() const { return directoryFd_; }
  const char* HostName() const { return hostName_; }

 private:
  int directoryFd_;
  const char* hostName_;
  std::string_view path_;
};

// What a walk does with what it finds. Called on the walking thread, in walk order.
class TreeVisitor {
 public:
  virtual ~TreeVisitor() = default;
  // True when a file of this last name component (host bytes) is wanted; asked before
  // anything else is done with the entry, so unwanted names cost no system call.
  virtual bool Wanted(std::string_view name) = 0;
  // A wanted regular file, or a link to one.
  virtual void Visit(const FoundFile& file) = 0;
  // A path that could not be read (opened, listed or looked at), with the system's error.
  virtual void Failed(std::string_view path, int error) = 0;
  // The directory of the files visited last is about to be closed.
  virtual void Leaving() {}
  // A subdirectory met and not entered, since the walk is not recursive.
  virtual void NotEntered(std::string_view path) { (void)path; }
  // True once the visitor wants nothing more: the walk ends before its next entry.
  virtual bool Stopped() const { return false; }
};

// Walks one path given by the user. A file is offered as it is, when wanted (a link given so
// is followed, its name is not tested for a leading "."); a directory (or a link to one) is
// read, its subdirectories too when recursive.
void WalkTree(const std::string& path, bool recursive, TreeVisitor& visitor);

}  // namespace qel
