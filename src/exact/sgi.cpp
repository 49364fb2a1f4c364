// SGI images: the 512-byte header (magic 474, storage, bytes per channel, dimensions, size,
// channels, the image name).
#include "exact/exact_formats.h"

namespace qel {

namespace {
constexpr uint16_t SgiMagic = 474;
constexpr uint64_t HeaderSize = 512;
constexpr uint64_t NameOffset = 24, NameLength = 80;
}  // namespace

// A quick test on the first six bytes; the file's length and the channel count are left to
// ExactSgi.
bool LooksSgi(const ContentHead& head) {
  const uint8_t storage = head.At(2), bytes = head.At(3);
  const uint16_t dimension = head.WordHighFirst(4);
  return head.WordHighFirst(0) == SgiMagic && storage <= 1 && (bytes == 1 || bytes == 2) &&
         dimension >= 1 && dimension <= 3;
}

bool ExactSgi(ByteReader& file, ExactFactsRecord& facts) {
  const uint16_t magic = ReadWordHighFirst(file);
  const uint8_t storage = file.ReadByte();
  const uint8_t bytes = file.ReadByte();
  const uint16_t dimension = ReadWordHighFirst(file);
  const uint16_t xsize = ReadWordHighFirst(file);
  const uint16_t ysize = ReadWordHighFirst(file);
  const uint16_t zsize = ReadWordHighFirst(file);
  if (magic != SgiMagic) return NotValid(facts, "no SGI magic");
  // Comes after the magic test, so a short file of another kind is reported as having no SGI
  // magic.
  if (file.Size() < HeaderSize) return NotValid(facts, "cut short in the header");
  if (storage > 1 || (bytes != 1 && bytes != 2) || dimension < 1 || dimension > 3)
    return NotValid(facts, "unknown SGI storage");
  // zsize counts only with three dimensions; with one or two it is ignored, even when it is 0. In
  // the same way ysize is ignored with one dimension, which means a single row.
  const uint32_t channels = dimension < 3 ? 1 : zsize;
  if (channels == 0) return NotValid(facts, "SGI image of no channels");
  facts.Width = xsize;
  facts.Height = dimension == 1 ? 1 : ysize;
  facts.Samples = channels;
  facts.BitsPerSample = bytes * 8u;
  facts.Bits = channels * bytes * 8u;
  if (channels == 1) facts.Colors = PowerOfTwo(*facts.Bits);
  facts.Compression = storage == 1 ? "RLE" : "None";
  // The seven fields read above end at byte 12, so the reader has to be moved on to the name.
  file.Seek(NameOffset);
  std::string name = ReadKeptText(file, NameLength, NameLength);
  // Cuts at the first NUL; without one, find gives npos and min keeps the whole text that was
  // read.
  name.resize(std::min(name.find('\0'), name.size()));
  if (!name.empty()) KeepComment(facts, name);
  SetRawAndRatio(facts, RowBytesTotal(*facts.Width, *facts.Height, bytes * 8u, channels));
  return true;
}

}  // namespace qel
