// Splitting a path at its last separator and the first dot of the name.
#include "platform/paths.h"

namespace qel {

PathParts SplitPath(std::string_view path) {
  PathParts parts;
  const size_t separator = path.find_last_of("/\\:");
  const size_t nameStart = separator == std::string_view::npos ? 0 : separator + 1;
  parts.directory = path.substr(0, nameStart);
  const std::string_view rest = path.substr(nameStart);
  const size_t dot = rest.find('.');
  parts.name = rest.substr(0, dot);
  if (dot != std::string_view::npos) parts.extension = rest.substr(dot);
  return parts;
}

}  // namespace qel
