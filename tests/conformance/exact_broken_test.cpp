// Feeds the exact readers broken variants of the real images of tests/data and
// tests/data/exact: every prefix, prefixes from disk, and seeded random damage given to all
// eight readers. A reader must end, must not read outside the bytes it was given (the
// sanitizer build checks that), must give the same facts for the same bytes, and must never
// take from a prefix a fact the whole file does not give.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "exact/exact.h"
#include "support/damage.h"
#include "support/temp_dir.h"

namespace qel {
namespace {

struct ImageBytes {
  std::string name;
  ImageType type;
  std::vector<uint8_t> bytes;
};

std::vector<ImageBytes> ReadImages() {
  std::vector<ImageBytes> images;
  for (const std::string folder : {"", "exact/"}) {
    const std::string dir = QEL_SOURCE_DIR "/tests/data/" + folder;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      const std::string name = folder + entry.path().filename().string();
      const std::optional<ImageType> type = TypeOfName(name);
      if (!entry.is_regular_file() || !type) continue;
      std::ifstream in(entry.path(), std::ios::binary);
      images.push_back({name, *type, {std::istreambuf_iterator<char>(in), {}}});
    }
  }
  return images;
}

bool SameFacts(const ExactFactsRecord& a, const ExactFactsRecord& b) {
  return a.Named == b.Named && a.Content.Image == b.Content.Image &&
         a.Content.Name == b.Content.Name && a.Valid == b.Valid && a.Reason == b.Reason &&
         a.Size == b.Size && a.Width == b.Width && a.Height == b.Height && a.Bits == b.Bits &&
         a.Samples == b.Samples && a.BitsPerSample == b.BitsPerSample && a.Colors == b.Colors &&
         a.Frames == b.Frames && a.Compression == b.Compression && a.Version == b.Version &&
         a.Comment == b.Comment && a.Software == b.Software && a.RawSize == b.RawSize &&
         a.Ratio == b.Ratio && a.Complete == b.Complete && a.Orientation == b.Orientation &&
         a.XDpi == b.XDpi && a.YDpi == b.YDpi && a.Make == b.Make && a.Model == b.Model &&
         a.Taken == b.Taken && a.DurationMs == b.DurationMs && a.Loops == b.Loops;
}

// Reads bytes held in a buffer of exactly their size, so that any read beyond them is a heap
// overflow the sanitizer reports. Twice: the results must agree.
ExactFactsRecord ProbeBytes(ImageType type, const std::vector<uint8_t>& bytes) {
  ExactFactsRecord first, second;
  ByteReader reader = ByteReader::FromBytes(bytes);
  ProbeExact(type, reader, first);
  ByteReader again = ByteReader::FromBytes(bytes);
  ProbeExact(type, again, second);
  EXPECT_TRUE(SameFacts(first, second)) << TypeExt[type] << ", " << bytes.size() << " bytes";
  // A reason says why a file is not valid, or why a valid one is not whole.
  EXPECT_EQ(first.Valid && first.Complete != false, first.Reason.empty()) << first.Reason;
  return first;
}

TEST(ExactBrokenImages, EveryPrefixGivesNoFactTheWholeFileDoesNot) {
  const std::vector<ImageBytes> images = ReadImages();
  ASSERT_GE(images.size(), 80u);
  for (const ImageBytes& image : images) {
    const ExactFactsRecord whole = ProbeBytes(image.type, image.bytes);
    // Every prefix within the first blocks, where the headers are; beyond them a sample,
    // and the last bytes.
    for (size_t length = 0; length < image.bytes.size();
         length += length < 5000 || length + 16 > image.bytes.size() ? 1 : 61) {
      const std::vector<uint8_t> prefix(image.bytes.begin(), image.bytes.begin() + length);
      const ExactFactsRecord facts = ProbeBytes(image.type, prefix);
      if (!facts.Valid) continue;
      SCOPED_TRACE(testing::Message() << image.name << " cut to " << length);
      ASSERT_TRUE(whole.Valid);
      EXPECT_EQ(facts.Width, whole.Width);
      EXPECT_EQ(facts.Height, whole.Height);
      EXPECT_EQ(facts.Bits, whole.Bits);
      EXPECT_EQ(facts.Compression, whole.Compression);
      EXPECT_LE(facts.Frames.value_or(0), whole.Frames.value_or(0));
      EXPECT_EQ(whole.Comment.substr(0, facts.Comment.size()), facts.Comment);
    }
  }
}

// Every real image is whole; cut to a third, a half or three quarters of its bytes, one that is
// still valid says it is cut, and why, unless its format gives no way to tell (a run-length
// coded PCX or TGA, a compressed BMP without its image size). A GIF or JPEG that loses only
// its last byte is cut too: its trailer or end marker is gone.
TEST(ExactBrokenImages, CutFilesSayCutAndWholeOnesWhole) {
  for (const ImageBytes& image : ReadImages()) {
    SCOPED_TRACE(image.name);
    const ExactFactsRecord whole = ProbeBytes(image.type, image.bytes);
    if (!whole.Valid) continue;
    EXPECT_NE(whole.Complete, false) << whole.Reason;
    const size_t size = image.bytes.size();
    std::vector<size_t> lengths = {size / 3, size / 2, size * 3 / 4};
    if (image.type == GIF || image.type == JPG) lengths.push_back(size - 1);
    for (const size_t length : lengths) {
      SCOPED_TRACE(length);
      const std::vector<uint8_t> prefix(image.bytes.begin(), image.bytes.begin() + length);
      const ExactFactsRecord facts = ProbeBytes(image.type, prefix);
      if (!facts.Valid) continue;
      EXPECT_EQ(facts.Complete.has_value(), whole.Complete.has_value());
      if (!whole.Complete) continue;
      EXPECT_EQ(facts.Complete, false);
      EXPECT_EQ(facts.Reason.substr(0, 3), "cut") << facts.Reason;
    }
  }
}

// The same through files on disk, where bytes come in blocks: cuts around the first block's
// end and elsewhere give what the bytes in memory give.
TEST(ExactBrokenImages, PrefixesReadFromDisk) {
  TempDir dir;
  const std::string path = dir.File("cut");
  for (const ImageBytes& image : ReadImages()) {
    for (size_t length :
         {size_t{0}, size_t{1}, size_t{7}, size_t{13}, size_t{100}, size_t{129}, size_t{4095},
          size_t{4096}, size_t{4097}, size_t{8193}, image.bytes.size() - 1, image.bytes.size()}) {
      if (length > image.bytes.size()) continue;
      std::ofstream(path, std::ios::binary | std::ios::trunc)
          .write(reinterpret_cast<const char*>(image.bytes.data()),
                 static_cast<std::streamsize>(length));
      ByteReader fromDisk;
      ASSERT_TRUE(fromDisk.Open(path));
      ExactFactsRecord diskFacts;
      ProbeExact(image.type, fromDisk, diskFacts);
      const std::vector<uint8_t> prefix(image.bytes.begin(), image.bytes.begin() + length);
      EXPECT_TRUE(SameFacts(diskFacts, ProbeBytes(image.type, prefix)))
          << image.name << " cut to " << length;
    }
  }
}

// Random damage: bytes overwritten with random values or with values that headers treat
// specially (JPEG markers, GIF introducers, TIFF byte orders and types, large lengths), runs
// of bytes dropped, and a random cut. Every variant goes to all eight readers.
TEST(ExactBrokenImages, SeededRandomMutationsToEveryReader) {
  const std::vector<ImageBytes> images = ReadImages();
  std::mt19937 random(20261224);
  const uint8_t special[] = {0x00, 0xFF, 0xD8, 0xC0, 0xC2, 0xDA, 0xE1, 0xFE, 0x2C,
                             0x21, 0x3B, 0x80, 'I',  'M',  0x2A, 0x2B, 0x10, 0x7F};
  int valid = 0, notValid = 0;
  for (int round = 0; round < 3000; ++round) {
    std::vector<uint8_t> bytes = images[random() % images.size()].bytes;
    DamageBytes(bytes, random, special);
    for (int t = 0; t < ImageTypeCount; ++t)
      ++(ProbeBytes(static_cast<ImageType>(t), bytes).Valid ? valid : notValid);
  }
  // The damage is neither so light nor so heavy that every variant ends the same way.
  EXPECT_GT(valid, 1000);
  EXPECT_GT(notValid, 1000);
}

}  // namespace
}  // namespace qel
