// A scoped temporary directory for tests: made empty on construction, removed with everything
// in it on destruction.
#pragma once

#include <set>
#include <string>
#include <string_view>

namespace qel {

class TempDir {
 public:
  // Makes a fresh directory in the system's temporary directory ($TMPDIR); fails the test when it
  // cannot.
  TempDir();
  // Removes the directory and all it holds; read-only entries and links included.
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // The directory's path, without a trailing "/".
  const std::string& Path() const { return path_; }
  // The path of name inside the directory (name may hold subdirectories).
  std::string File(std::string_view name) const;

 private:
  std::string path_;
};

// Every name in the directory at path, hidden ones included (a temporary left behind shows).
std::set<std::string> Entries(const std::string& path);

}  // namespace qel
