#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "main/listing_run.h"
#include "platform/console.h"
#include "platform/faults.h"
#include "support/run_qel.h"
#include "support/sample_dir.h"
#include "support/temp_dir.h"

namespace qel {
namespace {

struct Outcome {
  std::string console;
  std::map<std::string, std::string> files;  // what the run left in its list directory
  int status = 0;
};

// The listing run in this process, its console in a string, with every call of one system
// operation failing from the first on.
Outcome RunWithFault(ListingPasses passes, int jobs, const std::string& tree, const TempDir& lists,
                     Operation operation, int error) {
  for (const auto& entry : std::filesystem::directory_iterator(lists.Path()))
    std::filesystem::remove(entry.path());
  std::vector<std::string> args = {tree, "-l" + lists.File("RUN.LOG"), "-p"};
  const char letters[] = {'t', 'g', 'b', 'x', 'j', 'i', 'c', 'f'};
  for (char letter : letters)
    args.push_back(std::string("-") + letter + lists.File(std::string(1, letter) + ".LST"));
  Outcome outcome;
  ConsoleStartForTest(&outcome.console, false, true);
  FailFrom(operation, 1, error);
  RunSettingsRecord settings;
  settings.Jobs = jobs;
  ImageInfoRecord info;
  outcome.status = ListingRun(ParameterList::FromHost(args), settings, info, passes);
  ClearFaults();
  ConsoleFinish();
  for (const auto& entry : std::filesystem::directory_iterator(lists.Path()))
    outcome.files[entry.path().filename()] = ReadFileBytes(entry.path());
  return outcome;
}

// Files that cannot be opened, sized or read, and a directory that cannot be read, are told
// by the one pass just as one search per type tells them, for one worker or several.
TEST(ListingPass, SystemFaultsToldAsOneSearchPerTypeTellsThem) {
  TempDir tree, lists;
  WriteSampleImages(tree.Path());
  struct Case {
    Operation operation;
    int error;
  };
  const Case cases[] = {{Operation::Open, EACCES},
                        {Operation::Stat, EIO},
                        {Operation::Read, EIO},
                        {Operation::ReadDirectory, EIO},
                        {Operation::OpenDirectory, EACCES}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "operation " << int(c.operation));
    const Outcome expected =
        RunWithFault(ListingPasses::PerType, 1, tree.Path(), lists, c.operation, c.error);
    EXPECT_NE(expected.console.find("annot"), std::string::npos) << expected.console;
    for (int jobs : {1, 4}) {
      SCOPED_TRACE(testing::Message() << jobs << " jobs");
      const Outcome got =
          RunWithFault(ListingPasses::One, jobs, tree.Path(), lists, c.operation, c.error);
      EXPECT_EQ(got.console, expected.console);
      EXPECT_EQ(got.files, expected.files);
      EXPECT_EQ(got.status, expected.status);
    }
  }
}

}  // namespace
}  // namespace qel
