// GEM bit images: a header of high-first words (version, header length in words, planes,
// pattern length, pixel size in microns, line width, lines); an XIMG header adds "XIMG" and a
// palette.
#include "exact/exact_formats.h"

namespace qel {

namespace {
constexpr uint16_t ShortestHeader = 8;  // words
constexpr uint16_t LongestHeader = 2048;
}  // namespace

bool LooksGem(const ContentHead& head) {
  const uint16_t version = head.WordHighFirst(0), words = head.WordHighFirst(2);
  const uint16_t planes = head.WordHighFirst(4), pattern = head.WordHighFirst(6);
  return head.Length() >= 16 && version >= 1 && version <= 3 && words >= ShortestHeader &&
         words <= LongestHeader && planes >= 1 && (planes <= 8 || planes == 16 || planes == 24) &&
         pattern >= 1 && pattern <= 8 && head.WordHighFirst(12) != 0 && head.WordHighFirst(14) != 0;
}

bool ExactGem(ByteReader& file, ExactFactsRecord& facts) {
  const uint16_t version = ReadWordHighFirst(file);
  const uint16_t words = ReadWordHighFirst(file);
  const uint16_t planes = ReadWordHighFirst(file);
  file.Skip(2 + 4);  // pattern length, pixel size
  const uint16_t width = ReadWordHighFirst(file);
  const uint16_t height = ReadWordHighFirst(file);
  if (file.PastEnd()) return NotValid(facts, "cut short in the header");
  if (version == 0 || version > 3 || words < ShortestHeader || words > LongestHeader)
    return NotValid(facts, "no GEM image header");
  if (planes == 0 || planes > 24) return NotValid(facts, "unknown GEM image planes");
  facts.Width = width;
  facts.Height = height;
  facts.Bits = planes;
  if (planes <= 8) facts.Colors = PowerOfTwo(planes);
  facts.Compression = "RLE";
  facts.Version = "IMG";
  if (words > ShortestHeader && ReadKeptText(file, 4, 4) == "XIMG") facts.Version = "XIMG";
  SetComplete(facts, uint64_t{words} * 2 + 1);  // the header and at least one byte of rows
  SetRawAndRatio(facts, RowBytesTotal(width, height, 1, planes));
  return true;
}

}  // namespace qel
