#include "platform/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "platform/image_file.h"
#include "support/temp_dir.h"

namespace qel {
namespace {

void PutFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class FilesTest : public testing::Test {
 protected:
  void SetUp() override {
    PutFile(dir_.File("writable.lst"), "keep");
    PutFile(dir_.File("readonly.lst"), "keep");
    chmod(dir_.File("readonly.lst").c_str(), 0444);
    mkdir(dir_.File("sub").c_str(), 0777);
    mkfifo(dir_.File("fifo").c_str(), 0666);
  }
  TempDir dir_;
};

TEST_F(FilesTest, FileExistsOnlyForWritableRegularFiles) {
  struct Case {
    std::string name;
    bool exists;
  };
  const Case cases[] = {
      {dir_.File("writable.lst"), true},
      {dir_.File("readonly.lst"), false},  // also when run as root
      {dir_.File("sub"), false},
      {dir_.File("fifo"), false},
      {dir_.File("missing.lst"), false},
      {"/dev/full", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FileExists(c.name), c.exists);
  }
}

TEST_F(FilesTest, CreateNeverEmptiesAnExistingFile) {
  symlink(dir_.File("writable.lst").c_str(), dir_.File("link.lst").c_str());
  symlink(dir_.File("nowhere.lst").c_str(), dir_.File("dangling.lst").c_str());
  struct Case {
    std::string name;
    const char* reason;
  };
  const Case cases[] = {
      {dir_.File("writable.lst"), "File exists"},
      {dir_.File("readonly.lst"), "Permission denied"},  // also when run as root
      {dir_.File("link.lst"), "File exists"},
      {dir_.File("dangling.lst"), "File exists"},  // never creates the file it points at
      {dir_.File("sub"), "Is a directory"},
      {dir_.File("fifo"), "No such device or address"},  // no reader: fails, never waits
      {dir_.File("nodir/x.lst"), "No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TextFile file;
    EXPECT_FALSE(file.Create(c.name));
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(file.Reason(), c.reason);
    EXPECT_FALSE(file.CreatedRegularFile());
    EXPECT_FALSE(file.Close());
  }
  EXPECT_EQ(FileBytes(dir_.File("writable.lst")), "keep");
  EXPECT_EQ(FileBytes(dir_.File("readonly.lst")), "keep");
  EXPECT_EQ(access(dir_.File("nowhere.lst").c_str(), F_OK), -1);
}

TEST_F(FilesTest, WritesCrLfLinesInBlocks) {
  const std::string name = dir_.File("new.lst");
  const std::string block(100000, 'x');  // more than one block
  TextFile file;
  ASSERT_TRUE(file.Create(name));
  EXPECT_TRUE(file.CreatedRegularFile());
  file.Write("a");
  file.WriteLineEnd();
  file.WriteChar('b');
  file.Write(block);
  file.WriteLineEnd();
  EXPECT_TRUE(file.Close());
  EXPECT_FALSE(file.Failed());
  EXPECT_EQ(FileBytes(name), "a\r\nb" + block + "\r\n");
}

TEST(TextFile, WriteToAFullDeviceFailsWithTheSystemsReason) {
  TextFile file;
  ASSERT_TRUE(file.Create("/dev/full"));
  EXPECT_FALSE(file.CreatedRegularFile());
  file.Write("line");
  file.WriteLineEnd();
  EXPECT_FALSE(file.Close());
  EXPECT_EQ(file.Reason(), "No space left on device");
}

TEST_F(FilesTest, EraseAndDirectories) {
  std::string reason;
  EXPECT_TRUE(EraseFile(dir_.File("writable.lst"), &reason));
  EXPECT_EQ(access(dir_.File("writable.lst").c_str(), F_OK), -1);
  EXPECT_FALSE(EraseFile(dir_.File("writable.lst"), &reason));
  EXPECT_EQ(reason, "No such file or directory");

  EXPECT_TRUE(MakeDirectory(dir_.File("made")));
  EXPECT_FALSE(MakeDirectory(dir_.File("made")));
  PutFile(dir_.File("made/x"), "");
  EXPECT_FALSE(RemoveDirectory(dir_.File("made"), &reason));
  EXPECT_EQ(reason, "Directory not empty");
  unlink(dir_.File("made/x").c_str());
  EXPECT_TRUE(RemoveDirectory(dir_.File("made"), &reason));
}

TEST_F(FilesTest, ImageFileOpensRegularFilesOnly) {
  ImageFile image;
  EXPECT_FALSE(image.Open(dir_.File("fifo")));  // without a writer: must not wait
  EXPECT_FALSE(image.Open(dir_.File("sub")));
  EXPECT_FALSE(image.Open(dir_.File("missing.gif")));
  ASSERT_TRUE(image.Open(dir_.File("readonly.lst")));
  EXPECT_EQ(image.Size(), 4u);
  uint8_t bytes[8] = {};
  EXPECT_EQ(image.ReadAt(1, bytes, sizeof bytes), 3u);
  EXPECT_EQ(bytes[0], 'e');
  EXPECT_EQ(image.ReadAt(4, bytes, sizeof bytes), 0u);
}

TEST(SystemReason, IsTheSystemsText) {
  EXPECT_EQ(SystemReason(ENOSPC), "No space left on device");
  EXPECT_EQ(SystemReason(EACCES), "Permission denied");
}

}  // namespace
}  // namespace qel
