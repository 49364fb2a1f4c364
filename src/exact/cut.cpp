// Dr. Halo CUT: width, height and a reserved word, then each row as a byte count and
// run-length packets of 8-bit palette indexes (the palette is a file of its own). CUT has no
// signature: the test by content unpacks the first row.
#include "exact/exact_formats.h"

namespace qel {

namespace {

constexpr uint64_t HeaderSize = 6;
constexpr int MostPackets = 4096;

// True when the first row unpacks to exactly width pixels and ends with its 0 byte.
bool FirstRow(const ContentHead& head, uint16_t width) {
  const uint16_t count = head.Word(HeaderSize);
  uint64_t at = HeaderSize + 2;
  const uint64_t end = at + count;
  if (count < 2 || end > head.Size()) return false;
  uint32_t pixels = 0;
  for (int n = 0; n < MostPackets && at < end; ++n) {
    const uint8_t packet = head.At(at++);
    if (packet == 0) return pixels == width && at == end;
    const uint32_t run = packet & 0x7F;
    pixels += run;
    at += (packet & 0x80) != 0 ? 1 : run;
  }
  return false;
}

}  // namespace

bool LooksCut(const ContentHead& head) {
  const uint16_t width = head.Word(0), height = head.Word(2);
  return head.Size() > HeaderSize + 2 && width != 0 && height != 0 && head.Word(4) == 0 &&
         FirstRow(head, width);
}

bool ExactCut(ByteReader& file, ExactFactsRecord& facts) {
  const uint16_t width = ReadWord(file);
  const uint16_t height = ReadWord(file);
  file.Skip(2);
  if (file.PastEnd() || file.Size() <= HeaderSize) return NotValid(facts, "file too short");
  if (width == 0 || height == 0) return NotValid(facts, "CUT image of no pixels");
  facts.Width = width;
  facts.Height = height;
  facts.Bits = 8;
  facts.Compression = "RLE";
  SetRawAndRatio(facts, RowBytesTotal(width, height, 8));
  return true;
}

}  // namespace qel
