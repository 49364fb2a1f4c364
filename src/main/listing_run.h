// The listing run: settings echoed, the directory tested, the log file opened, and one list
// written per requested type, in type order.
#pragma once

#include "listing/settings.h"
#include "platform/params.h"
#include "probe/probe.h"

namespace qel {

// The exit status: 0, or 128 + the signal number when an interrupt (SIGINT, SIGTERM, SIGHUP)
// ended the run early, after the lists and the log were closed with what they hold.
int ListingRun(const ParameterList& parameters, RunSettingsRecord& settings, ImageInfoRecord& info);

}  // namespace qel
