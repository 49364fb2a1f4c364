// The listing run: settings echoed, the directory tested, the log file opened, and one list
// written per requested type, in type order.
#pragma once

#include "listing/settings.h"
#include "platform/params.h"
#include "probe/probe.h"

namespace qel {

void ListingRun(const ParameterList& parameters, RunSettingsRecord& settings,
                ImageInfoRecord& info);

}  // namespace qel
