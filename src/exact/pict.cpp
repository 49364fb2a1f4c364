// Macintosh PICT, version 1 and 2, with or without the 512-byte header of a file saved by an
// application: the picture size word and frame, the version opcode, and for version 2 the
// opcodes up to the first pixel map, which gives its depth and packing.
#include "exact/exact_formats.h"

namespace qel {

namespace {

constexpr uint64_t FilePrefix = 512;
constexpr int MostOpcodes = 64;

// The version opcode at the picture's offset 10: 0x1101 (version 1) or 0x0011 0x02FF.
int VersionAt(const ContentHead& head, uint64_t base) {
  if (head.WordHighFirst(base + 10) == 0x1101) return 1;
  if (head.WordHighFirst(base + 10) == 0x0011 && head.WordHighFirst(base + 12) == 0x02FF) return 2;
  return 0;
}

// A frame of positive size.
bool FrameAt(const ContentHead& head, uint64_t base) {
  const int16_t top = static_cast<int16_t>(head.WordHighFirst(base + 2));
  const int16_t left = static_cast<int16_t>(head.WordHighFirst(base + 4));
  const int16_t bottom = static_cast<int16_t>(head.WordHighFirst(base + 6));
  const int16_t right = static_cast<int16_t>(head.WordHighFirst(base + 8));
  return bottom > top && right > left;
}

uint64_t PictureBase(const ContentHead& head) {
  if (VersionAt(head, FilePrefix) != 0 && FrameAt(head, FilePrefix)) return FilePrefix;
  return 0;
}

// Reads the version 2 opcodes from at up to a pixel map; sets bits and compression there.
void ReadOpcodes(ByteReader& file, uint64_t at, ExactFactsRecord& facts) {
  for (int n = 0; n < MostOpcodes && at + 2 <= file.Size(); ++n) {
    at += at & 1;  // version 2 opcodes start on even bytes
    file.Seek(at);
    const uint16_t op = ReadWordHighFirst(file);
    at += 2;
    switch (op) {
      case 0x0000:
      case 0x001E:
        continue;  // no operation, default highlight
      case 0x0C00:
        at += 24;
        continue;  // the version 2 header
      case 0x0001:
        at += ReadWordHighFirst(file);
        continue;  // clip region, its size first
      case 0x001F:
      case 0x001A:
      case 0x001B:
        at += 6;
        continue;  // colours
      case 0x00A0:
        at += 2;
        continue;  // short comment
      case 0x00A1:
        file.Skip(2);
        at += 4 + ReadWordHighFirst(file);
        continue;  // long comment
      case 0x0098:
      case 0x0099:
      case 0x009A:
      case 0x009B: {
        if (op == 0x009A || op == 0x009B) file.Skip(4);  // base address
        const uint16_t rowBytes = ReadWordHighFirst(file) & 0x3FFF;
        file.Skip(8 + 2);  // bounds, pixel map version
        const uint16_t packing = ReadWordHighFirst(file);
        file.Skip(4 + 8 + 2);  // packed size, resolution, pixel type
        const uint16_t pixelSize = ReadWordHighFirst(file);
        const uint16_t components = ReadWordHighFirst(file);
        const uint16_t componentSize = ReadWordHighFirst(file);
        if (file.PastEnd()) return;
        facts.Bits = pixelSize;
        facts.Samples = components;
        facts.BitsPerSample = componentSize;
        if (pixelSize <= 8) facts.Colors = PowerOfTwo(pixelSize);
        // Rows shorter than 8 bytes are never packed; packing 1 and 2 store them plainly.
        constexpr std::string_view Packings[] = {"PackBits", "None", "None", "PackBits words",
                                                 "PackBits components"};
        facts.Compression = rowBytes < 8 ? "None" : packing < 5 ? Packings[packing] : "";
        return;
      }
      default:
        return;  // an opcode whose length is not known here ends the look
    }
  }
}

}  // namespace

bool LooksPict(const ContentHead& head) {
  const uint64_t base = PictureBase(head);
  return VersionAt(head, base) != 0 && FrameAt(head, base);
}

bool ExactPict(ByteReader& file, ExactFactsRecord& facts) {
  const ContentHead head(file);
  const uint64_t base = PictureBase(head);
  const int version = VersionAt(head, base);
  if (version == 0) return NotValid(facts, "no PICT version opcode");
  if (!FrameAt(head, base)) return NotValid(facts, "PICT frame of no size");
  facts.Width = static_cast<uint32_t>(static_cast<int16_t>(head.WordHighFirst(base + 8)) -
                                      static_cast<int16_t>(head.WordHighFirst(base + 4)));
  facts.Height = static_cast<uint32_t>(static_cast<int16_t>(head.WordHighFirst(base + 6)) -
                                       static_cast<int16_t>(head.WordHighFirst(base + 2)));
  facts.Version = version == 1 ? "1" : "2";
  if (version == 2) ReadOpcodes(file, base + 14, facts);
  return true;
}

}  // namespace qel
