// TGA: the 18-byte header. The image type says colour-mapped, true colour or grey, and
// whether the pixels are run-length coded.
#include "exact/exact_formats.h"

namespace qel {

bool ExactTga(ByteReader& file, ExactFactsRecord& facts) {
  constexpr uint64_t HeaderSize = 18;
  if (file.Size() < HeaderSize) return NotValid(facts, "file too short");
  const uint8_t idLength = file.ReadByte();
  const uint8_t mapType = file.ReadByte();
  const uint8_t imageType = file.ReadByte();
  file.Skip(2);  // first colour map entry
  const uint16_t mapLength = ReadWord(file);
  const uint8_t mapBits = file.ReadByte();  // colour map entry size
  file.Skip(4);                             // x and y origin
  const uint16_t width = ReadWord(file);
  const uint16_t height = ReadWord(file);
  const uint8_t depth = file.ReadByte();  // bits per pixel
  if (mapType > 1) return NotValid(facts, "unknown TGA colour map type");
  const bool mapped = imageType == 1 || imageType == 9;
  const bool grey = imageType == 3 || imageType == 11;
  if (!mapped && !grey && imageType != 2 && imageType != 10) {
    return NotValid(facts, imageType == 0 ? "no TGA image data" : "unknown TGA image type");
  }
  if (mapped && mapType != 1) return NotValid(facts, "colour-mapped TGA without a colour map");
  if (depth == 0 || depth > 32) return NotValid(facts, "unknown TGA pixel depth");
  facts.Width = width;
  facts.Height = height;
  facts.Bits = depth;
  if (mapped) {
    facts.Colors = mapLength;
  } else if (grey) {
    facts.Colors = PowerOfTwo(depth);
  }
  facts.Compression = imageType >= 9 ? "RLE" : "None";
  SetRawAndRatio(facts, RowBytesTotal(width, height, depth));
  if (imageType < 9) {  // uncompressed: the ID, the colour map and every pixel on whole bytes
    const uint64_t map = mapType == 1 ? uint64_t{mapLength} * ((mapBits + 7u) / 8) : 0;
    const uint64_t need =
        HeaderSize + idLength + map + uint64_t{width} * height * ((depth + 7u) / 8);
    facts.Complete = facts.Size >= need;
    if (!*facts.Complete) facts.Reason = CutText(facts.Size, need);
  }
  return true;
}

}  // namespace qel
