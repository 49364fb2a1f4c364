// MacPaint: a 512-byte header (version, 38 fill patterns) and 720 rows of 576 pixels, each
// row 72 bytes packed with PackBits; a MacBinary header of 128 bytes (file type "PNTG") may
// come first. The size is fixed; the test by content unpacks the first row.
#include "exact/exact_formats.h"

namespace qel {

namespace {

constexpr uint64_t MacBinary = 128, HeaderSize = 512;
constexpr uint32_t Width = 576, Height = 720, RowBytes = Width / 8;
constexpr uint64_t TypeOffset = 65;  // of the file type in a MacBinary header

bool MacBinaryPaint(const ContentHead& head) {
  return head.At(0) == 0 && head.At(1) >= 1 && head.At(1) <= 63 && head.Has(TypeOffset, "PNTG");
}

// True when the packed row at offset unpacks to exactly RowBytes bytes in at most half as
// many packets: a packer writes a run where bytes repeat, so a file of zeros (72 packets of
// one byte each) is no MacPaint picture.
bool PackedRow(const ContentHead& head, uint64_t offset) {
  constexpr int MostPackets = RowBytes / 2;
  uint32_t unpacked = 0;
  for (int packets = 0; packets < MostPackets && unpacked < RowBytes; ++packets) {
    if (offset >= head.Size()) return false;
    const uint8_t n = head.At(offset);
    if (n < 128) {  // n + 1 bytes as they stand
      unpacked += n + 1u;
      offset += n + 2u;
    } else if (n > 128) {  // the next byte 257 - n times
      unpacked += 257u - n;
      offset += 2;
    } else {
      offset += 1;
    }
  }
  return unpacked == RowBytes;
}

}  // namespace

bool LooksMacPaint(const ContentHead& head) {
  if (MacBinaryPaint(head)) return true;
  // Without MacBinary: a version and a first row that unpacks to its 72 bytes.
  const uint32_t version = head.LongHighFirst(0);
  return (version == 0 || version == 2 || version == 3) && head.Size() >= HeaderSize + 2 * Height &&
         head.Size() <= HeaderSize + (RowBytes + 1) * Height + HeaderSize &&
         PackedRow(head, HeaderSize);
}

bool ExactMacPaint(ByteReader& file, ExactFactsRecord& facts) {
  const ContentHead head(file);
  const uint64_t base = MacBinaryPaint(head) ? MacBinary : 0;
  const uint32_t version = head.LongHighFirst(base);
  if (file.Size() < base + HeaderSize + 2 * Height)
    return NotValid(facts, "cut short in the picture");
  if (base == 0 && !(version == 0 || version == 2 || version == 3))
    return NotValid(facts, "unknown MacPaint version");
  facts.Width = Width;
  facts.Height = Height;
  facts.Bits = 1;
  facts.Colors = 2;
  facts.Compression = "PackBits";
  facts.Version = std::to_string(version);
  if (base != 0) {  // the file's name in the MacBinary header
    file.Seek(2);
    KeepComment(facts, ReadKeptText(file, head.At(1), 63));
  }
  SetRawAndRatio(facts, RowBytesTotal(Width, Height, 1));
  return true;
}

}  // namespace qel
