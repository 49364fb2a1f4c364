// The listing run: settings echoed, the directory tested, the log file opened, the directory
// read in one pass, and one list written per requested type, in type order.
#pragma once

#include <cstdint>

#include "listing/settings.h"
#include "platform/params.h"
#include "probe/probe.h"

namespace qel {

// How the files are found: one pass over the directory for all types (what the program does),
// or one search per type, which the tests compare it with.
enum class ListingPasses : uint8_t { One, PerType };

// The exit status: 0, or 128 + the signal number when an interrupt (SIGINT, SIGTERM, SIGHUP)
// ended the run early, after the lists and the log were closed with what they hold.
int ListingRun(const ParameterList& parameters, RunSettingsRecord& settings, ImageInfoRecord& info,
               ListingPasses passes = ListingPasses::One);

}  // namespace qel
