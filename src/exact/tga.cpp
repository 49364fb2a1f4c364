// TGA: the 18-byte header. The image type says colour-mapped, true colour or grey, and
// whether the pixels are run-length coded. TGA has no signature: the test by content and the
// reader judge the header by the same rules, below.
#include "exact/exact_formats.h"

namespace qel {

namespace {

constexpr uint64_t HeaderSize = 18;

// The header fields both the test and the reader judge.
struct TgaHeader {
  uint8_t MapType;    // 0: no colour map, 1: a colour map
  uint8_t ImageType;  // 1, 2, 3 and with run-length coding 9, 10, 11
  uint16_t MapLength;
  uint8_t MapDepth;  // bits of a colour map entry
  uint16_t Width, Height;
  uint8_t Depth;  // bits per pixel
};

// The pixel depths and colour map entry sizes TGA files use.
constexpr bool TgaPixelDepth(uint8_t depth) {
  return depth == 8 || depth == 15 || depth == 16 || depth == 24 || depth == 32;
}
constexpr bool TgaMapDepth(uint8_t depth) {
  return depth == 15 || depth == 16 || depth == 24 || depth == 32;
}
bool Mapped(const TgaHeader& h) { return h.ImageType == 1 || h.ImageType == 9; }
bool Grey(const TgaHeader& h) { return h.ImageType == 3 || h.ImageType == 11; }

// Why the header is not one of a TGA file; empty when it is.
std::string_view TgaFault(const TgaHeader& h) {
  if (h.MapType > 1) return "unknown TGA colour map type";
  if (!Mapped(h) && !Grey(h) && h.ImageType != 2 && h.ImageType != 10)
    return h.ImageType == 0 ? "no TGA image data" : "unknown TGA image type";
  if (Mapped(h) && (h.MapType != 1 || h.MapLength == 0))
    return "colour-mapped TGA without a colour map";
  if (h.MapType == 1 && !TgaMapDepth(h.MapDepth)) return "unknown TGA colour map entry size";
  if (!TgaPixelDepth(h.Depth)) return "unknown TGA pixel depth";
  if (h.Width == 0 || h.Height == 0) return "TGA image of no pixels";
  return {};
}

}  // namespace

bool LooksTga(const ContentHead& head) {
  if (head.Length() < HeaderSize) return false;
  const TgaHeader h{head.At(1),    head.At(2),    head.Word(5), head.At(7),
                    head.Word(12), head.Word(14), head.At(16)};
  return TgaFault(h).empty();
}

bool ExactTga(ByteReader& file, ExactFactsRecord& facts) {
  if (file.Size() < HeaderSize) return NotValid(facts, "file too short");
  TgaHeader h{};
  const uint8_t idLength = file.ReadByte();
  h.MapType = file.ReadByte();
  h.ImageType = file.ReadByte();
  file.Skip(2);  // first colour map entry
  h.MapLength = ReadWord(file);
  h.MapDepth = file.ReadByte();
  file.Skip(4);  // x and y origin
  h.Width = ReadWord(file);
  h.Height = ReadWord(file);
  h.Depth = file.ReadByte();
  if (const std::string_view fault = TgaFault(h); !fault.empty()) return NotValid(facts, fault);
  facts.Width = h.Width;
  facts.Height = h.Height;
  facts.Bits = h.Depth;
  if (Mapped(h)) {
    facts.Colors = h.MapLength;
  } else if (Grey(h)) {
    facts.Colors = PowerOfTwo(h.Depth);
  }
  facts.Compression = h.ImageType >= 9 ? "RLE" : "None";
  SetRawAndRatio(facts, RowBytesTotal(h.Width, h.Height, h.Depth));
  if (h.ImageType < 9) {  // uncompressed: the ID, the colour map and every pixel on whole bytes
    const uint64_t map = h.MapType == 1 ? uint64_t{h.MapLength} * ((h.MapDepth + 7u) / 8) : 0;
    const uint64_t need =
        HeaderSize + idLength + map + uint64_t{h.Width} * h.Height * ((h.Depth + 7u) / 8);
    facts.Complete = facts.Size >= need;
    if (!*facts.Complete) facts.Reason = CutText(facts.Size, need);
  }
  return true;
}

}  // namespace qel
