// The single-file report of an image that the system cannot open or read: the reason, never
// "not a valid".
#include "main/report.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "platform/console.h"
#include "platform/faults.h"
#include "support/sample_dir.h"
#include "support/temp_dir.h"

namespace qel {
namespace {

TEST(Report, AnImageThatCannotBeReadIsAFaultOfTheSystem) {
  TempDir dir;
  WriteSampleImages(dir.Path());
  struct Case {
    Operation operation;
    int error;
    const char* reason;
  };
  const Case cases[] = {
      {Operation::Open, EMFILE, "Too many open files"},
      {Operation::Stat, EIO, "Input/output error"},
      {Operation::Read, EIO, "Input/output error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    std::string console;
    ConsoleStartForTest(&console, false, false);
    FailNth(c.operation, 1, c.error);
    ImageInfoRecord info;
    SingleFileReport(dir.File("LOGO.GIF"), info);
    ClearFaults();
    ConsoleFinish();
    EXPECT_NE(console.find("LOGO.GIF\" cannot be read: " + std::string(c.reason) + ".\r\n"),
              std::string::npos)
        << console;
    EXPECT_EQ(console.find("not a valid"), std::string::npos);
    EXPECT_EQ(console.find("Resolution"), std::string::npos);
  }
  // Without a fault the same file is reported, and a file not of its type keeps its line.
  std::string console;
  ConsoleStartForTest(&console, false, false);
  ImageInfoRecord info;
  SingleFileReport(dir.File("LOGO.GIF"), info);
  SingleFileReport(dir.File("NOTGIF.GIF"), info);
  ConsoleFinish();
  EXPECT_NE(console.find("Resolution: "), std::string::npos) << console;
  EXPECT_NE(console.find("NOTGIF.GIF\" is not a valid GIF-file."), std::string::npos) << console;
  EXPECT_EQ(console.find("cannot be read"), std::string::npos);
}

}  // namespace
}  // namespace qel
