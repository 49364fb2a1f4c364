// Photoshop documents, PSD (version 1) and PSB (version 2): the 26-byte header, then the
// lengths of the sections before the merged image, whose first word is its compression.
#include "exact/exact_formats.h"

namespace qel {

namespace {
constexpr uint64_t HeaderSize = 26;
}  // namespace

bool LooksPsd(const ContentHead& head) {
  return head.Has(0, "8BPS") && (head.WordHighFirst(4) == 1 || head.WordHighFirst(4) == 2);
}

bool ExactPsd(ByteReader& file, ExactFactsRecord& facts) {
  if (ReadLongHighFirst(file) != 0x38425053) return NotValid(facts, "no PSD signature");
  const uint16_t version = ReadWordHighFirst(file);
  file.Skip(6);  // reserved
  const uint16_t channels = ReadWordHighFirst(file);
  const uint32_t height = ReadLongHighFirst(file);
  const uint32_t width = ReadLongHighFirst(file);
  const uint16_t depth = ReadWordHighFirst(file);
  const uint16_t mode = ReadWordHighFirst(file);
  if (file.PastEnd()) return NotValid(facts, "cut short in the header");
  if (version != 1 && version != 2) return NotValid(facts, "unknown PSD version");
  if (channels == 0 || !(depth == 1 || depth == 8 || depth == 16 || depth == 32))
    return NotValid(facts, "unknown PSD depth");
  facts.Version = version == 1 ? "PSD" : "PSB";
  facts.Width = width;
  facts.Height = height;
  facts.Samples = channels;
  facts.BitsPerSample = depth;
  facts.Bits = uint32_t{channels} * depth;
  // The colour mode data: a palette of 768 bytes for an indexed image.
  const uint32_t modeData = ReadLongHighFirst(file);
  constexpr uint16_t Indexed = 2, Bitmap = 0, Grey = 1, Duotone = 8;
  if (mode == Indexed) facts.Colors = modeData / 3;
  if (mode == Bitmap || mode == Grey || mode == Duotone) facts.Colors = PowerOfTwo(*facts.Bits);
  uint64_t at = HeaderSize + 4 + uint64_t{modeData};
  file.Seek(at);
  at += 4 + uint64_t{ReadLongHighFirst(file)};  // image resources
  file.Seek(at);
  const uint64_t layers = version == 1 ? ReadLongHighFirst(file) : ReadLong64Ordered(file, true);
  at += (version == 1 ? 4 : 8) + layers;
  if (at + 2 <= file.Size()) {
    file.Seek(at);
    switch (ReadWordHighFirst(file)) {
      case 0:
        facts.Compression = "None";
        break;
      case 1:
        facts.Compression = "PackBits";
        break;
      case 2:
        facts.Compression = "Deflate";
        break;
      case 3:
        facts.Compression = "Deflate predicted";
        break;
      default:
        break;
    }
  }
  SetComplete(facts, at + 2);  // up to the merged image's compression word
  SetRawAndRatio(facts, RowBytesTotal(width, height, depth, channels));
  return true;
}

}  // namespace qel
