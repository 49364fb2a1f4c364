// The single-file report: find the file, take its type from the last three characters of its
// name, probe it, and print what the probe found; offer a GIF comment as the info block.
#pragma once

#include <string_view>

#include "probe/probe.h"

namespace qel {

// Reports on the first file that parameter (a name, maybe with wildcards) finds. With exact
// the type comes from the extension (the long forms too) and the exact readers fill the lines.
void SingleFileReport(std::string_view parameter, ImageInfoRecord& info, bool exact = false);

}  // namespace qel
