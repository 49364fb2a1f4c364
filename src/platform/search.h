// Directory search by a DOS wildcard pattern.
#pragma once

#include <string>
#include <string_view>

namespace qel {

// True when name matches the DOS wildcard pattern: "*" any run of characters, "?" one
// character, every other character without regard to case (A to Z, Ä, Ö, Ü).
bool MatchWildcard(std::string_view pattern, std::string_view name);

// One search: the pattern's directory part is the directory read (the current directory when
// it has none), its last component the wildcard. Found: regular files and links to regular
// files whose names do not begin with "."; in the directory's own order. A directory that
// cannot be opened or read gives no (further) match, and Error() keeps the reason.
class DirectorySearch {
 public:
  DirectorySearch() = default;
  DirectorySearch(const DirectorySearch&) = delete;
  DirectorySearch& operator=(const DirectorySearch&) = delete;
  ~DirectorySearch();

  // Starts the search (pattern in code page 437); true on a match.
  bool First(std::string_view pattern);
  // The next match; false when there is none left.
  bool Next();
  // The name of the current match as a code page 437 text (no directory part).
  std::string_view Name() const { return name_; }
  // The same name in the host's bytes, valid until the next First or Next.
  const char* HostName() const { return hostName_; }
  // The directory being read, as an open descriptor; -1 when no search is under way. The
  // file of the current match is opened inside it, which saves a lookup of the whole path.
  int DirectoryFd() const;
  // The errno of the opendir or readdir that ended the search; 0 when it ended (or goes on)
  // without a failure.
  int Error() const { return error_; }

 private:
  // Whether a name found in the directory matches; sets name_ to its code page 437 form.
  bool Matches(std::string_view hostName);

  void* dir_ = nullptr;    // DIR*, kept out of this header
  std::string directory_;  // host bytes, for opening the directory
  std::string wildcard_;   // code page 437
  std::string name_;
  const char* hostName_ = "";  // inside the directory stream's current entry
  bool suffixOnly_ = false;    // the wildcard is "*" and a plain ASCII ending, such as "*.GIF"
  std::string upperSuffix_;    // that ending in capitals
  int error_ = 0;
};

}  // namespace qel
