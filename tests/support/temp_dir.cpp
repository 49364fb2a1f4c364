// A scoped temporary directory, removed with its contents.
#include "support/temp_dir.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <system_error>

namespace qel {

TempDir::TempDir() {
  std::error_code error;
  std::string pattern = std::filesystem::temp_directory_path(error).string();
  pattern += "/qel-test-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {
    ADD_FAILURE() << "cannot make a temporary directory from " << pattern;
    return;
  }
  path_ = pattern;
}

TempDir::~TempDir() {
  if (path_.empty()) return;
  std::error_code error;
  // Give every directory inside its write bit back, so a test that took it away still
  // leaves nothing behind; links are not followed.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    if (it->is_directory(error) && !it->is_symlink(error)) {
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, error);
    }
  }
  std::filesystem::remove_all(path_, error);
}

std::string TempDir::File(std::string_view name) const {
  std::string path = path_;
  path += '/';
  path += name;
  return path;
}

std::set<std::string> Entries(const std::string& path) {
  std::set<std::string> names;
  if (DIR* dir = opendir(path.c_str())) {
    while (const dirent* entry = readdir(dir))
      if (std::string_view(entry->d_name) != "." && std::string_view(entry->d_name) != "..")
        names.insert(entry->d_name);
    closedir(dir);
  }
  return names;
}

}  // namespace qel
