// The program as a shell user meets it: wildcard-expanded names, absolute paths, missing
// paths, answers from a pipe, failure lines on stderr, and each list line showing only what
// its own file holds.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "support/image_bytes.h"
#include "support/run_qel.h"
#include "support/sample_dir.h"
#include "support/temp_dir.h"

namespace qel {
namespace {

class HostRules : public testing::Test {
 protected:
  QelResult Run(std::vector<std::string> args, std::string input = "") {
    QelRun run(std::move(args), std::move(input));
    run.directory = dir_.Path();
    return RunQel(run);
  }
  std::string File(const std::string& name) { return ReadFileBytes(dir_.File(name)); }
  void Write(const std::string& name, const Bytes& bytes) {
    ASSERT_TRUE(WriteBytesFile(dir_.File(name), bytes));
  }
  size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }

  TempDir dir_;
};

// "qel *.jpg" over a.jpg axb.jpg b.jpg: three reports, no list, every file as it was.
TEST_F(HostRules, AShellWildcardGivesReportsAndNeverTouchesAFile) {
  const Bytes a = JpegBytes(640, 480), axb = JpegBytes(320, 200), b = JpegBytes(64, 48);
  Write("a.jpg", a);
  Write("axb.jpg", axb);
  Write("b.jpg", b);
  const QelResult result = Run({"a.jpg", "axb.jpg", "b.jpg"}, "yyy");
  EXPECT_EQ(result.exitCode, 0);
  const std::string out = AfterBanner(result.out);
  EXPECT_EQ(out,
            "\r\nInformation on \"A.JPG\":\r\n\r\nFile size: 1k\r\n"
            "Raw size: 901k (compression: 100%)\r\nResolution: 640*480\r\n"
            "\r\nInformation on \"AXB.JPG\":\r\n\r\nFile size: 1k\r\n"
            "Raw size: 189k (compression: 99%)\r\nResolution: 320*200\r\n"
            "\r\nInformation on \"B.JPG\":\r\n\r\nFile size: 1k\r\n"
            "Raw size: 10k (compression: 90%)\r\nResolution: 64*48\r\n");
  EXPECT_EQ(File("a.jpg"), std::string(a.begin(), a.end()));
  EXPECT_EQ(File("axb.jpg"), std::string(axb.begin(), axb.end()));
  EXPECT_EQ(File("b.jpg"), std::string(b.begin(), b.end()));
  EXPECT_FALSE(PathExists(dir_.File("B.JPG")));
}

// After the first, a parameter naming an existing file or directory is a name: with a
// directory first, names among the switches are passed over and no list is made of them.
TEST_F(HostRules, NamesAfterADirectoryAreNoSwitches) {
  ASSERT_EQ(mkdir(dir_.File("pics").c_str(), 0777), 0);
  WriteSampleImages(dir_.File("pics"));
  const Bytes keep = {'k', 'e', 'e', 'p'};
  Write("-xKEEP", keep);  // would name a PCX list "KEEP" if it were a switch
  const QelResult result = Run({"pics", "-xKEEP", "-gG.LST"}, "y");
  EXPECT_EQ(result.out.find("PCX files"), std::string::npos) << result.out;
  EXPECT_EQ(File("G.LST").substr(0, 4), "LOGO");
  EXPECT_FALSE(PathExists(dir_.File("KEEP")));
  EXPECT_EQ(File("-xKEEP"), "keep");
}

// An absolute first parameter is a path, never a switch; a relative one keeps its letter.
TEST_F(HostRules, AnAbsolutePathIsNotExaminedForASwitch) {
  ASSERT_EQ(mkdir(dir_.File("th").c_str(), 0777), 0);  // "/...th": second character a letter
  WriteSampleImages(dir_.File("th"));
  const std::string absolute = dir_.File("th");
  ASSERT_EQ(absolute[0], '/');
  const QelResult result = Run({absolute, "-gG.LST"});
  const std::string out = AfterBanner(result.out);
  EXPECT_NE(out.find("Images types to be listed: GIF \r\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("List head"), std::string::npos);
  EXPECT_EQ(File("G.LST").substr(0, 4), "LOGO");

  const QelResult relative = Run({"th", "-gG.LST"}, "y");  // "th": the letter "h", list heads
  EXPECT_NE(relative.out.find("List head output enabled"), std::string::npos);
}

// A path that is no existing directory is "does not exist" (on stdout and stderr), and
// nothing is created or removed to find out: the parent's modification time stays.
TEST_F(HostRules, MissingPathsAreMissingAndTheParentIsUntouched) {
  Write("file.gif", GifHead("89a", 1, 1, 0));
  ASSERT_EQ(mkdir(dir_.File("parent").c_str(), 0777), 0);
  struct stat before;
  ASSERT_EQ(stat(dir_.File("parent").c_str(), &before), 0);
  const std::string paths[] = {"parent/none", dir_.File("no/such/dir"), "file.gif/sub"};
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    const QelResult result = Run({path, "-gG.LST", "-lL.LOG"});
    EXPECT_NE(result.out.find("does not exist.\r\n"), std::string::npos) << result.out;
    EXPECT_NE(result.err.find("does not exist."), std::string::npos);
    EXPECT_FALSE(PathExists(dir_.File("G.LST")));
    EXPECT_FALSE(PathExists(dir_.File("L.LOG")));
  }
  struct stat after;
  ASSERT_EQ(stat(dir_.File("parent").c_str(), &after), 0);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
}

// "yes |" answers yes to every question: the line end after each "y" is no answer.
TEST_F(HostRules, YesFromAPipeAnswersEveryQuestion) {
  ASSERT_EQ(mkdir(dir_.File("pics").c_str(), 0777), 0);
  WriteSampleImages(dir_.File("pics"));
  for (const char* name : {"T.LST", "G.LST", "B.LST", "L.LOG"}) Write(name, Bytes{'o', 'l', 'd'});
  const QelResult result =
      Run({"pics", "-tT.LST", "-gG.LST", "-bB.LST", "-lL.LOG"}, "y\ny\ny\ny\ny\n");
  EXPECT_EQ(Count(result.out, "overwrite (Y/N)?"), 4u);
  EXPECT_EQ(result.out.find("Skipped"), std::string::npos) << result.out;
  EXPECT_EQ(File("T.LST").substr(0, 6), "SUNSET");
  EXPECT_EQ(File("G.LST").substr(0, 4), "LOGO");
  EXPECT_EQ(File("B.LST").substr(0, 5), "CHART");
}

// A failure line also goes to stderr when stdout is not a terminal, once; the exit code
// stays 0.
TEST_F(HostRules, FailureLinesAlsoOnStderr) {
  ASSERT_EQ(mkdir(dir_.File("pics").c_str(), 0777), 0);
  WriteSampleImages(dir_.File("pics"));
  ASSERT_EQ(mkdir(dir_.File("G.LST").c_str(), 0777), 0);  // a list that cannot be created
  const QelResult list = Run({"pics", "-gG.LST"});
  EXPECT_EQ(list.exitCode, 0);
  EXPECT_NE(list.out.find("Cannot create list file \"G.LST\""), std::string::npos);
  EXPECT_EQ(Count(list.err, "Cannot create list file \"G.LST\""), 1u) << list.err;

  const QelResult missing = Run({"nothing.gif"});
  EXPECT_EQ(missing.exitCode, 0);
  EXPECT_EQ(missing.err, "\"NOTHING.GIF\"... file not found.\n");

  const QelResult fine = Run({"pics", "-fF.LST"});
  EXPECT_EQ(fine.err, "");
}

// A list line shows only its own file's facts: a JPEG whose frame header the walk does not
// read, listed after a GIF, shows no size rather than the GIF's.
TEST_F(HostRules, ListLinesCarryNothingFromTheFileBefore) {
  ASSERT_EQ(mkdir(dir_.File("mixed").c_str(), 0777), 0);
  Bytes progressive = JpegBytes(640, 480);
  progressive[159] = 0xC2;  // progressive frame header: not read by the list's walk
  ASSERT_TRUE(WriteBytesFile(dir_.File("mixed/PROG.JPG"), progressive));
  ASSERT_TRUE(WriteBytesFile(dir_.File("mixed/WIDE.GIF"), GifHead("89a", 320, 200, 0xF7)));
  const QelResult result = Run({"mixed", "-gG.LST", "-jJ.LST"});
  EXPECT_EQ(File("J.LST"), "PROG         1k      *        \r\n");
}

}  // namespace
}  // namespace qel
