// Directory search over opendir/readdir, in the directory's own order.
#include "platform/search.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "platform/codepage.h"
#include "platform/faults.h"
#include "textutil/textutil.h"

namespace qel {

namespace {

bool SameLetter(char a, char b) { return a == b || UpperChar(a) == UpperChar(b); }

char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

enum class Ending { Same, Differs, Unknown };

// For "*.EXT": a name's last bytes against the wildcard's ending in capitals. An ending of
// plain ASCII without a backslash is the same after the name's conversion, so it decides; any
// other ending, or a name shorter than it, is left to the full match.
Ending CompareEnding(std::string_view hostName, std::string_view upperSuffix) {
  if (hostName.size() < upperSuffix.size()) return Ending::Unknown;
  const char* tail = hostName.data() + (hostName.size() - upperSuffix.size());
  bool same = true;
  for (size_t i = 0; i < upperSuffix.size(); ++i) {
    const char c = tail[i];
    if (static_cast<uint8_t>(c) >= 0x80 || c == '\\') return Ending::Unknown;
    same &= AsciiUpper(c) == upperSuffix[i];
  }
  return same ? Ending::Same : Ending::Differs;
}

}  // namespace

bool MatchWildcard(std::string_view pattern, std::string_view name) {
  // Greedy with one point of return: the last "*" seen and where its run would end next.
  size_t p = 0, n = 0;
  size_t starPattern = std::string_view::npos, starName = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      starPattern = ++p;
      starName = n;
      continue;
    }
    if (p < pattern.size()) {
      if (pattern[p] == '?') {
        ++p;
        n += Cp437CharLength(name.substr(n));  // an escape is one character
        continue;
      }
      if (SameLetter(pattern[p], name[n])) {
        ++p;
        ++n;
        continue;
      }
    }
    if (starPattern == std::string_view::npos) return false;
    starName += Cp437CharLength(name.substr(starName));
    p = starPattern;
    n = starName;
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

DirectorySearch::~DirectorySearch() {
  if (dir_ != nullptr) closedir(static_cast<DIR*>(dir_));
}

bool DirectorySearch::First(std::string_view pattern) {
  if (dir_ != nullptr) closedir(static_cast<DIR*>(dir_));
  dir_ = nullptr;
  name_.clear();
  hostName_ = "";
  error_ = 0;
  const size_t separator = pattern.find_last_of("/\\");
  if (separator == std::string_view::npos) {
    directory_.clear();
    wildcard_.assign(pattern);
  } else {
    std::string directory(pattern.substr(0, separator + 1));
    for (char& c : directory)
      if (c == '\\') c = '/';
    Cp437ToHostInto(directory, directory_);
    wildcard_.assign(pattern.substr(separator + 1));
  }
  // The list writer's "*.EXT" is by far the most common pattern: a plain ending compare.
  suffixOnly_ = !wildcard_.empty() && wildcard_[0] == '*' &&
                wildcard_.find_first_of("*?", 1) == std::string::npos &&
                std::all_of(wildcard_.begin(), wildcard_.end(),
                            [](char c) { return static_cast<uint8_t>(c) < 0x80; });
  upperSuffix_.clear();
  if (suffixOnly_)
    for (char c : std::string_view(wildcard_).substr(1)) upperSuffix_ += AsciiUpper(c);
  dir_ = InjectedFault(Operation::OpenDirectory)
             ? nullptr
             : opendir(directory_.empty() ? "." : directory_.c_str());
  if (dir_ == nullptr) {
    error_ = errno;
    return false;
  }
  return Next();
}

bool DirectorySearch::Next() {
  if (dir_ == nullptr) return false;
  DIR* dir = static_cast<DIR*>(dir_);
  // readdir leaves errno alone at the end and sets it on a failure.
  const auto read = [dir]() -> const dirent* {
    errno = 0;
    return InjectedFault(Operation::ReadDirectory) ? nullptr : readdir(dir);
  };
  while (const dirent* entry = read()) {
    if (entry->d_name[0] == '.') continue;  // hidden, and "." and ".."
    const unsigned char type = entry->d_type;
    if (type != DT_REG && type != DT_LNK && type != DT_UNKNOWN) continue;
    if (!Matches(entry->d_name)) continue;
    struct stat status;
    if (type != DT_REG &&
        (fstatat(dirfd(dir), entry->d_name, &status, 0) != 0 || !S_ISREG(status.st_mode)))
      continue;
    hostName_ = entry->d_name;
    return true;
  }
  error_ = errno;
  closedir(dir);
  dir_ = nullptr;
  name_.clear();
  hostName_ = "";
  return false;
}

bool DirectorySearch::Matches(std::string_view hostName) {
  Ending ending = Ending::Unknown;
  if (suffixOnly_) {
    ending = CompareEnding(hostName, upperSuffix_);
    if (ending == Ending::Differs) return false;
  }
  HostNameToCp437Into(hostName, name_);
  return ending == Ending::Same || MatchWildcard(wildcard_, name_);
}

int DirectorySearch::DirectoryFd() const {
  return dir_ == nullptr ? -1 : dirfd(static_cast<DIR*>(dir_));
}

}  // namespace qel
