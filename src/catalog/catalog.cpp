// The catalogue command.
#include "catalog/catalog.h"

#include <cstdio>

namespace qel {

int RunCatalog(const CatalogRequestRecord& request) {
  if (request.Paths.empty()) {
    std::fputs("qel: the catalogue needs at least one PATH; QEL -? for help.\n", stderr);
    return 2;
  }
  std::fputs("qel: the catalogue is not built yet.\n", stderr);
  return 2;
}

}  // namespace qel
