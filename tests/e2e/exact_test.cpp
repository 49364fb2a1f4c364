// --exact end to end: the report and the lists show what today's files really hold, in the
// usual lines and columns; without it every byte stays as it was (the other goldens).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "support/image_bytes.h"
#include "support/run_qel.h"
#include "support/temp_dir.h"

namespace qel {
namespace {

class Exact : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(mkdir(dir_.File("pics").c_str(), 0777), 0);
    const char* const real[][2] = {
        {"jexif.jpg", "EXIFCAM.JPG"}, {"jprog.jpg", "PROG.JPG"},    {"jgray.jpg", "GREY.JPG"},
        {"jbase.jpg", "photo.jpeg"},  {"tmm.tif", "MOTOROLA.TIF"},  {"tg4.tif", "FAX.TIFF"},
        {"t16.tif", "DEEP.TIF"},      {"flcasfli.fli", "ANIM.FLI"}, {"g89cfar.gif", "FAR.GIF"},
        {"b24td.bmp", "TOPDOWN.BMP"}, {"bos2.bmp", "OS2.BMP"},
    };
    for (const auto& file : real) {
      const std::string bytes =
          ReadFileBytes(std::string(QEL_SOURCE_DIR) + "/tests/data/" + file[0]);
      ASSERT_FALSE(bytes.empty()) << file[0];
      ASSERT_TRUE(WriteBytesFile(dir_.File(std::string("pics/") + file[1]),
                                 Bytes(bytes.begin(), bytes.end())));
    }
    // A PNG under a GIF name.
    const Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D',
                       'R',  0,   0,   0,   1,    0,    0,    0,    1, 8, 2, 0,  0,   0};
    ASSERT_TRUE(WriteBytesFile(dir_.File("pics/PNG.GIF"), png));
  }
  QelResult Run(std::vector<std::string> args, const std::string& input = "") {
    QelRun run(std::move(args), input);
    run.directory = dir_.Path();
    return RunQel(run);
  }
  TempDir dir_;
};

TEST_F(Exact, ReportsOfTodaysFiles) {
  std::string all;
  for (const char* name :
       {"EXIFCAM.JPG", "PROG.JPG", "GREY.JPG", "photo.jpeg", "MOTOROLA.TIF", "FAX.TIFF", "DEEP.TIF",
        "ANIM.FLI", "FAR.GIF", "TOPDOWN.BMP", "OS2.BMP", "PNG.GIF"}) {
    const QelResult result = Run({"--exact", std::string("pics/") + name}, "y");
    EXPECT_EQ(result.exitCode, 0);
    all += std::string("== ") + name + "\n" + AfterBanner(result.out);
  }
  ExpectGolden("exact_reports.txt", all);
}

TEST_F(Exact, WithoutTheOptionTheReportIsTheClassicOne) {
  const QelResult classic = Run({"pics/photo.jpeg"});
  EXPECT_NE(classic.out.find("\"PEG\"... unsupported file format."), std::string::npos);
  const QelResult exif = Run({"pics/EXIFCAM.JPG"});
  EXPECT_NE(exif.out.find("is not a valid JPG-file."), std::string::npos);
}

// The lines of a text file, sorted: directory order is the file system's.
std::string SortedLines(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find('\n', at);
    lines.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end + 1 - at));
    at = end == std::string::npos ? text.size() : end + 1;
  }
  std::sort(lines.begin(), lines.end());
  std::string sorted;
  for (const std::string& line : lines) sorted += line;
  return sorted;
}

// The lists and the log of an --exact run: the long extensions listed, the Exif JPEG and the
// big-endian TIFF valid, the FLC under an FLI name listed, the PNG named as what it is.
TEST_F(Exact, ListsOfTodaysFiles) {
  const std::vector<std::string> lists = {"T.LST", "G.LST", "B.LST", "X.LST",
                                          "J.LST", "I.LST", "C.LST", "F.LST"};
  for (const char* jobs : {"--jobs=1", "--jobs=4"}) {
    SCOPED_TRACE(jobs);
    const QelResult result =
        Run({"--exact", jobs, "pics", "-tT.LST", "-gG.LST", "-bB.LST", "-xX.LST", "-jJ.LST",
             "-iI.LST", "-cC.LST", "-fF.LST", "-lL.LOG"});
    EXPECT_EQ(result.exitCode, 0);
    std::string all;
    for (const std::string& name : lists) {
      const std::string path = dir_.File(name);
      all +=
          "== " + name + (PathExists(path) ? "\n" + SortedLines(ReadFileBytes(path)) : " (none)\n");
    }
    all += "== L.LOG\n" + ReadFileBytes(dir_.File("L.LOG"));  // one line of its own order
    ExpectGolden("exact_lists.txt", all);
    for (const std::string& name : lists) std::remove(dir_.File(name).c_str());
    std::remove(dir_.File("L.LOG").c_str());
  }
}

}  // namespace
}  // namespace qel
