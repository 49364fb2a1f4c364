// The listing run under failing system calls and interrupts, in this process through the
// platform's fault seam: the right line, the run going on, no old file damaged, no temporary
// file left, and the exit status.
#include "main/listing_run.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/faults.h"
#include "platform/interrupt.h"
#include "platform/keys.h"
#include "support/sample_dir.h"
#include "support/temp_dir.h"

namespace qel {
namespace {

const std::string OldList = "OLD LIST\r\n";
const std::string OldLog = "OLD LOG\r\n";

std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// How often text occurs in all.
int Count(const std::string& all, const std::string& text) {
  int count = 0;
  for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++count;
  return count;
}

// A working directory holding IMAGES (one valid and one invalid file of each type), an old
// G.LST and an old L.LOG; the run lists TGA and GIF with a log and answers yes to both
// questions (the log's first, then G.LST's).
class FaultedRun : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(getcwd(previous_, sizeof previous_), previous_);
    ASSERT_EQ(chdir(dir_.Path().c_str()), 0);
    ASSERT_EQ(mkdir("IMAGES", 0777), 0);
    WriteSampleImages(dir_.File("IMAGES"));
    std::ofstream("G.LST", std::ios::binary) << OldList;
    std::ofstream("L.LOG", std::ios::binary) << OldLog;
  }
  void TearDown() override {
    ClearFaults();
    ForgetInterrupt();
    KeysFromHost();
    EXPECT_EQ(chdir(previous_), 0);
  }
  int Run(std::vector<std::string> args = {"IMAGES", "-tT.LST", "-gG.LST", "-lL.LOG"},
          std::string keys = "yy") {
    console_.clear();
    ConsoleStartForTest(&console_, false, false);
    KeysFromQueue(std::move(keys));
    RunSettingsRecord settings;
    ImageInfoRecord info;
    const int status = ListingRun(ParameterList::FromHost(args), settings, info);
    ConsoleFinish();
    return status;
  }
  // Nothing but the run's own files, and no temporary, in the working directory.
  void ExpectOnly(std::set<std::string> names) {
    names.insert("IMAGES");
    EXPECT_EQ(Entries(dir_.Path()), names);
  }

  TempDir dir_;
  char previous_[4096];
  std::string console_;
};

// A failure at each step of writing a list or the log: the line names the file and the
// reason, the old file keeps its bytes, the other files of the run are written.
TEST_F(FaultedRun, AFailingListOrLogKeepsTheOldFile) {
  // The order of the calls: the log's temporary is created first, then T.LST's, then
  // G.LST's; T.LST (new) is linked in place, G.LST and the log get a name and are renamed.
  struct Case {
    Operation operation;
    int n;
    int error;
    const char* lines;  // what the console shows for it
    bool listKept;      // G.LST keeps its old bytes (else it is the new list)
    bool logKept;       // L.LOG keeps its old bytes (else it is the new log)
  };
  const Case cases[] = {
      {Operation::Create, 3, EMFILE,
       "Cannot create list file \"G.LST\": Too many open files.\r\nThe old file is kept.\r\n"
       "Skipped search for GIF-files.\r\n",
       true, false},
      {Operation::Write, 2, ENOSPC,
       "Cannot write list file \"G.LST\": No space left on device.\r\nThe old file is kept.\r\n",
       true, false},
      {Operation::Sync, 2, EIO,
       "Cannot write list file \"G.LST\": Input/output error.\r\nThe old file is kept.\r\n", true,
       false},
      {Operation::Link, 2, ENOSPC,
       "Cannot write list file \"G.LST\": No space left on device.\r\nThe old file is kept.\r\n",
       true, false},
      {Operation::Close, 2, EIO,
       "Cannot write list file \"G.LST\": Input/output error.\r\nThe old file is kept.\r\n", true,
       false},
      {Operation::Rename, 1, EXDEV,
       "Cannot write list file \"G.LST\": Invalid cross-device link.\r\nThe old file is kept.\r\n",
       true, false},
      {Operation::Create, 1, ENOSPC,
       "Cannot create log file \"L.LOG\": No space left on device.\r\nThe old file is kept.\r\n"
       "No log file output.\r\n",
       false, true},
      {Operation::Write, 3, ENOSPC,
       "Cannot write log file \"L.LOG\": No space left on device.\r\nThe old file is kept.\r\n",
       false, true},
      {Operation::Rename, 2, EIO,
       "Cannot write log file \"L.LOG\": Input/output error.\r\nThe old file is kept.\r\n", false,
       true},
      {Operation::Sync, 3, EIO,
       "Cannot write log file \"L.LOG\": Input/output error.\r\nThe old file is kept.\r\n", false,
       true},
      {Operation::Link, 3, EMLINK,
       "Cannot write log file \"L.LOG\": Too many links.\r\nThe old file is kept.\r\n", false,
       true},
      {Operation::Close, 3, EIO,
       "Cannot write log file \"L.LOG\": Input/output error.\r\nThe old file is kept.\r\n", false,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    std::ofstream("G.LST", std::ios::binary) << OldList;
    std::ofstream("L.LOG", std::ios::binary) << OldLog;
    unlink("T.LST");
    FailNth(c.operation, c.n, c.error);
    EXPECT_EQ(Run(), 0);
    ClearFaults();
    EXPECT_NE(console_.find(c.lines), std::string::npos) << console_;
    EXPECT_EQ(FileBytes("T.LST").substr(0, 6), "SUNSET");  // the run went on
    if (c.listKept)
      EXPECT_EQ(FileBytes("G.LST"), OldList);
    else
      EXPECT_EQ(FileBytes("G.LST").substr(0, 4), "LOGO");
    if (c.logKept)
      EXPECT_EQ(FileBytes("L.LOG"), OldLog);
    else
      EXPECT_EQ(FileBytes("L.LOG").substr(0, 23), "Tavrion V2.2 log file -");
    ExpectOnly({"T.LST", "G.LST", "L.LOG"});
  }
}

TEST_F(FaultedRun, ANewListThatFailsLeavesNoFile) {
  unlink("G.LST");
  FailNth(Operation::Write, 2, ENOSPC);
  EXPECT_EQ(Run({"IMAGES", "-tT.LST", "-gG.LST", "-lL.LOG"}, "y"), 0);
  EXPECT_NE(console_.find("Cannot write list file \"G.LST\": No space left on device.\r\n"),
            std::string::npos)
      << console_;
  EXPECT_EQ(console_.find("The old file is kept."), std::string::npos);  // there was none
  EXPECT_FALSE(Exists("G.LST"));
  ExpectOnly({"T.LST", "L.LOG"});
}

// An image that the search found but the system cannot open, size or read is logged with the
// reason, not as not valid; the console shows the first such file of a type and counts the
// others. A file that is truly not valid keeps its line.
TEST_F(FaultedRun, AnImageThatCannotBeReadIsAFaultOfTheSystem) {
  struct Case {
    Operation operation;
    int error;
    const char* reason;
  };
  const Case cases[] = {
      {Operation::Open, EMFILE, "Too many open files"},
      {Operation::Open, ENOENT, "No such file or directory"},
      {Operation::Open, EACCES, "Permission denied"},
      {Operation::Stat, EIO, "Input/output error"},
      {Operation::Read, EIO, "Input/output error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    std::ofstream("G.LST", std::ios::binary) << OldList;
    unlink("T.LST");
    FailFrom(c.operation, 1, c.error);
    EXPECT_EQ(Run(), 0);
    ClearFaults();
    const std::string line = std::string(" cannot be read: ") + c.reason + ".\r\n";
    const std::string log = FileBytes("L.LOG");
    EXPECT_EQ(Count(log, line), 4) << log;  // two files of each type
    EXPECT_EQ(Count(log, "is not a valid"), 0) << log;
    EXPECT_EQ(Count(console_, line), 2) << console_;  // once per type
    EXPECT_EQ(Count(console_, "1 more TGA-files cannot be read.\r\n"), 1) << console_;
    EXPECT_EQ(Count(console_, "1 more GIF-files cannot be read.\r\n"), 1) << console_;
    // Nothing was listed, yet a list left empty by faults does not cost the old file.
    EXPECT_EQ(FileBytes("G.LST"), OldList);
    EXPECT_FALSE(Exists("T.LST"));
    ExpectOnly({"G.LST", "L.LOG"});
  }
  // Without faults the invalid files are told as before.
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(Count(FileBytes("L.LOG"), "is not a valid"), 2);
  EXPECT_EQ(Count(console_, "cannot be read"), 0);
}

TEST_F(FaultedRun, OneImageThatCannotBeReadIsLoggedByName) {
  ASSERT_EQ(mkdir("ONE", 0777), 0);
  ASSERT_EQ(rename("IMAGES/LOGO.GIF", "ONE/G87.GIF"), 0);
  FailNth(Operation::Open, 1, EMFILE);
  EXPECT_EQ(Run({"ONE", "-gG.LST", "-lL.LOG"}), 0);
  EXPECT_NE(FileBytes("L.LOG").find("GIF-files:\r\n\"G87\" cannot be read: Too many open files."
                                    "\r\n0 files listed.\r\n"),
            std::string::npos);
  EXPECT_NE(console_.find("0 files listed.\r\n\"G87\" cannot be read: Too many open files.\r\n"
                          "The old file is kept.\r\n"),
            std::string::npos)
      << console_;
}

// The search directory failing to open or to be read: one line on the console and in the
// log for the type being listed; its list keeps what was read, the next type is listed.
TEST_F(FaultedRun, ADirectoryThatCannotBeReadIsTold) {
  struct Case {
    Operation operation;
    int n;
    int error;
    const char* line;
  };
  const Case cases[] = {
      {Operation::OpenDirectory, 1, EACCES, "Cannot read directory \"IMAGES\": Permission denied."},
      {Operation::OpenDirectory, 1, ENOTDIR, "Cannot read directory \"IMAGES\": Not a directory."},
      {Operation::ReadDirectory, 1, EIO, "Cannot read directory \"IMAGES\": Input/output error."},
      {Operation::ReadDirectory, 5, ENOENT,
       "Cannot read directory \"IMAGES\": No such file or directory."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    unlink("T.LST");
    FailNth(c.operation, c.n, c.error);
    EXPECT_EQ(Run(), 0);
    ClearFaults();
    const std::string line = std::string(c.line) + "\r\n";
    EXPECT_EQ(Count(console_, line), 1) << console_;
    const std::string log = FileBytes("L.LOG");
    const size_t tga = log.find("TGA-files:\r\n");
    const size_t gif = log.find("GIF-files:\r\n");
    ASSERT_LT(tga, gif);
    EXPECT_NE(log.substr(tga, gif - tga).find(line), std::string::npos) << log;
    // What was read before the failure is listed, and counted in the log.
    const int listed = Count(FileBytes("T.LST"), "\r\n");
    EXPECT_NE(log.find(std::to_string(listed) + " files listed.\r\n"), std::string::npos);
    EXPECT_EQ(FileBytes("G.LST").substr(0, 4), "LOGO");  // the next type is listed
  }
}

TEST_F(FaultedRun, ErasingAnEmptyListThatFailsIsTold) {
  ASSERT_EQ(mkdir("EMPTY", 0777), 0);
  FailNth(Operation::Erase, 1, EBUSY);
  EXPECT_EQ(Run({"EMPTY", "-gG.LST"}, "y"), 0);
  EXPECT_NE(console_.find("Cannot erase list file \"G.LST\": Device or resource busy.\r\n"),
            std::string::npos)
      << console_;
  EXPECT_EQ(FileBytes("G.LST"), OldList);
  ClearFaults();
  EXPECT_EQ(Run({"EMPTY", "-gG.LST"}, "y"), 0);
  EXPECT_FALSE(Exists("G.LST"));  // an empty list has no file, as the user agreed
}

// An interrupt in the middle of a list: the list keeps its whole lines, the log its head and
// counts and ends with "Run interrupted.", later types are not listed, and the status is
// 128 + the signal.
TEST_F(FaultedRun, AnInterruptClosesTheListsAndTheLog) {
  struct Case {
    int signal;
    int status;
  };
  const Case cases[] = {{SIGINT, 130}, {SIGTERM, 143}, {SIGHUP, 129}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.signal);
    std::ofstream("G.LST", std::ios::binary) << OldList;
    std::ofstream("L.LOG", std::ios::binary) << OldLog;
    unlink("T.LST");
    RaiseAtNth(Operation::Open, 1, c.signal);  // at the first image of TGA
    EXPECT_EQ(Run(), c.status);
    ClearFaults();
    ForgetInterrupt();
    EXPECT_EQ(console_.substr(console_.size() - 20), "\r\nRun interrupted.\r\n") << console_;
    EXPECT_EQ(console_.find("GIF files"), std::string::npos);
    const std::string log = FileBytes("L.LOG");
    EXPECT_EQ(log.substr(0, 23), "Tavrion V2.2 log file -");
    const int listed = Count(FileBytes("T.LST"), "\r\n");
    EXPECT_LE(listed, 1);
    const std::string end = std::to_string(listed) + " files listed.\r\n\r\nRun interrupted.\r\n";
    ASSERT_GE(log.size(), end.size());
    EXPECT_EQ(log.substr(log.size() - end.size()), end) << log;
    EXPECT_EQ(log.find("GIF-files:"), std::string::npos);
    EXPECT_EQ(FileBytes("G.LST"), OldList);  // never reached
    ExpectOnly(listed == 0 ? std::set<std::string>{"G.LST", "L.LOG"}
                           : std::set<std::string>{"T.LST", "G.LST", "L.LOG"});
  }
}

}  // namespace
}  // namespace qel
