// A full disk for real: lists and logs on a tmpfs of 64 KiB filled to the last block, and on
// /dev/full. The old files survive, nothing half written or temporary stays behind.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <set>
#include <string>
#include <vector>

#include "support/image_bytes.h"
#include "support/run_qel.h"
#include "support/sample_dir.h"
#include "support/temp_dir.h"

namespace qel {
namespace {

const std::string OldList = "OLD LIST\r\n";
const std::string OldLog = "OLD LOG\r\n";

Bytes AsBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

class FullDisk : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(mkdir(dir_.File("IMAGES").c_str(), 0777), 0);
    WriteSampleImages(dir_.File("IMAGES"));
  }
  void TearDown() override {
    if (mounted_) umount2(dir_.File("SMALL").c_str(), MNT_DETACH);
  }
  // Mounts a 64 KiB tmpfs at SMALL; false where mounting is not allowed.
  bool MountSmallDisk() {
    if (mkdir(dir_.File("SMALL").c_str(), 0777) != 0) return false;
    mounted_ = mount("tmpfs", dir_.File("SMALL").c_str(), "tmpfs", 0, "size=64k") == 0;
    return mounted_;
  }
  // Fills the small disk with FILLER until a write finds no space.
  void FillSmallDisk() {
    FILE* filler = fopen(dir_.File("SMALL/FILLER").c_str(), "wb");
    ASSERT_NE(filler, nullptr);
    const std::string block(512, 'f');
    for (int i = 0; i < 1000 && fwrite(block.data(), 1, block.size(), filler) == block.size();
         ++i) {
    }
    fclose(filler);  // the last failed write or its flush found the disk full
    struct stat status;
    ASSERT_EQ(stat(dir_.File("SMALL/FILLER").c_str(), &status), 0);
    ASSERT_LT(status.st_size, 64 * 1024 + 1);
  }
  QelResult Run(std::vector<std::string> args, std::string input) {
    QelRun run(std::move(args), std::move(input));
    run.directory = dir_.Path();
    return RunQel(run);
  }

  TempDir dir_;
  bool mounted_ = false;
};

TEST_F(FullDisk, OldListAndLogSurviveAFullDisk) {
  if (!MountSmallDisk()) GTEST_SKIP() << "mounting a tmpfs is not allowed here";
  ASSERT_TRUE(WriteBytesFile(dir_.File("SMALL/G.LST"), AsBytes(OldList)));
  ASSERT_TRUE(WriteBytesFile(dir_.File("SMALL/L.LOG"), AsBytes(OldLog)));
  FillSmallDisk();
  const QelResult result = Run({"IMAGES", "-gSMALL/G.LST", "-xSMALL/X.LST", "-lSMALL/L.LOG"}, "yy");
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_NE(result.out.find("Cannot write list file \"SMALL/G.LST\": No space left on device."
                            "\r\nThe old file is kept.\r\n"),
            std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find("Cannot write list file \"SMALL/X.LST\": No space left on device."),
            std::string::npos)
      << result.out;
  EXPECT_EQ(result.out.find("X.LST\": No space left on device.\r\nThe old"), std::string::npos);
  EXPECT_NE(result.out.find("Cannot write log file \"SMALL/L.LOG\": No space left on device."
                            "\r\nThe old file is kept."),
            std::string::npos)
      << result.out;
  EXPECT_EQ(ReadFileBytes(dir_.File("SMALL/G.LST")), OldList);
  EXPECT_EQ(ReadFileBytes(dir_.File("SMALL/L.LOG")), OldLog);
  // No new list of 0 bytes, no temporary file.
  EXPECT_EQ(Entries(dir_.File("SMALL")), (std::set<std::string>{"G.LST", "L.LOG", "FILLER"}));

  // With room again the same run replaces both.
  ASSERT_EQ(unlink(dir_.File("SMALL/FILLER").c_str()), 0);
  const QelResult again = Run({"IMAGES", "-gSMALL/G.LST", "-lSMALL/L.LOG"}, "yy");
  EXPECT_EQ(again.out.find("Cannot"), std::string::npos) << again.out;
  EXPECT_EQ(ReadFileBytes(dir_.File("SMALL/G.LST")).substr(0, 4), "LOGO");
  EXPECT_EQ(ReadFileBytes(dir_.File("SMALL/L.LOG")).substr(0, 23), "Tavrion V2.2 log file -");
}

TEST_F(FullDisk, ALogOnAFullDeviceIsToldAndTheDeviceLeftAlone) {
  const QelResult result = Run({"IMAGES", "-gG.LST", "-l/dev/full"}, "");
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_NE(result.out.find("Writing log file \"/DEV/FULL\".\r\n"), std::string::npos);
  EXPECT_NE(result.out.find("Cannot write log file \"/DEV/FULL\": No space left on device.\r\n"),
            std::string::npos)
      << result.out;
  EXPECT_EQ(result.out.find("The old file is kept."), std::string::npos);
  EXPECT_EQ(ReadFileBytes(dir_.File("G.LST")).substr(0, 4), "LOGO");
  struct stat status;
  ASSERT_EQ(stat("/dev/full", &status), 0);
  EXPECT_TRUE(S_ISCHR(status.st_mode));
}

}  // namespace
}  // namespace qel
