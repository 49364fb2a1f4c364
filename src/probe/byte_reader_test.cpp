/*
 * Pins down how ByteReader behaves over bytes in memory and over files on disk. Reading past the
 * end gives zero and sets a flag that a later Seek does not clear, so the tests check the position
 * and the flag as well as the values. The bulk calls are compared with a second reader that starts
 * at the same place and takes one byte at a time. The file data is written to a temporary
 * directory from the same array that supplies the expected values.
 */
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
  // Going back to good data must not clear the flag: a probe such as ProbeFlic makes a run of
  // reads and asks PastEnd once, after the last one.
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
  // Position 4 equals the size and is still allowed; one byte more sets the flag without any read.
  file.Skip(1);
  EXPECT_TRUE(file.PastEnd());

  ByteReader huge = ByteReader::FromBytes({1, 2});
  huge.Skip(UINT64_MAX);  // no wrap-around back into the data
  EXPECT_TRUE(huge.PastEnd());
  EXPECT_EQ(huge.ReadByte(), 0);
}

TEST(ByteReader, SeekBeyondTheEndReadsZero) {
  ByteReader file = ByteReader::FromBytes({7, 8});
  // Seek differs from Skip here: it may land far outside the two bytes and leave the flag clear
  // until something is read.
  file.Seek(1000);
  EXPECT_FALSE(file.PastEnd());  // only a read passes the end
  EXPECT_EQ(file.ReadByte(), 0);
  EXPECT_TRUE(file.PastEnd());
}

TEST(ByteReader, WordsAndLongsInTheirByteOrder) {
  // The first pair is low byte first, the second high byte first, and the last four bytes are low
  // byte first again. Together they use up all eight bytes, so the flag is still clear before the
  // extra ReadWord.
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
  // 251 does not divide 4096, so bytes 4096 apart differ: position 0 holds 0 and position 4096
  // holds 80. Data served from the wrong block would show.
  for (int i = 0; i < 10000; ++i) bytes.push_back(static_cast<uint8_t>(i % 251));
  ASSERT_TRUE(WriteBytesFile(dir.File("a.bin"), bytes));
  ByteReader file;
  ASSERT_TRUE(file.Open(dir.File("a.bin")));
  EXPECT_EQ(file.Size(), 10000u);
  // The order matters: it runs forward over multiples of 4096, then jumps back from 9999 to 10 and
  // from 8192 to 5000, so a block already left has to be read again.
  for (uint64_t position : {0u, 4095u, 4096u, 9999u, 10u, 8191u, 8192u, 5000u}) {
    SCOPED_TRACE(testing::Message() << "position " << position);
    file.Seek(position);
    EXPECT_EQ(file.ReadByte(), bytes[position]);
  }
  // Two bytes lie before position 4096 and two after it, so one ReadLong has to join them.
  file.Seek(4094);
  EXPECT_EQ(ReadLong(file),
            bytes[4094] + bytes[4095] * 256u + bytes[4096] * 65536u + bytes[4097] * 16777216u);
  EXPECT_FALSE(file.PastEnd());
  file.Seek(9999);
  file.ReadByte();
  EXPECT_EQ(file.ReadByte(), 0);
  EXPECT_TRUE(file.PastEnd());
}

// The bulk reads give what reading a byte (or a pair) at a time gives: the same bytes, the
// same position and the same end, in memory and from a file across its blocks.
TEST(ByteReader, BulkReadsAsByteAtATime) {
  TempDir dir;
  Bytes bytes;
  // i % 251 never exceeds 250, so 0xFF stands only at indexes 6, 13, 20 and so on, which makes
  // every stop in the searches below predictable.
  for (int i = 0; i < 9000; ++i) bytes.push_back(static_cast<uint8_t>(i % 7 == 6 ? 0xFF : i % 251));
  ASSERT_TRUE(WriteBytesFile(dir.File("a.bin"), bytes));
  // Each call gives a fresh reader, since the past-the-end flag would otherwise carry over between
  // cases. EXPECT is used because ASSERT cannot return from a lambda that yields a value.
  const auto open = [&](bool inMemory) {
    if (inMemory) return ByteReader::FromBytes(bytes);
    ByteReader file;
    EXPECT_TRUE(file.Open(dir.File("a.bin")));
    return file;
  };
  for (bool inMemory : {true, false}) {
    // With the counts below, 4090 and 4095 cross position 4096, 8990 and 8999 run over the end at
    // 9000, and 9000 and 9500 begin at or beyond it. A count of 0 must leave the flag clear even
    // there.
    for (uint64_t start : {0u, 1u, 4090u, 4095u, 8990u, 8999u, 9000u, 9500u}) {
      for (size_t count : {0u, 1u, 7u, 300u, 5000u}) {
        SCOPED_TRACE(testing::Message()
                     << "memory " << inMemory << " start " << start << " count " << count);
        ByteReader bulk = open(inMemory), single = open(inMemory);
        bulk.Seek(start);
        single.Seek(start);
        std::vector<uint8_t> got(count), expected(count);
        bulk.ReadBytes(got.data(), count);
        for (uint8_t& byte : expected) byte = single.ReadByte();
        EXPECT_EQ(got, expected);
        EXPECT_EQ(bulk.Position(), single.Position());
        EXPECT_EQ(bulk.PastEnd(), single.PastEnd());
        // Up to a stop byte: 0xFF comes every seventh byte, 250 once in 251.
        for (uint8_t stop : {uint8_t{0xFF}, uint8_t{250}}) {
          ByteReader upTo = open(inMemory), byByte = open(inMemory);
          upTo.Seek(start);
          byByte.Seek(start);
          std::vector<uint8_t> read(count);
          // ReadUntil returns how many bytes it stored, the stop byte included, as the loop below
          // pushes a byte before testing it. Zeros past the end count too: from 8999 with count 7
          // the result is 214 and six zeros.
          read.resize(upTo.ReadUntil(stop, read.data(), count));
          std::vector<uint8_t> one;
          while (one.size() < count) {
            one.push_back(byByte.ReadByte());
            if (one.back() == stop) break;
          }
          EXPECT_EQ(read, one);
          EXPECT_EQ(upTo.Position(), byByte.Position());
          EXPECT_EQ(upTo.PastEnd(), byByte.PastEnd());
        }
      }
      SCOPED_TRACE(testing::Message() << "memory " << inMemory << " pairs from " << start);
      ByteReader bulk = open(inMemory), single = open(inMemory);
      bulk.Seek(start);
      single.Seek(start);
      for (int stop = 0; stop < 40; ++stop) {  // pair after pair, each starting with 0xFF
        bulk.SkipPairsNotStartingWith(0xFF);
        while (!single.PastEnd() && single.Size() - single.Position() >= 2) {
          if (single.ReadByte() == 0xFF) {
            // Steps back so that the reader stands on the 0xFF itself, where
            // SkipPairsNotStartingWith leaves the other one.
            single.Seek(single.Position() - 1);
            break;
          }
          single.ReadByte();
        }
        ASSERT_EQ(bulk.Position(), single.Position());
        ASSERT_EQ(bulk.PastEnd(), single.PastEnd());
        // Passes the pair just found; without this each further round would stop at the same
        // place. From start 0 the stops are 6, 20, 34, as only even positions begin a pair.
        bulk.Skip(2);
        single.Skip(2);
      }
    }
  }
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
  // A plain blocking open of a pipe waits for a writer, so a reader that did not guard against
  // this would hang the test instead of failing it.
  ASSERT_EQ(std::system(("mkfifo '" + dir.File("pipe") + "'").c_str()), 0);
  ByteReader pipe;
  EXPECT_FALSE(pipe.Open(dir.File("pipe")));  // returns at once, no writer needed
}

}  // namespace
}  // namespace qel
