// Sun raster: the 32-byte header of eight high-first longs (magic, size, depth, data length,
// type, colour map type and length).
#include "exact/exact_formats.h"

namespace qel {

namespace {
constexpr uint32_t SunMagic = 0x59A66A95;
constexpr uint64_t HeaderSize = 32;
}  // namespace

bool LooksSun(const ContentHead& head) { return head.LongHighFirst(0) == SunMagic; }

bool ExactSun(ByteReader& file, ExactFactsRecord& facts) {
  const uint32_t magic = ReadLongHighFirst(file);
  const uint32_t width = ReadLongHighFirst(file);
  const uint32_t height = ReadLongHighFirst(file);
  const uint32_t depth = ReadLongHighFirst(file);
  const uint32_t length = ReadLongHighFirst(file);
  const uint32_t type = ReadLongHighFirst(file);
  const uint32_t mapType = ReadLongHighFirst(file);
  const uint32_t mapLength = ReadLongHighFirst(file);
  if (magic != SunMagic) return NotValid(facts, "no Sun raster magic");
  if (file.Size() < HeaderSize) return NotValid(facts, "cut short in the header");
  if (!(depth == 1 || depth == 8 || depth == 24 || depth == 32))
    return NotValid(facts, "unknown Sun raster depth");
  if (type > 5 || mapType > 2) return NotValid(facts, "unknown Sun raster type");
  facts.Width = width;
  facts.Height = height;
  facts.Bits = depth;
  if (mapType == 1 && mapLength > 0) {
    facts.Colors = mapLength / 3;
  } else if (depth <= 8) {
    facts.Colors = PowerOfTwo(depth);
  }
  facts.Compression = type == 2 ? "RLE" : "None";
  if (length != 0) SetComplete(facts, HeaderSize + uint64_t{mapLength} + length);
  // Sun rows are padded to 16 bits, which the raw size does not count.
  SetRawAndRatio(facts, RowBytesTotal(width, height, depth));
  return true;
}

}  // namespace qel
