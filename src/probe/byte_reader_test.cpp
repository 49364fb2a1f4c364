#include "probe/byte_reader.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/image_bytes.h"
#include "support/temp_dir.h"

namespace qel {
namespace {

TEST(ByteReader, ReadsInOrderAndGivesZeroPastTheEnd) {
  ByteReader file = ByteReader::FromBytes({1, 2, 3});
  EXPECT_EQ(file.Size(), 3u);
  EXPECT_EQ(file.ReadByte(), 1);
  EXPECT_EQ(file.ReadByte(), 2);
  EXPECT_EQ(file.ReadByte(), 3);
  EXPECT_FALSE(file.PastEnd());  // reading the last byte is not past the end
  EXPECT_EQ(file.ReadByte(), 0);
  EXPECT_TRUE(file.PastEnd());
  file.Seek(0);
  EXPECT_EQ(file.ReadByte(), 1);
  EXPECT_TRUE(file.PastEnd());  // stays set
}

TEST(ByteReader, SkipToTheEndIsNotPastIt) {
  ByteReader file = ByteReader::FromBytes({1, 2, 3, 4});
  file.Skip(4);
  EXPECT_FALSE(file.PastEnd());
  EXPECT_EQ(file.Position(), 4u);
  file.Skip(0);
  EXPECT_FALSE(file.PastEnd());
  file.Skip(1);
  EXPECT_TRUE(file.PastEnd());

  ByteReader huge = ByteReader::FromBytes({1, 2});
  huge.Skip(UINT64_MAX);  // no wrap-around back into the data
  EXPECT_TRUE(huge.PastEnd());
  EXPECT_EQ(huge.ReadByte(), 0);
}

TEST(ByteReader, SeekBeyondTheEndReadsZero) {
  ByteReader file = ByteReader::FromBytes({7, 8});
  file.Seek(1000);
  EXPECT_FALSE(file.PastEnd());  // only a read passes the end
  EXPECT_EQ(file.ReadByte(), 0);
  EXPECT_TRUE(file.PastEnd());
}

TEST(ByteReader, WordsAndLongsInTheirByteOrder) {
  ByteReader file = ByteReader::FromBytes({0x34, 0x12, 0x12, 0x34, 0x78, 0x56, 0x34, 0x12});
  EXPECT_EQ(ReadWord(file), 0x1234);
  EXPECT_EQ(ReadWordHighFirst(file), 0x1234);
  EXPECT_EQ(ReadLong(file), 0x12345678u);
  EXPECT_FALSE(file.PastEnd());
  EXPECT_EQ(ReadWord(file), 0);
  EXPECT_TRUE(file.PastEnd());
}

TEST(ByteReader, FileReadsAcrossBlocksAndBack) {
  TempDir dir;
  Bytes bytes;
  for (int i = 0; i < 10000; ++i) bytes.push_back(static_cast<uint8_t>(i % 251));
  ASSERT_TRUE(WriteBytesFile(dir.File("a.bin"), bytes));
  ByteReader file;
  ASSERT_TRUE(file.Open(dir.File("a.bin")));
  EXPECT_EQ(file.Size(), 10000u);
  for (uint64_t position : {0u, 4095u, 4096u, 9999u, 10u, 8191u, 8192u, 5000u}) {
    SCOPED_TRACE(testing::Message() << "position " << position);
    file.Seek(position);
    EXPECT_EQ(file.ReadByte(), bytes[position]);
  }
  file.Seek(4094);
  EXPECT_EQ(ReadLong(file),
            bytes[4094] + bytes[4095] * 256u + bytes[4096] * 65536u + bytes[4097] * 16777216u);
  EXPECT_FALSE(file.PastEnd());
  file.Seek(9999);
  file.ReadByte();
  EXPECT_EQ(file.ReadByte(), 0);
  EXPECT_TRUE(file.PastEnd());
}

TEST(ByteReader, OpensRegularFilesOnly) {
  TempDir dir;
  ASSERT_TRUE(WriteBytesFile(dir.File("empty"), {}));
  ByteReader empty;
  ASSERT_TRUE(empty.Open(dir.File("empty")));
  EXPECT_EQ(empty.Size(), 0u);
  EXPECT_EQ(empty.ReadByte(), 0);
  EXPECT_TRUE(empty.PastEnd());

  ByteReader missing;
  EXPECT_FALSE(missing.Open(dir.File("missing")));
  ByteReader directory;
  EXPECT_FALSE(directory.Open(dir.Path()));
  ASSERT_EQ(std::system(("mkfifo '" + dir.File("pipe") + "'").c_str()), 0);
  ByteReader pipe;
  EXPECT_FALSE(pipe.Open(dir.File("pipe")));  // returns at once, no writer needed
}

}  // namespace
}  // namespace qel
