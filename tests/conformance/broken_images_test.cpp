// Feeds the probes broken variants of the real images of tests/data: every prefix of every
// file, and seeded random mutations given to all eight probes. A probe must end, must not read
// outside the bytes it was given (the sanitizer build checks that), and must give the same
// result for the same bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "probe/byte_reader.h"
#include "probe/formats.h"
#include "probe/probe.h"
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
  for (const auto& entry : std::filesystem::directory_iterator(QEL_SOURCE_DIR "/tests/data")) {
    std::string ext = entry.path().extension().string();
    for (char& c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (int t = 0; t < ImageTypeCount; ++t) {
      if (ext != "." + std::string(TypeExt[t])) continue;
      std::ifstream in(entry.path(), std::ios::binary);
      images.push_back({entry.path().filename().string(),
                        static_cast<ImageType>(t),
                        {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()}});
    }
  }
  return images;
}

bool SameInfo(const ImageInfoRecord& a, const ImageInfoRecord& b) {
  return a.WidthText == b.WidthText.View() && a.HeightText == b.HeightText.View() &&
         a.SizeText == b.SizeText.View() && a.ColorsText == b.ColorsText.View() &&
         a.CompText == b.CompText.View() && a.FramesText == b.FramesText.View() &&
         a.RatioText == b.RatioText.View() && a.RawText == b.RawText.View() &&
         a.InfoText == b.InfoText.View() && a.Width == b.Width && a.Height == b.Height &&
         a.NotValid == b.NotValid;
}

// Probes bytes held in a buffer of exactly their size, so that any read beyond them is a
// heap overflow the sanitizer reports. Twice, from the same record: the results must agree.
ImageInfoRecord ProbeBytes(ImageType type, const std::vector<uint8_t>& bytes) {
  ImageInfoRecord first, second;
  ByteReader reader = ByteReader::FromBytes(std::vector<uint8_t>(bytes.begin(), bytes.end()));
  ProbeOpenFile(type, reader, first);
  ByteReader again = ByteReader::FromBytes(std::vector<uint8_t>(bytes.begin(), bytes.end()));
  ProbeOpenFile(type, again, second);
  EXPECT_TRUE(SameInfo(first, second)) << TypeExt[type] << ", " << bytes.size() << " bytes";
  return first;
}

TEST(BrokenImages, EveryPrefixOfEveryRealImage) {
  const std::vector<ImageBytes> images = ReadImages();
  ASSERT_GE(images.size(), 40u);
  for (const ImageBytes& image : images) {
    for (size_t length = 0; length <= image.bytes.size(); ++length) {
      const std::vector<uint8_t> prefix(image.bytes.begin(), image.bytes.begin() + length);
      const ImageInfoRecord info = ProbeBytes(image.type, prefix);
      if (length < MinFileSize[image.type]) {
        EXPECT_TRUE(info.NotValid) << image.name << " cut to " << length;
      }
    }
  }
}

// The same through files on disk, where bytes come in blocks: cuts at the small headers' ends,
// at the GIF tail's length and around the first block's end give what the bytes in memory give.
TEST(BrokenImages, PrefixesReadFromDisk) {
  TempDir dir;
  const std::string path = dir.File("cut");
  for (const ImageBytes& image : ReadImages()) {
    for (size_t length : {size_t{0}, size_t{1}, size_t{7}, size_t{12}, size_t{40}, size_t{100},
                          size_t{255}, size_t{256}, size_t{257}, size_t{4095}, size_t{4096},
                          size_t{4097}, image.bytes.size() - 1}) {
      if (length > image.bytes.size()) continue;
      std::ofstream(path, std::ios::binary | std::ios::trunc)
          .write(reinterpret_cast<const char*>(image.bytes.data()),
                 static_cast<std::streamsize>(length));
      const std::vector<uint8_t> prefix(image.bytes.begin(), image.bytes.begin() + length);
      ImageInfoRecord fromDisk;
      ProbeImage(image.type, path, fromDisk);
      ImageInfoRecord inMemory;
      ByteReader reader = ByteReader::FromBytes(prefix);
      ProbeOpenFile(image.type, reader, inMemory);
      EXPECT_TRUE(SameInfo(fromDisk, inMemory)) << image.name << " cut to " << length;
    }
  }
}

// Random damage: bytes overwritten with random values, with the values that headers treat
// specially (0, 0xFF, 0xD8 and the other JPEG marker bytes, ',' and '!' of GIF), runs of
// bytes dropped, and a random cut. Every variant goes to all eight probes.
TEST(BrokenImages, SeededRandomMutationsToEveryProbe) {
  const std::vector<ImageBytes> images = ReadImages();
  std::mt19937 random(20261222);
  const uint8_t special[] = {0x00, 0xFF, 0xD8, 0xC0, 0xC4, 0xDA, 0xFE, 0x2C, 0x21, 0x3B, 0x80};
  int valid = 0, notValid = 0;
  for (int round = 0; round < 4000; ++round) {
    std::vector<uint8_t> bytes = images[random() % images.size()].bytes;
    DamageBytes(bytes, random, special);
    for (int t = 0; t < ImageTypeCount; ++t)
      ++(ProbeBytes(static_cast<ImageType>(t), bytes).NotValid ? notValid : valid);
  }
  // The damage is neither so light nor so heavy that every variant ends the same way.
  EXPECT_GT(valid, 1000);
  EXPECT_GT(notValid, 1000);
}

}  // namespace
}  // namespace qel
