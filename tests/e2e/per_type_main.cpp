// The listing run with one search of the directory per type, as the program ran before it
// read the directory once: the comparison tests run it beside qel on the same trees. It takes
// the classic parameters of a listing run only.
#include <string>
#include <vector>

#include "listing/settings.h"
#include "main/listing_run.h"
#include "main/start.h"
#include "platform/console.h"
#include "platform/params.h"
#include "probe/probe.h"

int main(int argc, char** argv) {
  using namespace qel;
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i)
    if (argv[i][0] != '\0') arguments.emplace_back(argv[i]);
  ConsoleStart();
  ShowBanner();
  const ParameterList parameters = ParameterList::FromHost(arguments);
  RunSettingsRecord settings;
  ImageInfoRecord info;
  const int status = ListingRun(parameters, settings, info, ListingPasses::PerType);
  ConsoleFinish();
  return status;
}
