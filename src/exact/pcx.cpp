// PCX: the 128-byte header, with its resolution in dots per inch. The picture spans Xmin..Xmax by
// Ymin..Ymax inclusive, so its size is taken in 32 bits from both ends, not from the maxima alone.
#include "exact/exact_formats.h"

namespace qel {

bool ExactPcx(ByteReader& file, ExactFactsRecord& facts) { return ExactPcxAt(file, 0, facts); }

bool ExactPcxAt(ByteReader& file, uint64_t base, ExactFactsRecord& facts) {
  constexpr uint64_t HeaderSize = 128;
  if (file.Size() < base + 4) return NotValid(facts, "file too short");
  file.Seek(base);
  const uint8_t manufacturer = file.ReadByte();
  const uint8_t version = file.ReadByte();
  const uint8_t encoding = file.ReadByte();
  const uint8_t bitsPerPlane = file.ReadByte();
  const int32_t xmin = ReadWord(file);
  const int32_t ymin = ReadWord(file);
  const int32_t xmax = ReadWord(file);
  const int32_t ymax = ReadWord(file);
  const uint16_t xDpi = ReadWord(file);
  const uint16_t yDpi = ReadWord(file);
  file.Seek(base + 65);
  const uint8_t planes = file.ReadByte();
  const uint16_t bytesPerLine = ReadWord(file);
  if (manufacturer != 0x0A) return NotValid(facts, "no PCX manufacturer byte");
  if (version > 5 || version == 1) return NotValid(facts, "unknown PCX version");
  if (encoding > 1) return NotValid(facts, "unknown PCX encoding");
  if (file.Size() - base < HeaderSize || file.PastEnd())
    return NotValid(facts, "cut short in the header");
  if (xmax < xmin || ymax < ymin) return NotValid(facts, "PCX window ends before it starts");
  if (bitsPerPlane == 0 || planes == 0) return NotValid(facts, "PCX depth of 0 bits");
  const uint32_t width = static_cast<uint32_t>(xmax - xmin + 1);
  const uint32_t height = static_cast<uint32_t>(ymax - ymin + 1);
  facts.Width = width;
  facts.Height = height;
  facts.Samples = planes;
  facts.BitsPerSample = bitsPerPlane;
  facts.Bits = uint32_t{planes} * bitsPerPlane;
  if (*facts.Bits <= 8) facts.Colors = PowerOfTwo(*facts.Bits);
  facts.Compression = encoding == 1 ? "RLE" : "None";
  SetRawAndRatio(facts, RowBytesTotal(width, height, bitsPerPlane, planes));
  if (xDpi != 0 && yDpi != 0) {
    facts.XDpi = xDpi;
    facts.YDpi = yDpi;
  }
  if (encoding == 0) {  // uncompressed: every line of every plane, as long as the header says
    const uint64_t need = base + HeaderSize + uint64_t{bytesPerLine} * planes * height;
    facts.Complete = facts.Size >= need;
    if (!*facts.Complete) facts.Reason = CutText(facts.Size, need);
  }
  return true;
}

// Manufacturer 10, a known version and encoding, a plane depth of 1 to 8 bits.
bool LooksPcx(const ContentHead& head) {
  const uint8_t version = head.At(1), encoding = head.At(2), bits = head.At(3);
  return head.Length() >= 4 && head.At(0) == 0x0A &&
         (version == 0 || version == 2 || version == 3 || version == 4 || version == 5) &&
         encoding <= 1 && (bits == 1 || bits == 2 || bits == 4 || bits == 8);
}

}  // namespace qel
