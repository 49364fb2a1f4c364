/*
 * Checks text file writing, erasing, directories and image opening against real entries in a
 * temporary directory, reading the disk back instead of relying on return values alone. Most tests
 * share a fixture that lays out its entries before the test and clears armed faults after it.
 * Failures that a healthy disk would not give are armed through the fault table just before the
 * call that should meet them. The same table pushes the temporary-file tests off unnamed files and
 * onto hidden names, so both ways of committing are run. Tests with loops put the directory back
 * between turns, because each turn compares against the starting state.
 */
#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <set>

#include "platform/faults.h"
#include "platform/image_file.h"
#include "support/temp_dir.h"

namespace qel {
namespace {

// Truncates whatever the file held. The stream is a temporary that closes at the end of the
// statement, so the bytes can be read back on the next line.
void PutFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// A missing file reads as an empty string, the same as an empty one, so tests that must tell them
// apart look at the directory entries or call access.
std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class FilesTest : public testing::Test {
 protected:
  void SetUp() override {
    PutFile(dir_.File("writable.lst"), "keep");
    PutFile(dir_.File("readonly.lst"), "keep");
    // The mode changes only after the bytes are written, since an ordinary user could not open a
    // 0444 file for writing. The code under test looks at the owner write bit itself, which gives
    // root the same answer.
    chmod(dir_.File("readonly.lst").c_str(), 0444);
    mkdir(dir_.File("sub").c_str(), 0777);
    mkfifo(dir_.File("fifo").c_str(), 0666);
  }
  // Faults are global to the process: one that never came due would otherwise strike a later test.
  void TearDown() override { ClearFaults(); }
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
  // An exclusive create fails with EEXIST on any link, and only then does stat follow it. Here it
  // reaches a regular file, while the dangling one below cannot be followed and is reported as
  // existing too.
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
    // Nothing is open, yet Close still returns false because the first failure is remembered.
    EXPECT_FALSE(file.Close());
  }
  EXPECT_EQ(FileBytes(dir_.File("writable.lst")), "keep");
  EXPECT_EQ(FileBytes(dir_.File("readonly.lst")), "keep");
  EXPECT_EQ(access(dir_.File("nowhere.lst").c_str(), F_OK), -1);
}

TEST_F(FilesTest, WritesCrLfLinesInBlocks) {
  const std::string name = dir_.File("new.lst");
  // A block is 65536 bytes. The four bytes before this string stay in the buffer, the string takes
  // it to 100004 and everything is flushed at once, then the last CR LF waits for Close.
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
  // The six bytes written fit in the buffer, so the device first refuses them here and not in
  // Write.
  EXPECT_FALSE(file.Close());
  EXPECT_EQ(file.Reason(), "No space left on device");
}

TEST_F(FilesTest, ATemporaryIsSeenOnlyOnceCommitted) {
  const std::set<std::string> before = Entries(dir_.Path());
  for (bool unnamed : {true, false}) {
    SCOPED_TRACE(unnamed ? "unnamed temporary" : "hidden temporary name");
    for (const char* name : {"writable.lst", "new.lst"}) {
      SCOPED_TRACE(name);
      const std::string path = dir_.File(name);
      const std::string old = FileBytes(path);
      // A file system without unnamed files answers O_TMPFILE with EOPNOTSUPP.
      if (!unnamed) FailNth(Operation::Create, 1, EOPNOTSUPP);
      TextFile file;
      // The armed fault is used up by the O_TMPFILE attempt, so the second create call, the one
      // for the hidden name, goes through.
      ASSERT_TRUE(file.CreateTemporary(path, TextFile::OldFile::Replace));
      // writable.lst holds "keep" and new.lst does not exist, so an empty old text stands for no
      // old file.
      EXPECT_EQ(file.ReplacesOldFile(), !old.empty());
      file.Write(std::string(100000, 'n'));  // more than one block: written before Commit
      file.WriteLineEnd();
      // The first 100000 bytes have already left the buffer, but they went to the temporary and
      // the target name still shows the old state.
      EXPECT_EQ(FileBytes(path), old);
      ASSERT_TRUE(file.Commit(path));
      EXPECT_EQ(FileBytes(path), std::string(100000, 'n') + "\r\n");
      std::set<std::string> expected = before;
      // Adds one entry for new.lst and changes nothing for writable.lst, which is already in the
      // set. A leftover hidden name would make the sets differ.
      expected.insert(name);
      EXPECT_EQ(Entries(dir_.Path()), expected);
      unlink(dir_.File("new.lst").c_str());
      PutFile(dir_.File("writable.lst"), "keep");
    }
  }
}

// Every step from create to rename failing, for a new file and one replacing an old file,
// with and without unnamed temporaries: the old file keeps its bytes, a new one never
// appears, no temporary stays, and the reason is the system's.
TEST_F(FilesTest, AFailureAnywhereKeepsTheOldFileAndLeavesNoTemporary) {
  const std::set<std::string> before = Entries(dir_.Path());
  struct Case {
    Operation operation;
    int error;
    bool atCreate;  // CreateTemporary fails, not Commit
  };
  const Case cases[] = {
      {Operation::Create, ENOSPC, true}, {Operation::Write, ENOSPC, false},
      {Operation::Write, EIO, false},    {Operation::Sync, EIO, false},
      {Operation::Link, ENOSPC, false},  {Operation::Close, EIO, false},
      {Operation::Rename, EXDEV, false},
  };
  for (const Case& c : cases) {
    for (bool unnamed : {true, false}) {
      for (const char* name : {"writable.lst", "new.lst"}) {
        SCOPED_TRACE(testing::Message() << "operation " << int(c.operation) << ", "
                                        << (unnamed ? "unnamed" : "hidden name") << ", " << name);
        const bool isNew = std::string_view(name) == "new.lst";
        // The fault would never come due on this path, and Commit would succeed.
        if (c.operation == Operation::Link && !unnamed) continue;  // a named one is not linked
        if (c.operation == Operation::Rename && unnamed && isNew) continue;  // linked in place
        // The first creation is the unnamed one; without it the hidden name is made, and
        // here fails too.
        const int error = c.atCreate && !unnamed ? EOPNOTSUPP : c.error;
        const std::string path = dir_.File(name);
        TextFile file;
        // With unnamed files, ENOSPC ends the attempt at once. Otherwise the failure must be
        // sticky: the first EOPNOTSUPP only means that unnamed files are unsupported, and the
        // second, on the hidden name, is not EEXIST and so ends the retries.
        if (c.atCreate) {
          if (unnamed)
            FailNth(c.operation, 1, c.error);
          else
            FailFrom(Operation::Create, 1, EOPNOTSUPP);
          EXPECT_FALSE(file.CreateTemporary(path, TextFile::OldFile::Replace));
        } else {
          if (!unnamed) FailNth(Operation::Create, 1, EOPNOTSUPP);
          // Each operation has its own countdown, so this fault stands beside the Create one
          // without replacing it.
          FailNth(c.operation, 1, c.error);
          ASSERT_TRUE(file.CreateTemporary(path, TextFile::OldFile::Replace));
          // Three bytes stay buffered, so even the Write fault is met inside Commit.
          file.Write("new");
          EXPECT_FALSE(file.Commit(path));
        }
        // Must come before the next turn, as a sticky Create fault would go on failing every
        // creation.
        ClearFaults();
        EXPECT_EQ(file.Reason(), SystemReason(error));
        EXPECT_FALSE(file.IsOpen());
        EXPECT_EQ(FileBytes(dir_.File("writable.lst")), "keep");
        // When closing an unnamed new file fails, it has already been linked under its final name,
        // so this also proves that the name was removed again.
        EXPECT_EQ(Entries(dir_.Path()), before);
      }
    }
  }
}

TEST_F(FilesTest, ATemporaryIsRefusedWhereCreateIsAndDiscardLeavesNothing) {
  symlink(dir_.File("nowhere.lst").c_str(), dir_.File("dangling.lst").c_str());
  // Taken after the link is made, so the link counts as part of the starting state.
  const std::set<std::string> before = Entries(dir_.Path());
  struct Case {
    std::string name;
    const char* reason;
  };
  const Case cases[] = {
      {dir_.File("writable.lst"), "File exists"},        // the user was not asked
      {dir_.File("readonly.lst"), "Permission denied"},  // also when run as root
      {dir_.File("dangling.lst"), "File exists"},
      {dir_.File("sub"), "Is a directory"},
      {dir_.File("fifo"), "No such device or address"},
      {dir_.File("nodir/x.lst"), "No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TextFile file;
    EXPECT_FALSE(file.CreateTemporary(c.name));
    EXPECT_EQ(file.Reason(), c.reason);
    // No temporary was set up, so Commit acts as Close and returns false for the failure already
    // kept.
    EXPECT_FALSE(file.Commit(c.name));
  }
  TextFile file;
  ASSERT_TRUE(file.CreateTemporary(dir_.File("writable.lst"), TextFile::OldFile::Replace));
  file.Write("new");
  file.Discard();
  EXPECT_EQ(FileBytes(dir_.File("writable.lst")), "keep");
  EXPECT_EQ(FileBytes(dir_.File("readonly.lst")), "keep");
  EXPECT_EQ(Entries(dir_.Path()), before);
}

// A file that appears under the name while a new list is written is not replaced by it, with
// an unnamed temporary and with a hidden one.
TEST_F(FilesTest, ANewFileNeverReplacesOneThatAppearedMeanwhile) {
  for (bool unnamed : {true, false}) {
    SCOPED_TRACE(unnamed ? "unnamed" : "hidden name");
    if (!unnamed) FailNth(Operation::Create, 1, EOPNOTSUPP);
    TextFile file;
    // The name is free at this point, so the file is not marked as replacing an old one. Commit
    // then uses linkat or a rename that refuses an existing target, and both give EEXIST.
    ASSERT_TRUE(file.CreateTemporary(dir_.File("late.lst")));
    file.Write("new");
    PutFile(dir_.File("late.lst"), "theirs");
    EXPECT_FALSE(file.Commit(dir_.File("late.lst")));
    EXPECT_EQ(file.Reason(), "File exists");
    EXPECT_EQ(FileBytes(dir_.File("late.lst")), "theirs");
    // The next turn needs the name free again, or CreateTemporary itself would refuse it.
    unlink(dir_.File("late.lst").c_str());
  }
}

TEST(TextFile, ADeviceIsWrittenDirectlyNeverReplaced) {
  TextFile file;
  ASSERT_TRUE(file.CreateTemporary("/dev/full"));
  EXPECT_TRUE(file.Direct());
  file.Write("line");
  // For a directly written file Commit is just Close, and the buffered bytes meet the full device
  // there.
  EXPECT_FALSE(file.Commit("/dev/full"));
  EXPECT_EQ(file.Reason(), "No space left on device");
  struct stat status;
  ASSERT_EQ(stat("/dev/full", &status), 0);
  // A rename over the name would have left a regular file in place of the character device.
  EXPECT_TRUE(S_ISCHR(status.st_mode));
}

TEST_F(FilesTest, EraseAndDirectories) {
  std::string reason;
  EXPECT_TRUE(EraseFile(dir_.File("writable.lst"), &reason));
  EXPECT_EQ(access(dir_.File("writable.lst").c_str(), F_OK), -1);
  EXPECT_FALSE(EraseFile(dir_.File("writable.lst"), &reason));
  EXPECT_EQ(reason, "No such file or directory");

  EXPECT_TRUE(MakeDirectory(dir_.File("made")));
  EXPECT_FALSE(MakeDirectory(dir_.File("made")));
  // Even an empty file is an entry, which is enough for rmdir to refuse.
  PutFile(dir_.File("made/x"), "");
  EXPECT_FALSE(RemoveDirectory(dir_.File("made"), &reason));
  EXPECT_EQ(reason, "Directory not empty");
  unlink(dir_.File("made/x").c_str());
  EXPECT_TRUE(RemoveDirectory(dir_.File("made"), &reason));
}

TEST_F(FilesTest, ImageFileOpensRegularFilesOnly) {
  ImageFile image;
  EXPECT_FALSE(image.Open(dir_.File("fifo")));  // without a writer: must not wait
  EXPECT_EQ(image.Error(), 0);                  // no fault of the system: not an image
  EXPECT_FALSE(image.Open(dir_.File("sub")));
  EXPECT_EQ(image.Error(), 0);
  EXPECT_FALSE(image.Open(dir_.File("missing.gif")));
  EXPECT_EQ(image.Error(), ENOENT);
  // Reading needs no owner write bit, unlike FileExists, which rejects this same file.
  ASSERT_TRUE(image.Open(dir_.File("readonly.lst")));
  EXPECT_EQ(image.Error(), 0);
  EXPECT_EQ(image.Size(), 4u);
  uint8_t bytes[8] = {};
  // The file holds the four bytes "keep", so from offset 1 only three of the eight asked for
  // remain, starting with 'e'. Offset 4 is the end and gives zero bytes.
  EXPECT_EQ(image.ReadAt(1, bytes, sizeof bytes), 3u);
  EXPECT_EQ(bytes[0], 'e');
  EXPECT_EQ(image.ReadAt(4, bytes, sizeof bytes), 0u);
}

TEST_F(FilesTest, ErasingAndDirectoriesFailWithTheReasonGiven) {
  std::string reason;
  FailNth(Operation::Erase, 1, EBUSY);
  EXPECT_FALSE(EraseFile(dir_.File("writable.lst"), &reason));
  EXPECT_EQ(reason, "Device or resource busy");
  // The fault takes the place of the unlink call, so the file is untouched.
  EXPECT_EQ(FileBytes(dir_.File("writable.lst")), "keep");
  FailNth(Operation::MakeDirectory, 1, ENOSPC);
  EXPECT_FALSE(MakeDirectory(dir_.File("made")));
  EXPECT_FALSE(IsDirectory(dir_.File("made")));
  FailNth(Operation::RemoveDirectory, 1, EBUSY);
  EXPECT_FALSE(RemoveDirectory(dir_.File("sub"), &reason));
  EXPECT_EQ(reason, "Device or resource busy");
  EXPECT_TRUE(IsDirectory(dir_.File("sub")));
}

// The literal reasons compared in the other tests rest on this wording from strerror.
TEST(SystemReason, IsTheSystemsText) {
  EXPECT_EQ(SystemReason(ENOSPC), "No space left on device");
  EXPECT_EQ(SystemReason(EACCES), "Permission denied");
}

}  // namespace
}  // namespace qel
