// The members of the archives in a directory, for the listing run's --archives.
#pragma once

#include <string_view>

#include "listing/settings.h"
#include "probe/probe.h"

namespace qel {

// Visits every member named as type in the archives of directory (code page 437), in the
// directory's order and each archive's order, nested archives included; a file named as one
// of the eight types is not looked at as an archive. An archive that cannot be read (any
// further) is visited once, with its reason and no reader.
void ListArchiveMembers(ImageType type, std::string_view directory, const ListMemberVisit& visit);

}  // namespace qel
