// Splitting a path into directory, name and extension.
#pragma once

#include <string>
#include <string_view>

namespace qel {

struct PathParts {
  std::string directory;  // up to and including the last "/", "\" or ":"; may be empty
  std::string name;       // after it, up to the first dot
  std::string extension;  // from that dot on
};

PathParts SplitPath(std::string_view path);

}  // namespace qel
